/*
 * Drives the file screens by key presses over a temporary folder and checks both what the screens
 * show and what ends up on disk. Rig supplies the view and a measured result; ScreensRig adds the
 * keypad's text step, stored and damaged files, and checks on the screen in front. A test prepares
 * its files, queues keys and checks on the feeder, and calls Run, which plays them; only after
 * that can it judge files and results. Files are reached through the host folder, while the
 * session and the lists name them by device paths such as \NOR Flash\alpha.kcd.
 */
#include "screens/files/file_chooser_dlg.h"
#include "screens/files/file_info_dlg.h"
#include "screens/files/file_management_dlg.h"
#include "screens/files/file_name_dlg.h"
#include "screens/files/system_file_list_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/run_control.h"
#include "correlation/noise_synth.h"
#include "files/results_file.h"
#include "files/text_field.h"
#include "ui/screen_window.h"
#include "ui/error_dialog.h"
#include "screens/run/korvin_app_screens.h"
#include "screens/run/korvin_view.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

TEST(FileNameScreen, NamesThatCannotNameAFileAreRefused)
{
    // An accepted name becomes part of a path, both in the host's form and in the device's form
    // with backslashes, so either separator is refused on its own. Bytes above ASCII are allowed,
    // as the Chinese name shows; only the tab stands for the control characters.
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

// The view opened on a test folder, with the file management screen's static flag put back to
// false. Being static, the flag would otherwise carry over from an earlier test in the same
// process.
struct Rig : ViewFixture {
    Rig() : ViewFixture("files")
    {
        OpenView();
        CFileManagementDlg::s_bOpenedHere = false;
    }
    // Gives the engine a real result without the run screens: four rounds of one synthetic block
    // from each of two sensors, eight blocks in all, between StartRun and StopRun. Since no run
    // was made through the run control, the result flag and the view update are done by hand here,
    // after StopRun.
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
        screens->UpdateView(NEW_CORRELATION_DATA);
    }
    void Type(const std::string& text) { feeder.Type(text); }
    // Queues the check; it looks at the active dialog when its turn comes, not now. Only the
    // pointer why is kept, so it must outlive Run, as string literals do.
    template <class T> void ExpectInFront(const char* why)
    {
        feeder.Do([why] { EXPECT_NE(dynamic_cast<T*>(TestUi().ActiveDialog()), nullptr) << why; });
    }
};

TEST(FileScreens, SaveAsOpenAndDeleteFromTheView)
{
    Rig r;
    r.MakeResult();
    // Kept from before the save, to compare with the value after New has cleared the result and
    // Open has read it back.
    const float delay = r.rig.app->Session()->Engine().Result().TimeDelay;
    // Key 4, Save As, a name with a folder in it is refused, then a good one.
    r.feeder.Keys({WM_KEY_4});
    r.ExpectInFront<CFileManagementDlg>("key 4 opens file management");
    r.feeder.Key(WM_KEY_3);
    r.ExpectInFront<CFileNameDlg>("save as asks for a name");
    r.Type("../out");
    r.feeder.Key(WM_KEY_ENTER);
    r.ExpectInFront<CFileNameDlg>("a name with a folder stays on the name screen");
    // Nothing erases the refused "../out" first, yet alpha.kcd is the file expected: this text has
    // to take the place of the old one, not extend it.
    r.Type("alpha");
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    EXPECT_TRUE(std::filesystem::exists(r.rig.folder / "alpha.kcd"));
    // "../out" would have landed beside the test folder, so the parent is checked as well.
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
    // alpha.kcd is the only file in the folder, so key 1 opens it without any selection first.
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

// ---------------------------------------------------------------- file information, lists, chooser

// Characters through the keypad's text step, as the key scanner hands them on:
// in assert mode a digit posts its key message, in text mode it extends the
// text, and Enter leaves text entry before the screen sees it.
struct Keypad : IKeypadHost {
    // Works on the UI's own keypad state, the one the tests read back through TestUi().Keypad(),
    // so the mode and text left behind can be checked there.
    MultiTap tap{TestUi().Keypad(), *this};
    void PostToActiveWindow(std::uint32_t message) override { TestUi().PostToActive(message); }
    void ResetPowerSavingCounters() override {}
};

// Mixes two kinds of helpers, and the difference matters for order. Store, Load and Damaged touch
// the folder at once, when they are called. The Open functions, Chars, Enter, Esc, With, Shot and
// ExpectMessage only queue a step that runs during Run, and many of those steps hold this object's
// address, so it must stay in place until then.
struct ScreensRig : Rig {
    Keypad keypad;

    CCorrelationSession& Session() { return *rig.app->Session(); }
    // The information menu's key 1 and the system file list, as the instrument opens them.
    void OpenFileInformation()
    {
        feeder.Do([this] { RunFileInformation(TestUi(), Session(), *screens); });
    }
    void OpenSystemFileList(int mode)
    {
        feeder.Do([this, mode] { RunSystemFileList(TestUi(), rig.folder, mode); });
    }
    // One step for each character, so a character that opens or closes a screen has taken effect
    // before the next one is delivered. "<2" moves the selection first and then acts on the new
    // row.
    void Chars(const std::string& chars)
    {
        for (char c : chars)
            feeder.Do([this, c] { keypad.tap.Deliver(c); });
    }
    void Enter() { Chars(std::string(1, KEY_CHAR_ENTER)); }
    void Esc() { Chars(std::string(1, KEY_CHAR_ESC)); }
    std::string Name(const char* name) { return (rig.folder / name).string(); }
    // Writes a small but valid results file. The record is zeroed first so that unset fields are
    // known, and SyncPairBlockCount is set to 11 as a mark: tests that edit texts look for it
    // afterwards to see that the rest of the record survived. A failed ASSERT here leaves only
    // Store, not the calling test.
    void Store(const char* name, const char* title, const char* reference)
    {
        auto r = std::make_unique<DocumentRecord>();
        std::memset(r.get(), 0, sizeof *r);
        SetTextField(r->DateText, "07 Mar 2026", true);
        SetTextField(r->TimeText, "09:05", true);
        SetTextField(r->Title, title);
        SetTextField(r->UserReference, reference);
        r->SyncPairBlockCount = 11;
        ASSERT_EQ(SaveResultsFile(rig.folder / name, *r), ResultsFileStatus::Ok);
    }
    // A failed load is reported but does not stop the test; the pointer returned is never null.
    std::unique_ptr<DocumentRecord> Load(const char* name)
    {
        auto r = std::make_unique<DocumentRecord>();
        EXPECT_EQ(LoadResultsFile(rig.folder / name, *r), ResultsFileStatus::Ok) << name;
        return r;
    }
    // Replaces a file of that name if there is one. The stream is a temporary, so the file is
    // closed at the end of the statement.
    void Damaged(const char* name) { std::ofstream(rig.folder / name, std::ios::binary) << "not a results file"; }
    // Queues a check on the screen in front, which must be a T. If it is not, the ASSERT leaves
    // the step before check could be handed a null dialog, and the steps after it still run.
    template <class T> void With(std::function<void(T&)> check)
    {
        feeder.Do([check] {
            auto* dialog = dynamic_cast<T*>(TestUi().ActiveDialog());
            ASSERT_NE(dialog, nullptr) << "the expected screen is not in front";
            check(*dialog);
        });
    }
    void Shot(const char* name)
    {
        feeder.Do([name] {
            EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath(name))));
        });
    }
    // Compares the whole text shown with the one built from the same id and argument, so a wrong
    // message and a wrongly inserted path both fail.
    void ExpectMessage(std::uint32_t id, const MessageArgument& argument = {})
    {
        With<CErrorDialog>([id, argument](CErrorDialog& d) { EXPECT_EQ(d.Message(), MessageText(TestStrings(), id, argument)); });
    }
};

// Enter in text entry is followed by a text message with the emptied text; the
// name typed must still be the one saved (it once became "\NOR Flash\.kcd").
TEST(FileScreens, ANameTypedThroughTheKeypadNamesTheSavedFile)
{
    ScreensRig r;
    r.MakeResult();
    r.feeder.Keys({WM_KEY_4, WM_KEY_3});
    r.ExpectInFront<CFileNameDlg>("save as asks for a name");
    r.Chars("1234");
    r.Enter();
    r.Run();
    EXPECT_TRUE(std::filesystem::exists(r.rig.folder / "1234.kcd"));
    EXPECT_FALSE(std::filesystem::exists(r.rig.folder / ".kcd"));
    EXPECT_EQ(r.Session().m_strDocumentPath, "\\NOR Flash\\1234.kcd");
}

// Two fields are filled past their limits. Of the 25 letters the user reference keeps 19, A to S.
// The title starts with the 9 characters of "old title", so of the 70 typed only 50 fit into its
// 59.
TEST(FileInformation, TypedTextsAreCutToTheirFieldsAndSavedIntoTheOpenedFile)
{
    ScreensRig r;
    r.Store("site.kcd", "old title", "");
    ASSERT_TRUE(r.Session().OnDocOpen("\\NOR Flash\\site.kcd"));

    r.OpenFileInformation();
    r.ExpectInFront<CFileInfoDlg>("information menu key 1");
    // While browsing, a digit is a key that picks a field; once the field is being edited,
    // characters go into its text.
    r.Chars("5");                          // user reference
    r.Chars("ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters
    r.With<CFileInfoDlg>([](CFileInfoDlg& d) {
        EXPECT_EQ(d.Text(CFileInfoDlg::USER_REFERENCE), "ABCDEFGHIJKLMNOPQRS");
        EXPECT_EQ(d.EditState(), CFileInfoDlg::USER_REFERENCE);
    });
    r.Enter();  // back to browsing; the text message after Enter must not empty the field
    r.Chars("1");  // the title, its text continued
    r.Chars(std::string(70, 'T'));
    r.Shot("file_information.png");
    r.Enter();
    r.With<CFileInfoDlg>([](CFileInfoDlg& d) {
        EXPECT_EQ(d.EditState(), CFileInfoDlg::BROWSING);
        EXPECT_EQ(d.Text(CFileInfoDlg::TITLE), "old title" + std::string(50, 'T')) << "59 characters";
        EXPECT_EQ(d.Text(CFileInfoDlg::USER_REFERENCE), "ABCDEFGHIJKLMNOPQRS");
    });
    r.Enter();  // accepted
    r.Run();

    EXPECT_EQ(GetTextField(r.Session().Document().UserReference), "ABCDEFGHIJKLMNOPQRS");
    auto back = r.Load("site.kcd");
    EXPECT_EQ(GetTextField(back->UserReference), "ABCDEFGHIJKLMNOPQRS") << "the opened file is saved";
    EXPECT_EQ(GetTextField(back->Title), "old title" + std::string(50, 'T'));
    EXPECT_EQ(GetTextField(back->DateText), "07 Mar 2026");
    EXPECT_EQ(GetTextField(back->TimeText), "09:05");
    EXPECT_EQ(back->SyncPairBlockCount, 11u);
    // The keypad belongs to the shared test UI, so a screen that left it in text mode would turn
    // the next test's digits into text.
    EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_ASSERT);
}

TEST(FileInformation, EscLeavesTheDocumentAndItsFileUnchanged)
{
    ScreensRig r;
    r.Store("site.kcd", "kept", "REF");
    ASSERT_TRUE(r.Session().OnDocOpen("\\NOR Flash\\site.kcd"));
    // A full copy, so the memcmp after the cancelled edit covers the whole record and not just the
    // text fields.
    auto before = std::make_unique<DocumentRecord>(r.Session().Document());

    r.OpenFileInformation();
    r.Chars("2");
    r.Chars("CHANGED");
    r.Enter();
    r.Chars("5");
    r.Esc();
    r.Esc();
    r.Esc();
    r.Esc();  // REF deleted, then the empty field's Esc cancels the screen
    r.Run();
    EXPECT_EQ(dynamic_cast<CFileInfoDlg*>(TestUi().ActiveDialog()), nullptr) << "the screen closed";
    EXPECT_EQ(std::memcmp(&r.Session().Document(), before.get(), sizeof *before), 0);
    // Key 2 edited this field, and its Enter only went back to browsing. CHANGED must not reach
    // the file without the Enter that accepts the screen.
    EXPECT_EQ(GetTextField(r.Load("site.kcd")->Comment1), "");
    EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_ASSERT);
    EXPECT_TRUE(TestUi().Keypad().m_strKeypadText.empty());
}

// No document is opened first, so the session's document has no name. Accepting the screen must
// then change the record in memory only.
TEST(FileInformation, ANewDocumentTakesTheTextsWithoutWritingAFile)
{
    ScreensRig r;
    r.OpenFileInformation();
    r.Chars("1");
    r.Chars("MAIN ST");
    r.Enter();
    r.Enter();
    r.Run();
    EXPECT_EQ(GetTextField(r.Session().Document().Title), "MAIN ST");
    EXPECT_FALSE(r.Session().m_bDocumentNamed);
    EXPECT_TRUE(std::filesystem::is_empty(r.rig.folder)) << "nothing is saved for an unnamed document";
}

TEST(FileInformation, TextsAreCutAtWholeCharactersToFitTheirFields)
{
    const std::string han = "水";  // 3 bytes in UTF-8
    struct Case {
        const char* why;
        std::string text;
        std::size_t chars, bytes;
        std::string expected;
    };
    // Both limits hold at once, and whichever is reached first cuts. Three Han characters take 9
    // bytes; with room for 7 the third would be split, so two remain, 6 bytes. In the last case 6
    // bytes pass a limit of 2 because that limit counts characters.
    const Case cases[] = {
        {"short enough", "ABC", 19, 60, "ABC"},
        {"too many characters", std::string(25, 'A'), 19, 60, std::string(19, 'A')},
        {"too many bytes: no half character", han + han + han, 59, 7, han + han},
        {"characters, not bytes, are counted", han + han, 2, 60, han + han},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutInfoText(c.text, c.chars, c.bytes), c.expected) << c.why;

    // A field filled to its last byte by a file comes back whole, and an untouched
    // field keeps even bytes that are not UTF-8.
    auto record = std::make_unique<DocumentRecord>();
    std::memset(record.get(), 0, sizeof *record);
    std::memset(record->Comment1, 'C', INFO_TEXT_BYTES);
    // The byte FF never occurs in valid UTF-8, so decoding the text and encoding it again could
    // not give it back. The memcmp below passes only if CopyTextsTo leaves untouched fields as
    // they were.
    record->Comment2[0] = '\xFF';
    CFileInfoDlg dialog(TestUi(), *record);
    EXPECT_EQ(dialog.Text(CFileInfoDlg::COMMENT1), std::string(60, 'C'));
    auto copy = std::make_unique<DocumentRecord>(*record);
    dialog.CopyTextsTo(*copy);
    EXPECT_EQ(std::memcmp(copy.get(), record.get(), sizeof *record), 0);
}

TEST(FileScreens, PropertiesRewriteTheSelectedFileAndLeaveTheCurrentDocumentAlone)
{
    ScreensRig r;
    r.Store("alpha.kcd", "alpha", "A1");
    r.Store("beta.kcd", "beta", "B1");
    r.Damaged("broken.kcd");
    ASSERT_TRUE(r.Session().OnDocOpen("\\NOR Flash\\alpha.kcd"));
    // Changed in memory only, so the current document now differs from alpha.kcd on disk.
    // Reloading it or putting another record in its place would show in the memcmp at the end.
    SetTextField(r.Session().Document().Comment3, "unsaved");
    auto before = std::make_unique<DocumentRecord>(r.Session().Document());

    CFileManagementDlg dialog(TestUi(), r.rig.folder, "\\NOR Flash\\alpha.kcd");
    std::vector<std::string> saved;
    // Notes the path of each save before passing it on, so the test can tell one save from none or
    // two. saved and dialog are held by reference and must live until Run returns.
    dialog.SetPropertiesSaver([&](const std::string& path, const DocumentRecord& record) {
        saved.push_back(path);
        return r.Session().RewriteDocumentFile(path, record);
    });
    r.feeder.Do([&dialog] { dialog.DoModal(); });
    r.Chars("<");  // beta.kcd (after alpha)
    r.Shot("file_management.png");
    r.Chars("6");  // properties
    r.ExpectInFront<CFileInfoDlg>("key 6 shows the file's information");
    r.With<CFileInfoDlg>([](CFileInfoDlg& d) { EXPECT_EQ(d.Text(CFileInfoDlg::TITLE), "beta"); });
    // Picks the user reference; the 2 that follows is text and extends "B1" to "B12". The first
    // Enter ends the editing, the second accepts the screen.
    r.Chars("5");
    r.Chars("2");
    r.Enter();
    r.Enter();
    r.ExpectInFront<CFileManagementDlg>("back in the list");
    r.Chars("<6");  // broken.kcd cannot be read: nothing happens
    r.ExpectInFront<CFileManagementDlg>("a damaged file shows nothing");
    r.Chars(">");
    r.Chars("6");  // beta again, cancelled: nothing is written
    r.Chars("1");
    r.Chars("X");
    r.Enter();
    // The first Esc cancels the information screen, the second closes the list.
    r.Esc();
    r.Esc();
    r.Run();

    // Exactly one save: neither the unreadable file nor the cancelled edit may reach the saver.
    EXPECT_EQ(saved, std::vector<std::string>{"\\NOR Flash\\beta.kcd"});
    auto beta = r.Load("beta.kcd");
    EXPECT_EQ(GetTextField(beta->UserReference), "B12");
    EXPECT_EQ(GetTextField(beta->Title), "beta");
    EXPECT_EQ(beta->SyncPairBlockCount, 11u);
    EXPECT_EQ(GetTextField(r.Load("alpha.kcd")->UserReference), "A1");
    EXPECT_EQ(std::memcmp(&r.Session().Document(), before.get(), sizeof *before), 0);
    EXPECT_EQ(r.Session().m_strDocumentPath, "\\NOR Flash\\alpha.kcd");
    EXPECT_TRUE(r.Session().m_bDocumentNamed);
    EXPECT_EQ(dialog.Action(), FILE_ACTION_NONE);
}

// A folder for the list tests: five files aged one to five days, so that order by age differs from
// order by name. The folder OLD.KCD carries a results extension and must still never be listed.
struct FileListFolder {
    explicit FileListFolder(ScreensRig& r) : folder(r.rig.folder)
    {
        namespace fs = std::filesystem;
        const auto now = fs::file_time_type::clock::now();
        const std::pair<const char*, int> files[] = {
            {"x.kcd", 3}, {"Y.KC3", 1}, {"z.krf", 5}, {"notes.txt", 4}, {"sub/inner.dat", 2},
        };
        fs::create_directories(folder / "OLD.KCD");
        // Has to exist before sub/inner.dat is stored below.
        fs::create_directories(folder / "sub");
        for (auto [name, daysAgo] : files) {
            r.Store(name, name, "");
            // Set after Store, because writing the file gives it the current time.
            fs::last_write_time(folder / name, now - std::chrono::hours(24 * daysAgo));
        }
    }
    std::filesystem::path folder;
};

std::vector<std::string> PathsOf(const CSystemFileListDlg& d)
{
    std::vector<std::string> paths;
    for (const auto& row : d.Rows())
        paths.push_back(row.DevicePath);
    return paths;
}

TEST(SystemFileList, ListsByModeOldestFirst)
{
    ScreensRig r;
    FileListFolder files(r);
    struct Case {
        int mode;
        std::vector<std::string> expected;  // oldest first
    };
    // Mode 0 expects the kcd, kc3 and krf files in either letter case. Mode 1 expects the other
    // files too, with the one in the subfolder shown by its path below the device root.
    const Case cases[] = {
        {0, {"\\NOR Flash\\z.krf", "\\NOR Flash\\x.kcd", "\\NOR Flash\\Y.KC3"}},
        {1,
         {"\\NOR Flash\\z.krf", "\\NOR Flash\\notes.txt", "\\NOR Flash\\x.kcd", "\\NOR Flash\\sub\\inner.dat",
          "\\NOR Flash\\Y.KC3"}},
    };
    for (const auto& c : cases) {
        r.OpenSystemFileList(c.mode);
        r.With<CSystemFileListDlg>([&c](CSystemFileListDlg& d) {
            EXPECT_EQ(PathsOf(d), c.expected) << "mode " << c.mode;
            // The dates are compared as text, which agrees with time order because the year comes
            // first and the parts have fixed widths. The files are a day apart, so no two rows are
            // equal.
            for (std::size_t i = 1; i < d.Rows().size(); ++i)
                EXPECT_LT(d.Rows()[i - 1].DateText, d.Rows()[i].DateText);
            ASSERT_FALSE(d.Rows().empty());
            EXPECT_EQ(d.Rows()[0].DateText.size(), std::string("2026/12/15 10:00:00").size());
        });
        r.Shot(c.mode == 0 ? "system_file_list_results.png" : "system_file_list_all.png");
        r.feeder.Key(WM_KEY_ESC);
        r.Run();
    }
}

TEST(SystemFileList, DeleteAsksWithTheFullPathAndRemovesTheRow)
{
    ScreensRig r;
    FileListFolder files(r);
    r.OpenSystemFileList(0);
    // The rows are z.krf, x.kcd, Y.KC3 with the first selected; one step on is x.kcd. After it is
    // deleted the selection stays at 1, which is now Y.KC3, so the next key 2 acts on that.
    r.Chars("<2");  // x.kcd
    r.ExpectMessage(Q_DELETE_SYSTEM_FILE, std::string("\\NOR Flash\\x.kcd"));
    r.Esc();        // Cancel keeps it
    r.With<CSystemFileListDlg>([](CSystemFileListDlg& d) { EXPECT_EQ(d.Rows().size(), 3u); });
    r.Chars("2");
    r.Enter();
    r.With<CSystemFileListDlg>([](CSystemFileListDlg& d) {
        EXPECT_EQ(PathsOf(d), (std::vector<std::string>{"\\NOR Flash\\z.krf", "\\NOR Flash\\Y.KC3"}));
        EXPECT_EQ(d.Selection(), 1);
    });
    // A file that turns into a folder cannot be deleted: 63288 and the row stays.
    r.feeder.Do([&files] {
        std::filesystem::remove(files.folder / "Y.KC3");
        // The inner folder matters: an empty directory could still be removed by a plain delete,
        // one with contents cannot.
        std::filesystem::create_directories(files.folder / "Y.KC3" / "inside");
    });
    r.Chars("2");
    r.Enter();
    r.ExpectMessage(E_DELETE_SYSTEM_FILE_FAILED);
    r.Enter();
    r.With<CSystemFileListDlg>([](CSystemFileListDlg& d) { EXPECT_EQ(d.Rows().size(), 2u); });
    r.feeder.Key(WM_KEY_ESC);
    r.Run();
    EXPECT_FALSE(std::filesystem::exists(files.folder / "x.kcd"));
    EXPECT_TRUE(std::filesystem::exists(files.folder / "z.krf"));
    EXPECT_TRUE(std::filesystem::exists(files.folder / "Y.KC3" / "inside"));
}

TEST(SystemFileList, PropertiesAreShownOnlyAndADamagedFileGives63274)
{
    ScreensRig r;
    FileListFolder files(r);
    r.Damaged("x.kcd");
    // Rewriting x.kcd made it the newest file. Nine days puts it ahead of z.krf with its five, so
    // it becomes the first row and needs no key to select it.
    std::filesystem::last_write_time(files.folder / "x.kcd",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 9));
    r.OpenSystemFileList(0);
    r.Chars("1");  // x.kcd, now the oldest
    r.ExpectMessage(E_FILE_OPEN_ERROR);
    r.Enter();
    r.Chars("<1");  // z.krf: shown, edited, accepted, not stored
    r.With<CFileInfoDlg>([](CFileInfoDlg& d) { EXPECT_EQ(d.Text(CFileInfoDlg::TITLE), "z.krf"); });
    r.Chars("1");
    r.Chars("Q");
    r.Enter();
    r.Enter();
    r.ExpectInFront<CSystemFileListDlg>("back in the list");
    r.feeder.Key(WM_KEY_ESC);
    r.Run();
    // The stored title is the file's own name, so an edit that had been saved would show as an
    // added Q.
    EXPECT_EQ(GetTextField(r.Load("z.krf")->Title), "z.krf");
}

// The files hold no valid results, which is enough because the chooser goes by name. "krf" has no
// dot and so no extension, dir.krf is a folder, and B.KRF matches in spite of its case.
TEST(FileChooser, ListsOnlyTheExtensionAndDeletesWithKey9)
{
    ScreensRig r;
    for (const char* name : {"a.krf", "B.KRF", "c.kcd", "krf"})
        r.Damaged(name);
    std::filesystem::create_directories(r.rig.folder / "dir.krf");

    CFileChooserDlg chooser(TestUi(), r.rig.folder, ".krf");
    r.feeder.Do([&chooser] { chooser.DoModal(); });
    r.With<CFileChooserDlg>([](CFileChooserDlg& d) {
        // Sorted in a copy, since the chooser's own order is not what is tested; capitals sort
        // before small letters, hence B.KRF first.
        auto files = d.Files();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"B.KRF", "a.krf"}));
    });
    r.Shot("file_chooser.png");
    std::string first;
    // Read while the chooser is open and before the delete, so the test need not assume which of
    // the two files is listed first.
    r.With<CFileChooserDlg>([&first](CFileChooserDlg& d) { first = d.Files()[0]; });
    r.Chars("9");  // the first one goes at once
    r.Enter();     // the other is chosen
    r.Run();
    // An empty name would make the path below the folder itself, so the test stops here if the
    // step above never ran.
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(std::filesystem::exists(r.rig.folder / first));
    EXPECT_EQ(chooser.Result(), IDOK);
    EXPECT_EQ(chooser.FileName(), first == "a.krf" ? "B.KRF" : "a.krf");
    EXPECT_TRUE(std::filesystem::exists(r.rig.folder / chooser.FileName()));
    EXPECT_TRUE(std::filesystem::exists(r.rig.folder / "c.kcd"));
    EXPECT_EQ(chooser.Files().size(), 1u);
}

// With no rows, Enter must neither close the chooser nor give a name, and key 9 has nothing to
// delete. Only Esc ends it, as Cancel.
TEST(FileChooser, EnterOnAnEmptyListStays)
{
    ScreensRig r;
    CFileChooserDlg chooser(TestUi(), r.rig.folder, ".krf");
    r.feeder.Do([&chooser] { chooser.DoModal(); });
    r.Enter();
    r.ExpectInFront<CFileChooserDlg>("nothing to choose");
    r.Chars("9");
    r.Esc();
    r.Run();
    EXPECT_EQ(chooser.Result(), IDCANCEL);
    EXPECT_EQ(chooser.FileName(), "");
}

}  // namespace
}  // namespace vex2::ui::test
