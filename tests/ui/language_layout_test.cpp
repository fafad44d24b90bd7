// Every text of the screens fits its control in both languages: each label,
// key legend, group caption and check box is measured in its own font against
// the room its control has (a label that wraps: the wrapped height), and every
// catalogue message against the message box's text. Screenshots of the
// English screens a crew meets first.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QListWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "screens/comms/diagnostics_dlg.h"
#include "screens/comms/listening_mode_dlg.h"
#include "screens/comms/signal_strength_meter_dlg.h"
#include "screens/comms/system_info_dlg.h"
#include "screens/comms/system_status_dlg.h"
#include "correlation/correlation_result.h"
#include "device/device_power.h"
#include "screens/device/clock_setting_dlg.h"
#include "screens/device/display_setting_dlg.h"
#include "screens/device/power_button_press_dlg.h"
#include "screens/device/power_setting_dlg.h"
#include "screens/device/window_display_panel.h"
#include "device/string_table.h"
#include "files/document_record.h"
#include "screens/files/file_chooser_dlg.h"
#include "screens/files/file_info_dlg.h"
#include "screens/files/file_management_dlg.h"
#include "screens/files/file_name_dlg.h"
#include "screens/files/system_file_list_dlg.h"
#include "screens/pipes/correlation_setup_dlg.h"
#include "screens/pipes/custom_pipe_dlg.h"
#include "screens/pipes/filter_settings_dlg.h"
#include "screens/pipes/pipe_settings_dlg.h"
#include "screens/pipes/regression_analysis_dlg.h"
#include "screens/pipes/velocity_calc_page.h"
#include "app/korvin_view_keys.h"
#include "screens/run/korvin_view.h"
#include "ui/error_dialog.h"
#include "screens/menus/menus.h"
#include "ui/screen_window.h"
#include "ui/small_dialogs.h"
#include "screens/run/three_station_form.h"
#include "screens/run/three_station_setup.h"
#include "ui/ui_fixture.h"
#include "screens/menus/vex2_dlg.h"

namespace vex2::ui::test {
namespace {

// The table's language for one test; Chinese again after it, whatever happened.
class LanguageScope {
public:
    // The destructor sets Chinese rather than the language it found, so scopes do not nest: once
    // an inner one ends, the outer one's language is gone too. It also runs when an ASSERT leaves
    // the test early.
    explicit LanguageScope(Language language) { TestStrings().SetLanguage(language); }
    ~LanguageScope() { TestStrings().SetLanguage(Language::Chinese); }
};

// Besides the failure messages, this makes the suffix of the parameterised test names, where gtest
// takes only letters, digits and underscores; a name with a space or a Chinese character would be
// refused there.
QString language_name(Language language) { return language == Language::English ? "English" : "Chinese"; }

// The room a key legend gives its label (as CKeyLegend lays itself out).
int legend_label_room(const CKeyLegend& legend)
{
    // The picture is scaled to the legend's height, but to 30 at most, and keeps its proportions.
    // A 40 x 20 picture in a legend of 200 x 36 becomes 60 x 30, which leaves 200 - 60 - 8 = 132
    // for the label. A picture without height counts as no width, which also avoids dividing by
    // zero. A change to the legend's own layout has to be repeated here.
    const QSize natural = PictureSize(legend.KeyPicture());
    const int keyHeight = std::min(legend.height(), 30);
    const int keyWidth = natural.height() > 0 ? natural.width() * keyHeight / natural.height() : 0;
    return legend.width() - keyWidth - 8;
}

QString describe(const QWidget& w, const QString& text, QSize needed, QSize room)
{
    // Line breaks in the text are shown as a visible \n, so that each cut-off text stays on one
    // line of the joined report.
    return QString("%1 \"%2\" needs %3 x %4, has %5 x %6")
        .arg(w.metaObject()->className(), QString(text).replace('\n', "\\n"))
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// The size `text` takes in `font`, wrapped to `width` when `wrap`. One line is
// measured by its ink upwards (the line's leading below the glyphs may pass a
// tight row without cutting anything), several by their lines.
QSize text_size(const QFont& font, const QString& text, int width, bool wrap)
{
    // The three cases return the size without judging it; the caller compares it with the room.
    // The 100000 limits only keep the rectangle from restricting the result.
    const QFontMetrics fm(font);
    // Words are broken between lines but not inside, so a single word longer than `width` gives a
    // rectangle wider than asked for. That is why callers compare the width of wrapped texts as
    // well as the height.
    if (wrap)
        return fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text).size();
    // The advance and the ink box treat the text as one line, so a text with its own line breaks
    // has to take the branch below, where the widest line gives the width and the lines together
    // the height.
    if (!text.contains('\n'))
        return QSize(fm.horizontalAdvance(text), fm.tightBoundingRect(text).height());
    return fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text).size();
}

// Every text of `screen` that its control cuts off, described.
QStringList cut_off_texts(const QWidget& screen)
{
    // Works on the sizes the controls have at the time of the call; the screen need not be shown.
    // findChildren goes down through all levels and returns hidden controls too, so texts that
    // wait for another mode are measured as well.
    QStringList out;
    auto check = [&](const QWidget& w, const QString& text, const QFont& font, QSize room, bool wrap) {
        if (text.isEmpty() || room.width() <= 1)
            return;  // an empty field, or a place holder of no size
        // The room's width is also the wrapping width. An exact fit passes: a text of 120 in a
        // room of 120 is fine, one of 121 is reported.
        const QSize needed = text_size(font, text, room.width(), wrap);
        if (needed.width() > room.width() || needed.height() > room.height())
            out << describe(w, text, needed, room);
    };
    // A legend's text comes from the legend but its font from the label inside it, so each legend
    // must hold a QLabel child.
    for (const CKeyLegend* legend : screen.findChildren<CKeyLegend*>()) {
        const QLabel* label = legend->findChild<QLabel*>();
        check(*legend, legend->Label(), label->font(), QSize(legend_label_room(*legend), legend->height()), false);
    }
    for (const QLabel* label : screen.findChildren<QLabel*>()) {
        // A legend's inner label was measured above against the room beside the picture; here it
        // would be judged a second time against its own size. Rich text is left out because the
        // plain font metrics would count its markup as letters.
        if (qobject_cast<const CKeyLegend*>(label->parentWidget()) || label->textFormat() == Qt::RichText)
            continue;
        // The margin is taken off on both sides in each direction: a label of 100 x 20 with a
        // margin of 2 has 96 x 16 for its text.
        const int margin = label->margin() * 2;
        check(*label, label->text(), label->font(), label->size() - QSize(margin, margin), label->wordWrap());
    }
    for (const QGroupBox* group : screen.findChildren<QGroupBox*>())
        // The caption sits in the frame's top edge after a small inset.
        check(*group, group->title(), group->font(), QSize(group->width() - 16, 1000), false);
    for (const QAbstractButton* button : screen.findChildren<QAbstractButton*>()) {
        if (qobject_cast<const QPushButton*>(button)) {
            // Some pixels are kept back for the button's frame: a button of 80 x 24 has 72 x 20
            // for its text.
            check(*button, button->text(), button->font(), button->size() - QSize(8, 4), false);
            continue;
        }
        // A check box or radio button: its indicator and the text beside it.
        const int indicator = button->sizeHint().width() - QFontMetrics(button->font()).horizontalAdvance(button->text());
        // The size hint less the text's advance is what the style needs for everything but the
        // text. With a hint of 120 and a text of 100 that is 20; a box only 110 wide then has room
        // for 90, and the text is reported.
        check(*button, button->text(), button->font(), QSize(button->width() - indicator, button->height()), false);
    }
    return out;
}

// The screens with fixed controls, each built as the instrument builds it.
struct ScreenCase {
    const char* name;
    // Called once per case by the test, so that a screen is built only when its turn comes and is
    // gone before the next one is built.
    std::function<std::unique_ptr<QWidget>()> make;
};

// Runs each test once per language, with the table already switched when the rig and the screens
// are built. The constructor prepares what the screens' constructors ask for: materials, filter
// presets, the panel and the power object.
class LanguageLayout : public ::testing::TestWithParam<Language> {
protected:
    LanguageLayout() : scope(GetParam()), rig("language_layout")
    {
        // The factory files have to be in the rig's folder before the database, which is opened on
        // that folder, initialises. copy_file throws when the target exists, so the folder must
        // not hold them yet.
        for (const auto& f : std::filesystem::directory_iterator(VEX2_SOURCE_DIR "/resources/factory"))
            if (f.path().extension() == ".fd")
                std::filesystem::copy_file(f.path(), rig.folder / f.path().filename());
        db = std::make_unique<CPipeMaterialsDB>(platform::FlashFolder(rig.folder));
        // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(db->InitialiseAtStartUp());
        rig.app->LoadPresetFilterTable(nullptr);
        panel = std::make_unique<CWindowDisplayPanel>(ScreenWindow::Surface());
        power = std::make_unique<CDevicePower>(rig.app->Exchange(), *rig.app, *panel);
    }

    // The correlation setup takes an object through which it opens further screens. Here it is
    // only built and measured, so neither call has anything to do.
    struct NoSetupScreens final : ICorrelationSetupScreens {
        void OpenPipeSettings(QWidget*) override {}
        void OpenSensorSelection(QWidget*) override {}
    };

    std::vector<ScreenCase> screens()
    {
        // The factories run after this method has returned. What they take by reference must
        // therefore belong to the fixture: `app` refers to the rig's object, and the members are
        // reached through `this`. Locals have to be copied into the lambda, as `heights` is below.
        CVEX2App& app = *rig.app;
        const std::vector<std::uint32_t> heights(SPECTRUM_COLUMNS, 40);
        std::vector<ScreenCase> cases = {
            {"settings menu", [&] { return std::make_unique<CSettingsMenu>(TestUi(), app, opened); }},
            {"information menu", [&] { return std::make_unique<CInformationMenuDlg>(TestUi(), app, opened); }},
            {"system setting menu", [&] { return std::make_unique<CSystemSettingMenu>(TestUi(), app, opened); }},
            {"service menu", [&] { return std::make_unique<CServiceMenuDlg>(TestUi(), app, opened); }},
            {"sensor selection", [&] { return std::make_unique<CSensorSelectionDlg>(TestUi(), 6); }},
            {"message box", [&] { return std::make_unique<CErrorDialog>(TestUi()); }},
            {"filter settings", [&, heights] {
                 return std::make_unique<CFilterSettingsDlg>(TestUi(), FilterInfo{}, 6, heights, heights);
             }},
            {"correlation setup", [&] { return std::make_unique<CCorrelationSetupDlg>(TestUi(), document, setupScreens); }},
            {"regression", [&] { return std::make_unique<CRegressionAnalysisDlg>(TestUi(), app, opened); }},
            {"velocity calculation", [&] { return std::make_unique<CVelocityCalcPage>(TestUi()); }},
            {"material name", [&] { return std::make_unique<CMaterialNameDlg>(TestUi()); }},
            {"three-station form", [&] { return std::make_unique<CThreeStationForm>(TestUi(), app, opened, db.get()); }},
            {"file information", [&] { return std::make_unique<CFileInfoDlg>(TestUi(), document); }},
            {"file chooser", [&] { return std::make_unique<CFileChooserDlg>(TestUi(), rig.folder, ".kcd"); }},
            {"file management", [&] { return std::make_unique<CFileManagementDlg>(TestUi(), rig.folder, ""); }},
            {"file name", [&] { return std::make_unique<CFileNameDlg>(TestUi(), platform::FlashFolder(rig.folder), ".kcd"); }},
            {"system file list", [&] { return std::make_unique<CSystemFileListDlg>(TestUi(), rig.folder, 1); }},
            {"diagnostics", [&] { return std::make_unique<CDiagnosticsDlg>(TestUi(), app); }},
            {"system status", [&] { return std::make_unique<CSystemStatusDlg>(TestUi(), app); }},
            {"system information", [&] { return std::make_unique<CSystemInfoDlg>(TestUi(), app); }},
            {"signal strength meter", [&] { return std::make_unique<CSignalStrengthMeterDlg>(TestUi(), app); }},
            {"listening", [&] { return std::make_unique<CListeningModeDlg>(TestUi(), app); }},
            {"display settings", [&] { return std::make_unique<CDisplaySettingDialog>(TestUi(), app, *power); }},
            {"power settings", [&] { return std::make_unique<CPowerSettingDialog>(TestUi(), app); }},
            {"clock setting", [&] { return std::make_unique<CClockSettingDialog>(TestUi(), app); }},
            {"power key", [&] { return std::make_unique<CPowerButtonPressDlg>(TestUi(), *power, opened); }},
        };
        // The pipe screens label their units: both systems of units.
        for (bool imperial : {false, true}) {
            // `imperial` is captured by value here and in the cases that follow: it is the loop's
            // variable and no longer exists when the factory is called.
            cases.push_back({imperial ? "pipe settings (imperial)" : "pipe settings", [&, imperial] {
                                 return std::make_unique<CPipeSettingsDlg>(TestUi(), *db, opened, imperial, imperial, 6);
                             }});
            cases.push_back({imperial ? "pipe segment (imperial)" : "pipe segment", [&, imperial] {
                                 return std::make_unique<CEnterPipeSegmentDlg>(TestUi(), *db, imperial, imperial);
                             }});
            cases.push_back({imperial ? "materials editor (imperial)" : "materials editor", [&, imperial] {
                                 return std::make_unique<CCustomPipeDlg>(TestUi(), *db, imperial, imperial);
                             }});
            cases.push_back({imperial ? "diameter and velocity (imperial)" : "diameter and velocity",
                             [imperial] { return std::make_unique<CEnterDiameterVelocityDlg>(TestUi(), imperial, imperial); }});
            cases.push_back({imperial ? "three-station setup (imperial)" : "three-station setup", [&, imperial] {
                                 return std::make_unique<CThreeStationSetupDialog>(TestUi(), db.get(), 100.0f, 120.0f, imperial);
                             }});
        }
        return cases;
    }

    // The order of these members matters. They are built from top to bottom, so the language is
    // set before anything reads a text, and destroyed from bottom to top: the power object goes
    // before the panel and the app it was given, and Chinese returns last.
    LanguageScope scope;
    AppRig rig;
    RecordingScreens opened;
    NoSetupScreens setupScreens;
    DocumentRecord document{};
    std::unique_ptr<CPipeMaterialsDB> db;
    std::unique_ptr<CWindowDisplayPanel> panel;
    std::unique_ptr<CDevicePower> power;
};

TEST_P(LanguageLayout, EveryScreenTextFitsItsControl)
{
    for (const ScreenCase& c : screens()) {
        std::unique_ptr<QWidget> screen = c.make();
        // Only a factory without a result ends the test. Cut-off texts are reported with EXPECT,
        // so one run lists them for all the screens.
        ASSERT_TRUE(screen) << c.name;
        EXPECT_EQ(cut_off_texts(*screen).join("\n").toStdString(), "")
            << c.name << " in " << language_name(GetParam()).toStdString();
    }
}

// The two-station view's legends of every mode (most are hidden until their
// mode), its captions and the changing texts of a stopped run.
TEST_P(LanguageLayout, CorrelationViewTextsFitInEveryMode)
{
    ViewFixture f("language_view");
    f.OpenView();
    // Hidden legends are measured in each pass anyway; going through the modes also catches texts
    // and sizes that change with the mode.
    for (int mode : {0, 1, 2, 3}) {
        f.view->SetDlgMode(mode);
        EXPECT_EQ(cut_off_texts(*f.view).join("\n").toStdString(), "")
            << "mode " << mode << " in " << language_name(GetParam()).toStdString();
    }
    f.view->SetDlgMode(0);
    f.view->HideView();
}

// The weighting's key 0 has its legend in the option panel, whole and clear of
// the others, on the 640 x 480 screen; the key steps the weighting, which the
// result frame then names.
TEST_P(LanguageLayout, TheWeightingKeyHasALegendThatFitsAndWorks)
{
    const bool english = GetParam() == Language::English;
    ViewFixture f(english ? "weighting_en" : "weighting_zh");
    f.OpenView();
    // The cast gives null both for a missing control and for one of another type, so the check
    // below covers the two.
    const auto* legend = qobject_cast<const CKeyLegend*>(f.view->GetDlgItem(OptionId(VIEW_MODE_MAIN, 0)));
    ASSERT_NE(legend, nullptr) << "key 0 has a legend";
    EXPECT_TRUE(legend->isVisible());
    EXPECT_EQ(legend->Label(), english ? QString("Weighting") : QString::fromUtf8("加权"));
    EXPECT_EQ(legend->KeyPicture(), DigitKeyPicture(0));
    // geometry() is relative to the parent. The comparisons with the group and the other legends,
    // and the cut from the view's picture further down, hold only while the legend is a direct
    // child of the view.
    const QRect at = legend->geometry();
    EXPECT_TRUE(f.view->GetDlgItem(IDC_OPTIONS_GROUP)->geometry().contains(at)) << "inside the options";
    EXPECT_TRUE(QRect(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT).contains(at));
    for (const KorvinKey& k : KORVIN_KEYS) {
        const QWidget* other = f.view->GetDlgItem(OptionId(k.mode, k.key));
        // A key without a legend is sorted out first, before `other` is used, as there may be no
        // control for it. Hidden legends may share the place, since they belong to other modes.
        if (k.picture == KeyPicture::NO_LEGEND || other == legend || !other->isVisible())
            continue;
        EXPECT_FALSE(other->geometry().intersects(at)) << k.label;
    }
    const QLabel* label = legend->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QSize needed = text_size(label->font(), legend->Label(), legend_label_room(*legend), false);
    EXPECT_LE(needed.width(), legend_label_room(*legend)) << "not cut";
    EXPECT_LE(needed.height(), legend->height());
    // Drawn on the screen: the legend's place is not blank.
    const QImage shot = f.view->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(at);
    // Counts the dark pixels: lightness runs from 0 for black to 255 for white, so black adds one,
    // while white or a mid grey of 128 adds nothing.
    int inked = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            inked += shot.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(inked, 40) << "the key picture and the label are drawn";
    std::filesystem::create_directories(ScreenshotPath(""));
    EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(),
                                     QString::fromStdString(ScreenshotPath(english ? "view_weighting_en.png"
                                                                                   : "view_weighting.png"))));

    f.feeder.Key(WM_KEY_0);
    f.Run();
    EXPECT_TRUE(f.view->GetDlgItem(IDC_WEIGHTING)->isVisible());
    EXPECT_EQ(f.view->GetDlgItemText(IDC_WEIGHTING), Str(TestStrings(), 66400)) << "PHAT";
    // The first press gave PHAT. Of these two, one moves on to SCOT and the other back to plain,
    // where the frame's name is hidden again.
    f.feeder.Keys({WM_KEY_0, WM_KEY_0});
    f.Run();
    EXPECT_FALSE(f.view->GetDlgItem(IDC_WEIGHTING)->isVisible()) << "plain again after SCOT";
    f.view->HideView();
}

// Factory materials are named in the screens' language while the database
// keeps its names for the files; a crew's own name is shown as typed. An open
// cut-off is a word without "Hz".
TEST_P(LanguageLayout, MaterialNamesAndOpenCutOffsInTheLanguage)
{
    const bool english = GetParam() == Language::English;
    ViewFixture f(english ? "materials_en" : "materials_zh");
    for (const auto& e : std::filesystem::directory_iterator(VEX2_SOURCE_DIR "/resources/factory"))
        std::filesystem::copy_file(e.path(), f.rig.folder / e.path().filename());
    // Comes after the copying and before the view opens, so that the view finds the factory
    // materials.
    ASSERT_TRUE(f.db->InitialiseAtStartUp());
    f.OpenView();
    // isVisible() is true only when the parents are shown as well, so this tells something only
    // while the view is open.
    auto unitShown = [&](int id) { return f.view->GetDlgItem(id)->isVisible(); };
    EXPECT_EQ(f.view->GetDlgItemText(IDC_LOW_CUTOFF), Str(TestStrings(), 62300));
    EXPECT_FALSE(unitShown(IDC_LOW_CUTOFF_UNIT)) << "an open cut-off has no unit";
    EXPECT_FALSE(unitShown(IDC_HIGH_CUTOFF_UNIT));

    DocumentRecord& d = f.rig.app->Session()->Document();
    PipeSegment castIronMain{};
    castIronMain.nMaterialIndex = 4;
    castIronMain.flLength = 100;
    castIronMain.flDiameter = 150;
    castIronMain.flVelocity = 1200;
    castIronMain.bInUse = 1;
    d.Pipe[0] = castIronMain;
    d.Filters.flLowCutoff = 200;
    // The document was changed directly, so the view has to be told, once for the pipes and once
    // for the filters. Only the low cut-off was set; the high one stays open and without its unit.
    f.screens->UpdateView(NEW_PIPE_DATA);
    f.screens->UpdateView(NEW_FILTER_DATA);
    const QString castIron = english ? QString("Cast iron") : QString::fromUtf8("铸铁");
    EXPECT_EQ(f.view->GetDlgItemText(IDC_MATERIAL), castIron);
    EXPECT_EQ(f.db->GetMaterialName(4), "铸铁") << "the database keeps the factory name";
    EXPECT_EQ(f.view->GetDlgItemText(IDC_LOW_CUTOFF), "200");
    EXPECT_TRUE(unitShown(IDC_LOW_CUTOFF_UNIT));
    EXPECT_FALSE(unitShown(IDC_HIGH_CUTOFF_UNIT));
    std::filesystem::create_directories(ScreenshotPath(""));
    EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(),
                                     QString::fromStdString(ScreenshotPath(english ? "view_material_en.png"
                                                                                   : "view_material.png"))));

    // The pipe screen's row and the segment screen's list.
    QString row, listed;
    f.feeder.Key(WM_KEY_2);
    // Runs while the pipe screen is open. An ASSERT in here leaves only the lambda, not the test;
    // `row` then stays empty and the comparison after Run() fails.
    f.feeder.Do([&] {
        auto* pipes = dynamic_cast<CPipeSettingsDlg*>(TestUi().ActiveDialog());
        ASSERT_NE(pipes, nullptr);
        row = pipes->Item<QTreeWidget>(IDC_PIPE_LIST)->topLevelItem(0)->text(1);
    });
    f.feeder.Keys({WM_KEY_DOWN, WM_KEY_2});  // select the segment, edit it
    f.feeder.Do([&] {
        auto* segment = dynamic_cast<CEnterPipeSegmentDlg*>(TestUi().ActiveDialog());
        ASSERT_NE(segment, nullptr);
        // Reads the current entry and not a fixed row, so this also checks that the list opens on
        // the segment's own material.
        listed = segment->Item<QListWidget>(IDC_SEGMENT_MATERIALS)->currentItem()->text();
    });
    // One ESC for the segment screen, one for the pipe screen below it. The texts were copied out
    // before, as the dialogs are closed by the time Run() returns.
    f.feeder.Keys({WM_KEY_ESC, WM_KEY_ESC});
    f.Run();
    EXPECT_EQ(row, castIron);
    EXPECT_EQ(listed, castIron);

    // A name the crew typed is theirs in either language.
    StoreMaterialName(f.db->Materials()[4], "Old town iron");
    f.screens->UpdateView(NEW_PIPE_DATA);
    EXPECT_EQ(f.view->GetDlgItemText(IDC_MATERIAL), "Old town iron");
    f.view->HideView();
}

// Every message the catalogue holds, its place holders filled, wrapped in the
// message box's text.
TEST_P(LanguageLayout, EveryMessageFitsTheMessageBox)
{
    CErrorDialog box{TestUi()};
    auto* text = box.Item<QLabel>(IDC_ERROR_TEXT);
    ASSERT_TRUE(text);
    const StringTable& table = TestStrings();
    int measured = 0;
    for (std::uint32_t id : table.Ids()) {
        // The table also holds other texts, so messages are picked by their ids. Both ends count:
        // 62200 is measured, 62201 is not.
        const bool message = (id >= 62112 && id <= 62200) || (id >= 63181 && id <= 63291) || (id >= 64213 && id <= 64215);
        if (!message)
            continue;
        // Place holders are filled with long values, a five-digit number and a full file name, so
        // that the measured text is near the longest a crew sees. The "%0.0f" form is replaced
        // separately.
        QString filled = QString::fromStdString(FillPlaceholder(FillPlaceholder(table.Get(id), 99999), std::string("LEAK0001.kcd")));
        filled.replace("%0.0f", "1000");
        const QSize needed = text_size(text->font(), filled, text->width(), true);
        EXPECT_LE(needed.width(), text->width()) << id << " " << filled.toStdString();
        EXPECT_LE(needed.height(), text->height()) << id << " " << filled.toStdString();
        ++measured;
    }
    // Without this the test would pass with nothing measured, for instance if the ids moved out of
    // the ranges above.
    EXPECT_GT(measured, 0);
}

// The generator puts the language at the end of the test's name, as in
// BothLanguages/LanguageLayout.EveryMessageFitsTheMessageBox/English.
INSTANTIATE_TEST_SUITE_P(BothLanguages, LanguageLayout, ::testing::Values(Language::Chinese, Language::English),
                         [](const auto& info) { return language_name(info.param).toStdString(); });

// The English screens a crew meets first, as pictures: the main menu, the
// settings menu, a message and the correlation view.
TEST(LanguageScreenshots, EnglishMainMenuSettingsMessageAndView)
{
    LanguageScope english(Language::English);
    AppRig rig("language_shots");
    RecordingScreens opened;
    CPipeMaterialsDB materials{platform::FlashFolder(rig.folder)};
    CVEX2Dlg::Options options;
    options.startUp = false;
    {
        // Each screen has a block of its own, so that it is destroyed before the next one is shown
        // on the same surface.
        CVEX2Dlg menu(TestUi(), *rig.app, opened, materials, options);
        KeyFeeder feeder;
        // DoModal() returns only when the dialog has closed, so the picture and the closing are
        // queued beforehand and the feeder is started first. Done() then confirms that the steps
        // were carried out.
        feeder.Do([&] {
            EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath("main_menu_en.png"))));
            menu.EndDialog(IDOK);
        });
        feeder.Start();
        menu.DoModal();
        EXPECT_TRUE(feeder.Done());
    }
    {
        // The app is given the language as well, before the menu is built, because the label of
        // option 6 names it in brackets.
        rig.app->SetLanguage(Language::English);
        CSettingsMenu menu(TestUi(), *rig.app, opened);
        KeyFeeder feeder;
        feeder.Do([&] {
            EXPECT_EQ(menu.Option(6)->Label(), "Language (English)");
            EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath("settings_menu_en.png"))));
        });
        // Queued after the picture, so the menu is still open when that is taken; Enter then
        // closes it with IDOK.
        feeder.Key(WM_KEY_ENTER);
        feeder.Start();
        EXPECT_EQ(menu.DoModal(), IDOK);
    }
    {
        CErrorDialog box{TestUi()};
        box.SetErrorMessage(Str(TestStrings(), 63277), false);
        KeyFeeder feeder;
        feeder.Do([&] {
            EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath("message_en.png"))));
        });
        feeder.Key(WM_KEY_ENTER);
        feeder.Start();
        EXPECT_EQ(box.DoModal(), IDOK);
    }
    {
        ViewFixture f("language_shots_view");
        f.OpenView();
        // No modal loop runs here, so the pending layout and paint events are handled before the
        // picture is taken.
        QCoreApplication::processEvents();
        EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath("correlation_view_en.png"))));
        f.view->HideView();
    }
}

}  // namespace
}  // namespace vex2::ui::test
