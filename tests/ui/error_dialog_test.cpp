/*
 * Runs the modal message box and the functions that open it, and checks result codes, icons, the
 * Cancel button, the focus timer and the texts. A modal call returns only after its box has
 * closed, so keys and checks are queued in a KeyFeeder and started before the call; the checks
 * then run while the box is up, ahead of the key that closes it. Where a shared function opens the
 * box, the test has no dialog object of its own and finds it through TestUi().ActiveDialog().
 */
#include "ui/error_dialog.h"

#include <gtest/gtest.h>

#include "platform/trace.h"
#include "ui/screen_window.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

TEST(ErrorDialog, ResultsIconsAndCancelPicture)
{
    struct Case {
        bool critical, showCancel;
        std::uint32_t key;
        int result;
        const char* why;
    };
    const Case cases[] = {
        {true, false, WM_KEY_ENTER, IDOK, "a critical message closes with OK on Enter"},
        {false, false, WM_KEY_ESC, IDCANCEL, "a warning without Cancel still closes with Esc, as Cancel"},
        {false, true, WM_KEY_ENTER, IDOK, "a question answered with Enter"},
        {false, true, WM_KEY_ESC, IDCANCEL, "a question answered with Esc"},
    };
    for (const auto& c : cases) {
        // A fresh dialog for each case, so nothing is left over from the one before. The message
        // and m_bShowCancel are set before DoModal, as the icons and buttons are judged while it
        // runs.
        CErrorDialog dialog{TestUi()};
        dialog.SetErrorMessage(Str(TestStrings(), 63181), c.critical);
        dialog.m_bShowCancel = c.showCancel;
        KeyFeeder feeder;
        // Keys that mean nothing to it first: it stays open.
        feeder.Keys({WM_KEY_1, WM_KEY_UP, WM_TEXT_INPUT});
        // Runs inside DoModal. dialog and c are captured by reference, which holds because DoModal
        // returns before this round of the loop ends.
        feeder.Do([&] {
            EXPECT_TRUE(dialog.IsRunningModal()) << c.why;
            EXPECT_EQ(dialog.GetDlgItem(IDC_ERROR_ICON)->isVisible(), c.critical) << c.why;
            EXPECT_EQ(dialog.GetDlgItem(IDC_WARNING_ICON)->isVisible(), !c.critical) << c.why;
            EXPECT_EQ(dialog.GetDlgItem(IDC_ERROR_CANCEL)->isVisible(), c.showCancel) << c.why;
            EXPECT_TRUE(dialog.GetDlgItem(IDC_ERROR_OK)->isVisible()) << c.why;
            EXPECT_EQ(dialog.GetDlgItemText(IDC_ERROR_TEXT), Str(TestStrings(), 63181)) << c.why;
        });
        feeder.Key(c.key);
        feeder.Start();
        EXPECT_EQ(dialog.DoModal(), c.result) << c.why;
    }
}

TEST(ErrorDialog, WarningTakesTheFocusTimerAQuestionDoesNot)
{
    // Capture starts before either box runs, so the counts at the end cover the question and the
    // warning together.
    platform::SetTraceCapture(200);
    {
        CErrorDialog question{TestUi()};
        question.SetErrorMessage(QStringLiteral("?"), false);
        question.m_bShowCancel = true;
        KeyFeeder feeder;
        feeder.Do([&] { EXPECT_FALSE(question.HasTimer(1)); });
        feeder.Key(WM_KEY_ENTER);
        feeder.Start();
        question.DoModal();
    }
    {
        CErrorDialog warning{TestUi()};
        warning.SetErrorMessage(QStringLiteral("x"), false);
        // Closes once the focus timer has run its two ticks and stopped.
        QTimer poll;
        // poll is declared after warning and so destroyed first: the lambda cannot fire on a
        // dialog that is gone. Its timeouts need a running event loop, so the first check comes
        // inside DoModal. Nothing else here closes the box, so a timer that never stopped would
        // leave the test waiting.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!warning.HasTimer(1))
                warning.EndDialog(IDOK);
        });
        poll.start(50);
        warning.DoModal();
    }
    const auto lines = platform::CapturedTraceLines();
    // One of each over both boxes: the warning accounts for it, and a question that started the
    // timer as well would raise the count to 2.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ErrorDlg-Timer"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ErrorDlg-Timer SetFocus complete"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ErrorDlg-Timer complete"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CErrorDialog::m_bShowCancel == false"), 1);
    platform::SetTraceCapture(0);
}

TEST(ErrorDialog, CatalogueTextsAndPlaceHolders)
{
    EXPECT_TRUE(MessageText(TestStrings(), 63285, std::int64_t{9}).contains(QString::fromUtf8("剩余空间为9.")));
    // A file name is inserted as it is, never used as a format.
    EXPECT_EQ(MessageText(TestStrings(), 63286, std::string("a%s%d%n.kcd")), QString::fromUtf8("删除文件 \"a%s%d%n.kcd\"?"));
    EXPECT_TRUE(MessageText(TestStrings(), 99999).isEmpty());
    EXPECT_TRUE(MessageText(TestStrings(), 62113).contains('\n'));

    // A missing string shows no dialog at all (nothing to answer here).
    DisplayErrorMessage(TestUi(), 99999, MSG_STYLE_STOP);
    // Without a text the answer is no. No keys are queued here, so a box that did open would wait
    // with nothing to close it.
    EXPECT_FALSE(AskQuestion(TestUi(), 99999));
    EXPECT_EQ(TestUi().ActiveDialog(), nullptr);
}

TEST(ErrorDialog, SharedEntriesShowTheirStyle)
{
    struct Case {
        std::function<void()> show;
        bool critical, cancel;
        const char* why;
    };
    // Starts as true, so the false expected at the end can only come from AskQuestion.
    bool answer = true;
    const Case cases[] = {
        {[] { DisplayErrorMessage(TestUi(), 62172, MSG_STYLE_STOP); }, true, false, "type 16 is critical"},
        {[] { DisplayErrorMessage(TestUi(), 63242, MSG_STYLE_WARNING); }, false, false, "type 48 is a warning"},
        {[] { DisplayErrorMessageDialog(TestUi(), 62199); }, true, false, "always critical"},
        {[&] { answer = AskQuestion(TestUi(), 63181); }, false, true, "a question shows Cancel"},
    };
    for (const auto& c : cases) {
        KeyFeeder feeder;
        feeder.Do([&] {
            auto* dialog = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog());
            // A failed ASSERT leaves only this lambda, so the Esc queued below still closes the
            // box and the remaining cases run.
            ASSERT_NE(dialog, nullptr) << c.why;
            EXPECT_EQ(dialog->IsCritical(), c.critical) << c.why;
            EXPECT_EQ(dialog->GetDlgItem(IDC_ERROR_CANCEL)->isVisible(), c.cancel) << c.why;
        });
        feeder.Key(WM_KEY_ESC);
        feeder.Start();
        c.show();
    }
    EXPECT_FALSE(answer) << "Esc on a question answers no";
}

TEST(ErrorDialog, ScreenshotWithChineseText)
{
    CVexDialog underneath{TestUi()};  // a plain screen beneath, as the message shows over one
    KeyFeeder feeder;
    // This step does not return until the message is closed, so the screenshot and the Enter
    // queued after it have to run from within the message's own modal loop.
    feeder.Do([] { DisplayErrorMessage(TestUi(), 62165, MSG_STYLE_STOP); });
    underneath.show();
    feeder.Do([] {
        EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath("message_critical.png"))));
    });
    feeder.Key(WM_KEY_ENTER);
    feeder.Do([] { AskQuestion(TestUi(), 63285, std::int64_t{9}); });
    feeder.Do([] {
        EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath("message_question.png"))));
    });
    feeder.Key(WM_KEY_ESC);
    // Queued after both messages are closed: it ends the DoModal below, which would otherwise keep
    // waiting.
    feeder.Do([&] { underneath.EndDialog(0); });
    feeder.Start();
    underneath.DoModal();
    EXPECT_TRUE(std::filesystem::exists(ScreenshotPath("message_question.png")));
}

}  // namespace
}  // namespace vex2::ui::test
