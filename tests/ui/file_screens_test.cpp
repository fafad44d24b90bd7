#include "files/screens/file_management_dlg.h"
#include "files/screens/file_name_dlg.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/run_control.h"
#include "correlation/noise_synth.h"
#include "ui/error_dialog.h"
#include "ui/korvin_app_screens.h"
#include "ui/korvin_view.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

TEST(FileNameScreen, NamesThatCannotNameAFileAreRefused)
{
    const std::pair<const char*, bool> cases[] = {
        {"leak1", true},           // an ordinary name
        {"", false},               // nothing typed
        {"..", false},             // would leave the folder
        {"a/b", false},            // a folder separator
        {"a\\b", false},           // the device's separator
        {"x:y", false},            // a drive mark
        {"名字", true},            // a name in Chinese
        {"a\tb", false},           // a control character
    };
    for (auto [name, ok] : cases)
        EXPECT_EQ(IsAcceptableFileName(name), ok) << "'" << name << "'";
    EXPECT_FALSE(IsAcceptableFileName(std::string(60, 'a'))) << "longer than the title field";
}

struct Rig {
    AppRig rig{"files"};
    CQtAppScreens screens;
    std::unique_ptr<CKorvinView> view;
    KeyFeeder feeder;
    bool done = false;

    Rig()
    {
        rig.app->AttachScreens(screens);
        view = std::make_unique<CKorvinView>(*rig.app, nullptr);
        screens.SetView(view.get());
        view->ShowView();
        CFileManagementDlg::s_bOpenedHere = false;
    }
    ~Rig()
    {
        screens.SetView(nullptr);
        view.reset();
    }
    void MakeResult()
    {
        CCorrelation& engine = rig.app->Session()->Engine();
        engine.StartRun();
        NoiseSynth synth(3);
        synth.AddSensor({0.0, 1.0, 0.3, 31});
        synth.AddSensor({0.03, 1.0, 0.3, 32});
        for (int n = 0; n < 4; ++n) {
            engine.ProcessNewDataBlockRecord(synth.MakeBlock(0, n, 1, static_cast<std::uint16_t>(n)));
            engine.ProcessNewDataBlockRecord(synth.MakeBlock(1, n, 2, static_cast<std::uint16_t>(n)));
        }
        engine.StopRun();
        rig.app->Session()->RunControl().m_bResultAvailable = true;
        screens.UpdateView(NEW_CORRELATION_DATA);
    }
    void Type(const std::string& text)
    {
        feeder.Do([text] {
            UiContext::Instance().Keypad().m_strKeypadText = text;
            UiContext::Instance().PostToActive(WM_TEXT_INPUT);
        });
    }
    void Run()
    {
        done = false;
        feeder.Do([this] { done = true; });
        feeder.Start();
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(done) << "the key script did not finish";
    }
    template <class T> void ExpectInFront(const char* why)
    {
        feeder.Do([why] { EXPECT_NE(dynamic_cast<T*>(UiContext::Instance().ActiveDialog()), nullptr) << why; });
    }
};

TEST(FileScreens, SaveAsOpenAndDeleteFromTheView)
{
    Rig r;
    r.MakeResult();
    const float delay = r.rig.app->Session()->Engine().Result().TimeDelay;
    // Key 4, Save As, a name with a folder in it is refused, then a good one.
    r.feeder.Keys({WM_KEY_4});
    r.ExpectInFront<CFileManagementDlg>("key 4 opens file management");
    r.feeder.Key(WM_KEY_3);
    r.ExpectInFront<CFileNameDlg>("save as asks for a name");
    r.Type("../out");
    r.feeder.Key(WM_KEY_ENTER);
    r.ExpectInFront<CFileNameDlg>("a name with a folder stays on the name screen");
    r.Type("alpha");
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    EXPECT_TRUE(std::filesystem::exists(r.rig.folder / "alpha.kcd"));
    EXPECT_FALSE(std::filesystem::exists(r.rig.folder.parent_path() / "out.kcd"));

    // Saving again under the same name asks before overwriting; Cancel returns
    // to the name, Esc leaves without saving.
    r.feeder.Keys({WM_KEY_4, WM_KEY_3});
    r.Type("alpha");
    r.feeder.Key(WM_KEY_ENTER);
    r.ExpectInFront<CErrorDialog>("the overwrite question");
    r.feeder.Key(WM_KEY_ESC);
    r.ExpectInFront<CFileNameDlg>("Cancel returns to the name");
    r.feeder.Key(WM_KEY_ESC);
    r.Run();

    // New clears the result; Open of the saved file brings it back.
    r.feeder.Keys({WM_KEY_4, WM_KEY_ENTER});
    r.Run();
    EXPECT_EQ(r.view->GetDlgItemText(IDC_TIME_DELAY), "");
    r.feeder.Keys({WM_KEY_4, WM_KEY_1});
    r.Run();
    EXPECT_EQ(r.rig.app->Session()->m_strDocumentPath, "\\NOR Flash\\alpha.kcd");
    EXPECT_FLOAT_EQ(r.rig.app->Session()->Engine().Result().TimeDelay, delay);
    EXPECT_FALSE(r.view->GetDlgItemText(IDC_TIME_DELAY).isEmpty());

    // Key 5 deletes the selected file at once.
    r.feeder.Keys({WM_KEY_4, WM_KEY_5, WM_KEY_ESC});
    r.Run();
    EXPECT_FALSE(std::filesystem::exists(r.rig.folder / "alpha.kcd"));
}

}  // namespace
}  // namespace vex2::ui::test
