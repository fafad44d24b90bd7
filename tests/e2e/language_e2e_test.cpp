// The screens' language by keys on the assembled instrument against basesim:
// English chosen on the settings menu shows at once on that menu, the main
// menu behind it, a message and the correlation view; a restart on the same
// flash folder is still English (the settings file keeps it), and switching
// back gives Chinese and the settings file of ten fields again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/string_table.h"
#include "e2e/instrument_rig.h"
#include "platform/text_file.h"
#include "screens/run/korvin_view.h"
#include "screens/menus/menus.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// Two instrument runs follow each other in one process, and the settings file copied between their
// flash folders is what carries the language over. Inside each run, keys and checks are lined up
// on a KeyFeeder in the order a user would meet them, and RunAll then plays them in the
// instrument's event loop. The string table behind TestStrings() outlives both rigs, so it is put
// back to Chinese between the runs. Without that, the second run would find English even if the
// file were ignored.
constexpr std::uint32_t K1 = WM_KEY_1, K5 = WM_KEY_5, K6 = WM_KEY_6, ENTER = WM_KEY_ENTER, ESC = WM_KEY_ESC;

QString zh(const char* utf8) { return QString::fromUtf8(utf8); }

// Gives "(none)" when the file cannot be read, so a comparison fails with readable text instead of
// dereferencing an empty optional.
std::string settings_line(const std::filesystem::path& folder)
{
    const auto line = platform::ReadUtf16LeLine(folder / "VEX2Config.txt");
    return line ? platform::Utf16ToUtf8(*line) : std::string("(none)");
}

// Callers index the result with value(), which yields an empty string past the end. The one-entry
// fallback list therefore makes a check of entry 1 or 6 fail rather than crash.
QStringList main_menu_texts(InstrumentRig& rig)
{
    auto* picture = rig.instrument->MainMenu().Item<CMainMenuPicture>(IDC_MENU_TWO_STATION);
    return picture ? picture->Texts() : QStringList{"(no main menu picture)"};
}

// Whatever a failure leaves, the tests after this one read Chinese.
struct ChineseAfterwards {
    // Being a destructor, it also runs when an ASSERT returns early from the test body.
    ~ChineseAfterwards() { TestStrings().SetLanguage(Language::Chinese); }
};

TEST(LanguageE2e, EnglishChosenOnTheSettingsMenuSurvivesARestartAndSwitchesBack)
{
    // Declared before the rigs so that it is destroyed after them: the language is reset once no
    // instrument is left running.
    ChineseAfterwards chineseAfterwards;
    std::string savedSettings;
    {
        InstrumentRig rig("quiet-main", "language_en");
        ASSERT_TRUE(rig.Ready());
        rig.Run([&] {
            KeyFeeder feeder;
            feeder.Do([&] { EXPECT_EQ(main_menu_texts(rig).value(1), zh("主菜单  |  两点相关")); });
            feeder.Key(K5);
            feeder.Do([&] {
                // Looked up afresh in each step, since the screen in front may have changed. A
                // failed ASSERT here leaves only this lambda; the steps after it still run.
                CSettingsMenu* menu = Front<CSettingsMenu>();
                ASSERT_TRUE(menu) << "in front: " << FrontName();
                EXPECT_EQ(menu->Option(6)->Label(), zh("语言 Language (中文)"));
            });
            feeder.Key(K6);
            feeder.Do([&] {
                CSettingsMenu* menu = Front<CSettingsMenu>();
                ASSERT_TRUE(menu) << "in front: " << FrontName();
                EXPECT_EQ(menu->Option(6)->Label(), "Language (English)");
                EXPECT_EQ(menu->Option(1)->Label(), "Length units (metric)");
                EXPECT_EQ(menu->Option(4)->Label(), "Pipe database");
                EXPECT_EQ(menu->GetDlgItemText(1100), "Main menu") << "the Enter legend";
                // English adds an eleventh field, the closing "1,"; the Chinese line ends at "3,".
                // Read while the menu is still open, this shows that the save does not wait for
                // leaving it.
                EXPECT_EQ(settings_line(rig.folder), "0,0,6,COM1,15,30,127,0,0,3,1,") << "saved at once";
            });
            feeder.Key(ENTER);
            feeder.Do([&] {
                ASSERT_TRUE(Front<CVEX2Dlg>()) << "in front: " << FrontName();
                const QStringList texts = main_menu_texts(rig);
                EXPECT_EQ(texts.value(0), "Leak correlator");
                EXPECT_EQ(texts.value(1), "Main menu  |  Two-station");
                EXPECT_EQ(texts.value(6), "Settings");
            });
            // The fourth Esc asks before leaving: the question in English, answered Cancel.
            feeder.Keys({ESC, ESC, ESC, ESC});
            feeder.Do([&] {
                CErrorDialog* question = Front<CErrorDialog>();
                ASSERT_TRUE(question) << "in front: " << FrontName();
                EXPECT_EQ(question->Message(), "Leave the program?");
                EXPECT_EQ(question->GetDlgItemText(IDC_ERROR_OK), "OK");
                EXPECT_EQ(question->GetDlgItemText(IDC_ERROR_CANCEL), "Cancel");
            });
            feeder.Key(ESC);
            // The view was built in Chinese at the start-up; shown now, it speaks English.
            feeder.Do([&] { ASSERT_TRUE(Front<CVEX2Dlg>()) << "in front: " << FrontName(); });
            feeder.Key(K1);
            feeder.Do([&] {
                CKorvinView* view = Front<CKorvinView>();
                ASSERT_TRUE(view) << "in front: " << FrontName();
                EXPECT_EQ(view->GetDlgItemText(OptionId(0, OPTION_KEY_ENTER)), "Start");
                EXPECT_EQ(view->GetDlgItemText(OptionId(0, 3)), "Change filters");
                EXPECT_EQ(view->GetDlgItemText(OptionId(0, OPTION_KEY_ESC)), "Cancel");
            });
            feeder.Key(ESC);
            feeder.Do([&] { EXPECT_TRUE(Front<CVEX2Dlg>()) << "in front: " << FrontName(); });
            ASSERT_TRUE(feeder.RunAll(60000)) << "in front: " << FrontName();
        });
        // Run() has returned, so this reads the file as the finished instrument left it. It has to
        // happen inside this block, because the rig's destructor deletes the folder.
        savedSettings = settings_line(rig.folder);
        // The copy's name is the same on every run, so a leftover from an interrupted one must be
        // overwritten; otherwise copy_file would throw.
        std::filesystem::copy_file(rig.folder / "VEX2Config.txt", std::filesystem::temp_directory_path() / "vex2_language_e2e_settings",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(savedSettings, "0,0,6,COM1,15,30,127,0,0,3,1,");

    // A restart on a flash folder holding that settings file.
    TestStrings().SetLanguage(Language::Chinese);
    const auto carried = std::filesystem::temp_directory_path() / "vex2_language_e2e_settings";
    // The rig calls this from its constructor, after seeding the folder and before creating the
    // instrument, so the start-up finds the file in place. Only .fd files are seeded, so the name
    // is still free for a plain copy_file.
    InstrumentRig rig("quiet-main", "language_restart", [&](const std::filesystem::path& flash) {
        std::filesystem::copy_file(carried, flash / "VEX2Config.txt");
    });
    // The callback has already run by now, so the carried copy is no longer needed.
    std::filesystem::remove(carried);
    ASSERT_TRUE(rig.Ready());
    rig.Run([&] {
        // Checked before any key is sent: the language can only have come from the start-up.
        EXPECT_EQ(TestStrings().CurrentLanguage(), Language::English);
        EXPECT_EQ(main_menu_texts(rig).value(1), "Main menu  |  Two-station");
        KeyFeeder feeder;
        feeder.Key(K5);
        feeder.Do([&] {
            CSettingsMenu* menu = Front<CSettingsMenu>();
            ASSERT_TRUE(menu) << "in front: " << FrontName();
            EXPECT_EQ(menu->Option(6)->Label(), "Language (English)");
        });
        // The same key toggles in both directions.
        feeder.Key(K6);
        feeder.Do([&] {
            CSettingsMenu* menu = Front<CSettingsMenu>();
            ASSERT_TRUE(menu) << "in front: " << FrontName();
            EXPECT_EQ(menu->Option(6)->Label(), zh("语言 Language (中文)"));
            EXPECT_EQ(menu->Option(1)->Label(), zh("长度单位 (公制)"));
            EXPECT_EQ(menu->GetDlgItemText(1100), zh("主菜单"));
        });
        feeder.Key(ENTER);
        feeder.Do([&] {
            ASSERT_TRUE(Front<CVEX2Dlg>()) << "in front: " << FrontName();
            EXPECT_EQ(main_menu_texts(rig).value(1), zh("主菜单  |  两点相关"));
            // Switching back drops the eleventh field altogether rather than writing a 0 there.
            EXPECT_EQ(settings_line(rig.folder), "0,0,6,COM1,15,30,127,0,0,3,") << "Chinese: the ten fields as always";
        });
        ASSERT_TRUE(feeder.RunAll(60000)) << "in front: " << FrontName();
    });
    // Evaluated before chineseAfterwards is destroyed, so it tests the switch made by key 6, not
    // the clean-up.
    EXPECT_EQ(TestStrings().CurrentLanguage(), Language::Chinese);
}

}  // namespace
}  // namespace vex2::ui::test
