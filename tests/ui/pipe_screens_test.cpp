/*
 * Drives the correlation setup and pipe settings screens with scripted keys and checks what
 * reaches the document, the main view and the trace. A test first fills the feeder with keys and
 * with Do steps that look at the dialog in front, then starts it and opens the screen, so the
 * script plays while the screen is up. Values seen in a Do step are kept in locals and checked
 * once the screen has closed.
 */
#include "screens/pipes/correlation_setup_dlg.h"

#include <gtest/gtest.h>

#include "app/run_control.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/pipe_model.h"
#include "screens/pipes/pipe_settings_dlg.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "screens/run/korvin_view.h"
#include "screens/run/korvin_app_screens.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// The setup screen as the main menu's key 3 opens it: the view stays put away.
struct SetupRig : ViewFixture {
    SetupRig() : ViewFixture("setup") {}
    DocumentRecord& Document() { return rig.app->Session()->Document(); }

};

TEST(CorrelationSetupScreen, RangeAndSensorTypeChosenByKeys)
{
    struct Case {
        std::vector<std::uint32_t> keys;
        std::int32_t depth;
        std::int32_t sensorType;
        const char* why;
    };
    // Depth starts at 1 and type at 0 in each case, so key 6 has to raise the depth to 2 and key 4
    // has to lower it to 0, while the middle case stays at 1.
    const Case cases[] = {
        {{WM_KEY_6, WM_KEY_8}, 2, SENSOR_TYPE_HYDROPHONE, "long range, hydrophones"},
        {{WM_KEY_5, WM_KEY_8, WM_KEY_7}, 1, SENSOR_TYPE_ACCELEROMETER, "the last sensor key counts"},
        {{WM_KEY_ESC, WM_KEY_3, WM_KEY_4}, 0, SENSOR_TYPE_ACCELEROMETER, "Esc and 3 do nothing; type 0 means accelerometer"},
    };
    for (const Case& c : cases) {
        SetupRig r;
        std::int32_t depth = 1, type = 0;
        for (auto k : c.keys)
            r.feeder.Key(k);
        r.feeder.Key(WM_KEY_ENTER);
        r.feeder.Start();
        ASSERT_TRUE(r.screens->OpenCorrelationSetup(depth, type)) << c.why;
        EXPECT_EQ(depth, c.depth) << c.why;
        EXPECT_EQ(type, c.sensorType) << c.why;
    }
}

TEST(CorrelationSetupScreen, SensorTypeIsWrittenAtOnceAndRangeIsLockedByAPipe)
{
    SetupRig r;
    // One segment in use is enough to lock the range; 100 m at 1000 m/s gives a delay of 0.1 s.
    r.Document().Pipe[0].bInUse = 1;
    r.Document().Pipe[0].flLength = 100;
    r.Document().Pipe[0].flVelocity = 1000;
    bool rangeEnabled = true;
    std::int32_t typeBeforeEnter = 0;
    r.feeder.Key(WM_KEY_8);
    // Runs after key 8 and before Enter, so a hydrophone type seen here cannot have been written
    // by closing the dialog.
    r.feeder.Do([&] {
        auto* d = dynamic_cast<CCorrelationSetupDlg*>(TestUi().ActiveDialog());
        ASSERT_NE(d, nullptr);
        rangeEnabled = d->GetDlgItem(IDC_SETUP_RANGE_LONG)->isEnabled();
        typeBeforeEnter = r.Document().m_nSensorType;
    });
    r.feeder.Key(WM_KEY_ENTER);
    r.feeder.Start();
    std::int32_t depth = 0, type = 0;
    ASSERT_TRUE(r.screens->OpenCorrelationSetup(depth, type));
    EXPECT_FALSE(rangeEnabled) << "the range follows the pipe";
    EXPECT_EQ(typeBeforeEnter, SENSOR_TYPE_HYDROPHONE) << "key 8 writes the document at once";
}

// The view with a materials database built from the factory files.
struct PipeRig : ViewFixture {
    PipeRig() : ViewFixture("pipes")
    {
        // The factory files must be in the rig's folder before the database starts up, and the
        // view opens last so that the materials are ready for it.
        for (const auto& f : std::filesystem::directory_iterator(VEX2_SOURCE_DIR "/resources/factory"))
            std::filesystem::copy_file(f.path(), rig.folder / f.path().filename());
        EXPECT_TRUE(db->InitialiseAtStartUp());
        OpenView();
    }
    DocumentRecord& Document() { return rig.app->Session()->Document(); }
    void Type(const std::string& text) { feeder.Type(text); }
    // Null when the front dialog is of another type or there is none; some scripts use that as a
    // check in itself.
    template <class T> T* Front() { return dynamic_cast<T*>(TestUi().ActiveDialog()); }
};

TEST(PipeSettingsScreens, ASegmentEnteredByKeysReachesTheDocumentAndTheView)
{
    PipeRig r;
    QString velocityAfterDiameter;
    QString shownError;
    r.feeder.Keys({WM_KEY_2, WM_KEY_1});  // pipe settings, add
    r.feeder.Key(WM_KEY_3);               // velocity typed first ...
    r.Type("999");
    r.feeder.Key(WM_KEY_ENTER);
    r.feeder.Key(WM_KEY_2);               // ... then replaced by the new diameter's value
    r.Type("150");
    r.feeder.Key(WM_KEY_ENTER);
    // Read while the segment dialog is still open: the typed 999 must have given way to the value
    // for 150 mm.
    r.feeder.Do([&] { velocityAfterDiameter = r.Front<CEnterPipeSegmentDlg>()->GetDlgItemText(IDC_SEGMENT_VELOCITY); });
    r.feeder.Key(WM_KEY_1);
    r.Type("0");                          // no length: refused with a warning
    r.feeder.Key(WM_KEY_ENTER);
    r.feeder.Do([&] {
        if (auto* e = r.Front<CErrorDialog>())
            shownError = e->Message();
    });
    r.feeder.Key(WM_KEY_ENTER);           // closes the warning
    // The closed warning leaves the length field ready for typing, so 250 goes in without another
    // key 1.
    r.Type("250");
    r.feeder.Keys({WM_KEY_ENTER, WM_KEY_ENTER, WM_KEY_ENTER});  // length, segment, list
    r.Run();

    EXPECT_FALSE(shownError.isEmpty()) << "a zero length is refused";
    // The same lookup, for material 4 and 150 mm, supplies the expected value, so the test does
    // not depend on the numbers in the factory files.
    const float expectedVelocity = GetVelocity(*r.db, 150.0f, 4);
    EXPECT_EQ(velocityAfterDiameter, QString::asprintf("%0.0f", expectedVelocity));
    const PipeSegment& s = r.Document().Pipe[0];
    EXPECT_EQ(s.bInUse, 1);
    EXPECT_EQ(s.nMaterialIndex, 4);
    EXPECT_FLOAT_EQ(s.flLength, 250.0f);
    EXPECT_FLOAT_EQ(s.flDiameter, 150.0f);
    EXPECT_FLOAT_EQ(s.flVelocity, expectedVelocity);
    EXPECT_EQ(r.Document().Pipe[1].bInUse, 0);
    // The range is worked out again from the stored pipe, so the test fails if the segment is
    // saved without its range being updated.
    EXPECT_EQ(r.Document().m_nDetectionRange,
              DetectionRangeForPipe(GetTotalPipeDelay(std::span<const PipeSegment>(r.Document().Pipe)), 0));
    EXPECT_EQ(r.view->PipeImage().pixelColor(10, 5), MaterialColour(4)) << "the view draws the new pipe";
    EXPECT_FALSE(r.view->GetDlgItemText(IDC_MATERIAL).isEmpty());
}

// The lines field fault reports look for, in their order, also when the
// screen is left with Esc.
TEST(PipeSettingsScreens, OpeningAndLeavingTraceTheSettingsHandedToTheScreen)
{
    PipeRig r;
    // Capture starts after the rig is built and is switched off only once the lines have been
    // copied.
    platform::SetTraceCapture(2000);
    r.feeder.Keys({WM_KEY_2, WM_KEY_ESC});
    r.Run();
    const std::vector<std::string> lines = platform::CapturedTraceLines();
    platform::SetTraceCapture(0);
    std::vector<std::string> ours;
    // Other trace lines are dropped, so only these four and their order matter.
    for (const std::string& l : lines)
        if (l.find("OnPipeSettings") != std::string::npos || l == "SetCorrelationSensorCombination")
            ours.push_back(l);
    EXPECT_EQ(ours, (std::vector<std::string>{"CVEX2App::OnPipeSettings - Start",
                                              "CVEX2App::OnPipeSettings - GetTimeSetting",
                                              "SetCorrelationSensorCombination", "CVEX2App::OnPipeSettings - End"}));
}

TEST(PipeSettingsScreens, LegendsFollowTheNumberOfSegments)
{
    PipeRig r;
    // Each slot is filled directly in the document before the screen opens, so it starts with a
    // full list.
    for (int i = 0; i < MAX_PIPE_SEGMENTS; ++i) {
        PipeSegment s{};
        s.nMaterialIndex = 1;
        s.flLength = 10;
        s.flDiameter = 100;
        s.flVelocity = 1200;
        s.bInUse = 1;
        r.Document().Pipe[i] = s;
    }
    bool addEnabledAtTen = true, onlyAddAtZero = false;
    int rowsAfterKey1 = 0;
    r.feeder.Key(WM_KEY_2);
    r.feeder.Do([&] { addEnabledAtTen = r.Front<CPipeSettingsDlg>()->GetDlgItem(IDC_PIPE_ADD)->isEnabled(); });
    r.feeder.Key(WM_KEY_1);  // ten segments: nothing opens
    // -1 means that another dialog came to the front; the untouched list must still show all its
    // rows.
    r.feeder.Do([&] { rowsAfterKey1 = r.Front<CPipeSettingsDlg>() ? r.Front<CPipeSettingsDlg>()->RowCount() : -1; });
    r.feeder.Key(WM_KEY_4);  // delete all
    r.feeder.Do([&] {
        auto* d = r.Front<CPipeSettingsDlg>();
        onlyAddAtZero = d->GetDlgItem(IDC_PIPE_ADD)->isEnabled() && !d->GetDlgItem(IDC_PIPE_EDIT)->isEnabled() &&
                        !d->GetDlgItem(IDC_PIPE_DELETE)->isEnabled() && !d->GetDlgItem(IDC_PIPE_DELETE_ALL)->isEnabled();
    });
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    EXPECT_FALSE(addEnabledAtTen);
    EXPECT_EQ(rowsAfterKey1, MAX_PIPE_SEGMENTS);
    EXPECT_TRUE(onlyAddAtZero);
    // An emptied pipe is reported as NO_PIPES_DEFINED, and both filter cutoffs must then be 0.
    EXPECT_EQ(GetPipeSegmentCount(std::span<const PipeSegment>(r.Document().Pipe)), NO_PIPES_DEFINED);
    EXPECT_EQ(r.Document().Filters.flLowCutoff, 0.0f);
    EXPECT_EQ(r.Document().Filters.flHighCutoff, 0.0f);
}

TEST(PipeSettingsScreens, ImperialNewSegmentShowsFeetAndInches)
{
    PipeRig r;
    // The units are set before the screen opens because the new segment's starting values are
    // shown in them.
    r.rig.app->SetUnits(IMPERIAL);
    QString length, diameter;
    r.feeder.Keys({WM_KEY_2, WM_KEY_1});
    r.feeder.Do([&] {
        auto* d = r.Front<CEnterPipeSegmentDlg>();
        length = d->GetDlgItemText(IDC_SEGMENT_LENGTH);
        diameter = d->GetDlgItemText(IDC_SEGMENT_DIAMETER);
    });
    // The first Esc leaves the segment dialog, the second the list.
    r.feeder.Keys({WM_KEY_ESC, WM_KEY_ESC});
    r.Run();
    EXPECT_EQ(length, "300.000");
    EXPECT_EQ(diameter, "4.000");
    EXPECT_EQ(GetPipeSegmentCount(std::span<const PipeSegment>(r.Document().Pipe)), 0) << "cancelled";
}

}  // namespace
}  // namespace vex2::ui::test
