// The filter screen from a PC keyboard: 1 and 2 move the cursor, the numeric
// pad's keys act as the screen's own (3 steps the filter choice, 4 to 7 open
// their edit on its present value), and while an edit is open the keyboard
// types into it as the keypad does.
#include <QCoreApplication>
#include <QKeyEvent>
#include <cstring>
#include <gtest/gtest.h>

#include "pipes/filters.h"
#include "screens/pipes/filter_settings_dlg.h"
#include "ui/desktop_key_matrix.h"
#include "ui/filter_rig.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

constexpr bool PAD = true;
constexpr bool ROW = false;

// A key pressed and let go on the PC keyboard, to the screen in front.
void PcKey(FilterRig& r, int qtKey, bool numericPad)
{
    r.feeder.Do([qtKey, numericPad] {
        QWidget* target = TestUi().ActiveDialog();
        ASSERT_NE(target, nullptr);
        const Qt::KeyboardModifiers modifiers = numericPad ? Qt::KeypadModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers);
        QCoreApplication::sendEvent(target, &release);
    });
}

bool Same(const FilterInfo& a, const FilterInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The view's list without a pipe: none, user setting, metal, non-metal.
FilterChoiceOffer ChoicesWithoutPipe(const FilterInfo& user)
{
    return FilterChoiceOffer{{filter_choice::NONE, filter_choice::USER, filter_choice::METAL, filter_choice::NON_METAL},
                             0, [user](int position, FilterInfo& record) {
                                 switch (position) {
                                 case 0: ClearFilter(record, 0, 0); break;
                                 case 1: record = user; break;
                                 case 2: ClearFilter(record, 350, 0); break;
                                 case 3: ClearFilter(record, 20, 0); break;
                                 }
                             }};
}

TEST(FilterScreenPcKeyboard, MainRow1And2MoveTheCursorOtherKeysStayTheKeypads)
{
    DesktopKeyMatrix keyboard{TestUi()};
    FilterRig r;
    r.filters.flLowCutoff = 100;
    for (int i = 0; i < 3; ++i)
        PcKey(r, Qt::Key_1, ROW);
    r.Check([](CFilterSettingsDlg& d) { EXPECT_EQ(d.m_nCursorPos, 6) << "1: two columns right a press"; });
    PcKey(r, Qt::Key_2, ROW);
    r.Check([&](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_nCursorPos, 4) << "2: two columns left";
        EXPECT_EQ(d.m_FilterInfo.flLowCutoff, 100.0f) << "not the keypad's key 1 (clear)";
    });
    // The main row's 4 is the keypad's: it reaches the key matrix, not the screen.
    r.feeder.Do([&] {
        QWidget* target = TestUi().ActiveDialog();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        EXPECT_EQ(keyboard.ScanRows()[1] & 1u, 0u) << "held in the matrix's row 1, column 0";
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_4, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        keyboard.ReleaseAll();
    });
    r.Check([](CFilterSettingsDlg& d) { EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::NO_EDIT); });
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    EXPECT_TRUE(r.accepted);
    EXPECT_FALSE(r.leftOpen);
}

// Each numeric-pad key on a screen with a low cut-off of 100 Hz, a band
// 45-55 Hz and the cursor moved off 0: what it does, then Enter.
TEST(FilterScreenPcKeyboard, NumericPadKeysActAsTheScreensKeys)
{
    struct Case {
        const char* what;
        int key;
        int mode;               // the edit state after the key
        QString lowShown;       // the low edit's text after the key
        std::string typed;      // typed after it (none: nothing)
        int cursor;             // the cursor's column after the key
        FilterInfo result;
    };
    FilterInfo start{};
    start.flLowCutoff = 100;
    start.Notch[0] = {45, 55};
    FilterInfo cleared{};
    FilterInfo automatic{};
    automatic.bAutoFilter = 1;
    FilterInfo low250 = start;
    low250.flLowCutoff = 250;
    FilterInfo high600 = start;
    high600.flHighCutoff = 600;
    FilterInfo unchanged = start;
    FilterInfo notchLow40 = start;
    notchLow40.Notch[0].flNotchLow = 40;
    FilterInfo noBand = start;
    noBand.Notch[0] = {};
    using D = CFilterSettingsDlg;
    const Case cases[] = {
        {"1: clear (the cursor back to 0)", Qt::Key_1, D::NO_EDIT, "", "", 0, cleared},
        {"2: automatic", Qt::Key_2, D::NO_EDIT, Str(TestStrings(), 62418), "", 10, automatic},
        {"4: the low edit on its value, typing replaces it", Qt::Key_4, D::EDIT_FILTER_LCUTOFF, "100", "250", 10,
         low250},
        {"4 and Enter untyped: the value kept", Qt::Key_4, D::EDIT_FILTER_LCUTOFF, "100", "", 10, unchanged},
        {"5: the high edit", Qt::Key_5, D::EDIT_FILTER_HCUTOFF, "100", "600", 10, high600},
        {"6: the band's lower edge", Qt::Key_6, D::EDIT_FILTER_NOTCH_LCUTOFF, "100", "40", 10, notchLow40},
        {"9: the band deleted", Qt::Key_9, D::NO_EDIT, "100", "", 10, noBand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopKeyMatrix keyboard{TestUi()};
        FilterRig r;
        r.filters = start;
        for (int i = 0; i < 5; ++i)
            PcKey(r, Qt::Key_1, ROW);
        PcKey(r, c.key, PAD);
        r.Check([&](CFilterSettingsDlg& d) {
            EXPECT_EQ(d.m_DlgMode, c.mode);
            EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_LOW), c.lowShown);
            EXPECT_EQ(d.m_nCursorPos, c.cursor);
            if (c.mode != D::NO_EDIT) {
                EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_NUMERIC) << "the keyboard types";
                EXPECT_EQ(TestUi().Keypad().m_strKeypadText, "") << "not the cursor frequency";
            }
        });
        if (!c.typed.empty())
            r.Type(c.typed);
        if (c.mode != D::NO_EDIT) {
            // While the edit is open the main row's 1 is the keypad's, not the cursor.
            PcKey(r, Qt::Key_1, ROW);
            r.Check([&](CFilterSettingsDlg& d) { EXPECT_EQ(d.m_nCursorPos, c.cursor) << "the cursor did not move"; });
            r.feeder.Do([&] { keyboard.ReleaseAll(); });
            r.feeder.Key(WM_KEY_ENTER);  // the edit
        }
        r.feeder.Key(WM_KEY_ENTER);
        r.Run();
        EXPECT_FALSE(r.leftOpen);
        ASSERT_TRUE(r.accepted);
        EXPECT_TRUE(Same(r.filters, c.result)) << r.filters.flLowCutoff << " " << r.filters.flHighCutoff << " "
                                                << r.filters.Notch[0].flNotchLow << " " << int(r.filters.bAutoFilter);
    }
}

// Numeric pad 3 steps the view's filter choice list into the screen's record,
// shown at once; Enter keeps the last choice and says which it was, Esc leaves
// the filter as it came.
TEST(FilterScreenPcKeyboard, NumericPad3StepsTheFilterChoice)
{
    FilterInfo user{};
    user.flLowCutoff = 120;
    user.flHighCutoff = 900;
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "Enter" : "Esc");
        DesktopKeyMatrix keyboard{TestUi()};
        FilterRig r;
        r.filters.flLowCutoff = 200;
        r.filters.Notch[0] = {45, 55};
        r.choices = ChoicesWithoutPipe(user);
        PcKey(r, Qt::Key_3, PAD);
        r.Check([](CFilterSettingsDlg& d) {
            EXPECT_EQ(d.FilterChoice(), 1);
            EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_LOW), "120") << "the user setting";
            EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_HIGH), "900");
            EXPECT_EQ(d.m_nNotchFilterCount, 0);
        });
        PcKey(r, Qt::Key_3, PAD);
        r.Check([](CFilterSettingsDlg& d) {
            EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_LOW), "350") << "metal";
            EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_HIGH), "");
            EXPECT_EQ(d.AreaImage(0).pixelColor(100, SPECTRUM_AREA_HEIGHT - 1), QColor(128, 128, 128))
                << "drawn stopped below 350 Hz";
        });
        PcKey(r, Qt::Key_3, PAD);
        PcKey(r, Qt::Key_3, PAD);
        r.Check([](CFilterSettingsDlg& d) {
            EXPECT_EQ(d.FilterChoice(), 0) << "wrapped to none";
            EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_LOW), "");
        });
        PcKey(r, Qt::Key_3, PAD);
        PcKey(r, Qt::Key_3, PAD);  // metal again
        r.feeder.Key(accept ? WM_KEY_ENTER : WM_KEY_ESC);
        r.Run();
        EXPECT_FALSE(r.leftOpen);
        EXPECT_EQ(r.accepted, accept);
        if (accept) {
            EXPECT_EQ(r.filters.flLowCutoff, 350.0f);
            EXPECT_EQ(r.filters.flHighCutoff, 0.0f);
            EXPECT_EQ(r.choices->Selection, 2);
        } else {
            EXPECT_EQ(r.filters.flLowCutoff, 200.0f) << "left as it came";
            EXPECT_EQ(r.filters.Notch[0].flNotchHigh, 55.0f);
        }
    }
}

}  // namespace
}  // namespace vex2::ui::test
