/*
 * Runs the pipe velocity calculation with scripted keys and checks what reaches the pipe segment,
 * the materials table and the user. A test queues its keys with Script() and then calls Run(),
 * which starts the key feeder and enters the calculation. The feeder delivers the steps from the
 * event loop while that call is still waiting on the screen. Steps and snapshot callbacks write
 * their findings into the rig, and the test reads them after the call has returned. Script() only
 * queues, so copies of the document or the materials taken between Script() and Run() still show
 * the state before the calculation.
 */
#include "screens/pipes/velocity_calc_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "files/document_record.h"
#include "pipes/filters.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/pipes_messages.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// A one-segment pipe (material 1, 100 m, 100 mm, 1500 m/s) and the factory
// materials database, driven by a small key script:
//   "1".."6", "Up", "Down", "Enter", "Esc"   key messages
//   "=TEXT"                                   the keypad text becomes TEXT (typed)
//   "!"                                       a message is in front: note it, close it with Enter
//   "@"                                       note the screen in front (for checks between keys)
struct VelocityRig {
    // Declared first so that it is destroyed last: its destructor deletes the folder that `db` was
    // opened on. The folder name is built from "velocity" and the process id, and a new rig
    // empties it, so only one rig may be alive at a time in a process.
    AppRig rig{"velocity"};
    std::unique_ptr<CPipeMaterialsDB> db;
    std::unique_ptr<DocumentRecord> document = std::make_unique<DocumentRecord>();
    KeyFeeder feeder;
    std::vector<QString> shown;               // message texts, in order
    // After Run() compare these with null only; the screen they point to need not exist any more.
    std::vector<CVelocityCalcPage*> seen;     // "@" snapshots: the page in front, or null
    // Called for "@" only when the velocity screen is in front. With another screen or none, a
    // null goes into `seen` and this is skipped, so flags set here should start at the value that
    // fails the test.
    std::function<void(CVelocityCalcPage&)> onSnapshot;
    bool leftOpen = false;

    // Copies the factory files into the rig's empty folder before the database is opened there, so
    // a test can change its materials without touching the source tree. Only segment 0 is filled
    // in.
    VelocityRig()
    {
        for (const auto& f : std::filesystem::directory_iterator(VEX2_SOURCE_DIR "/resources/factory"))
            std::filesystem::copy_file(f.path(), rig.folder / f.path().filename());
        db = std::make_unique<CPipeMaterialsDB>(platform::FlashFolder(rig.folder));
        EXPECT_TRUE(db->InitialiseAtStartUp());
        PipeSegment& s = document->Pipe[0];
        s.nMaterialIndex = 1;
        s.flLength = 100;
        s.flDiameter = 100;
        s.flVelocity = 1500;
        s.bInUse = 1;
        document->m_nSensorType = 1;
    }

    // Null when no dialog is in front or when it is another kind, such as a message over the
    // velocity screen.
    static CVelocityCalcPage* Page() { return dynamic_cast<CVelocityCalcPage*>(TestUi().ActiveDialog()); }

    // Turns tokens into queued steps; nothing is delivered before the feeder starts. A token that
    // is neither special nor in the key table fails the test and ends the queuing there, so a new
    // key has to be added to the table first.
    void Script(const std::vector<std::string>& tokens)
    {
        const std::map<std::string, std::uint32_t> keys = {
            {"1", WM_KEY_1}, {"2", WM_KEY_2}, {"3", WM_KEY_3}, {"4", WM_KEY_4}, {"5", WM_KEY_5},
            {"6", WM_KEY_6}, {"Up", WM_KEY_UP}, {"Down", WM_KEY_DOWN}, {"Enter", WM_KEY_ENTER}, {"Esc", WM_KEY_ESC}};
        for (const std::string& t : tokens) {
            // Two separate steps, because the text has to be read before Enter closes the message.
            // If no message is in front, a placeholder is noted, so the later comparison of texts
            // fails instead of the step dereferencing null.
            if (t == "!") {
                feeder.Do([this] {
                    auto* e = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog());
                    shown.push_back(e ? e->Message() : QStringLiteral("<no message in front>"));
                });
                feeder.Key(WM_KEY_ENTER);
            } else if (t == "@") {
                feeder.Do([this] {
                    seen.push_back(Page());
                    if (seen.back() && onSnapshot)
                        onSnapshot(*seen.back());
                });
            } else if (t.starts_with("=")) {
                // "=20" types "20"; a bare "=" types an empty text, which one of the cases below
                // uses for an entry it then abandons.
                feeder.Type(t.substr(1));
            } else {
                ASSERT_TRUE(keys.count(t)) << t;
                feeder.Key(keys.at(t));
            }
        }
        // A script that should have closed the screen but did not: close it, and say so.
        feeder.Do([this] {
            // Closes whatever is stacked in front, topmost first. If a dialog is still in front
            // after EndDialog(), the loop gives up, since it would otherwise spin on that dialog
            // for ever.
            for (CVexDialog* d = TestUi().ActiveDialog(); d; d = TestUi().ActiveDialog()) {
                leftOpen = true;
                d->EndDialog(IDCANCEL);
                if (d == TestUi().ActiveDialog())
                    break;
            }
        });
    }

    // The feeder has to start first: the calculation holds this call while its screen is open, so
    // the keys can only arrive through the event loop running inside it. The result is true when
    // the calculation was accepted and false when it was refused or cancelled. `withDatabase`
    // false passes null whatever `database` says.
    bool Run(float timeDelay, bool imperial = false, bool milliseconds = false, CPipeMaterialsDB* database = nullptr,
             bool withDatabase = true)
    {
        feeder.Start();
        return RunVelocityCalculation(TestUi(), withDatabase ? (database ? database : db.get()) : nullptr, *document, timeDelay,
                                      imperial, milliseconds, 6, nullptr);
    }
};

// Each case gets its own rig, so no document or material carries over. With a leak d metres from A
// between the sensors the velocity is |L - 2d| / |t|, otherwise it is L / |t|: 100 m at -0.1 s
// gives 1000 m/s, the sign being dropped.
TEST(VelocityCalcScreen, KeyDrivenCalculationsReachTheSegment)
{
    struct Case {
        const char* why;
        float timeDelay;
        std::vector<std::string> keys;
        std::vector<std::uint32_t> messages;
        float velocity;  // m/s in the segment
        float length = 100.0f;
    };
    // A script that answers "3" and types a distance takes the leak formula, the others plain L /
    // t. In the last case the distance of 20 m would give 60 / 0.1 = 600, so 1000 shows that the
    // later 'no' discarded it.
    const Case cases[] = {
        {"leak 20 m from A between the sensors: |100 - 40| / 0.05",
         0.05f, {"Enter", "2", "3", "=20", "Enter", "Enter"}, {}, 1200.0f},
        {"leak outside the sensors, negative delay: one Enter in NO_EDIT computes and accepts",
         -0.1f, {"Enter", "2", "2", "Esc", "@", "Enter"}, {}, 1000.0f},
        {"leak 45 m from A, near the middle: warned, then |100 - 90| / 0.05",
         0.05f, {"Enter", "2", "3", "=45", "Enter", "!", "Enter"}, {pipe_msg::E_LEAK_TOO_CLOSE_TO_CENTRE}, 200.0f},
        {"a length under 0.1 m is refused and edited again",
         0.05f, {"1", "=0.05", "Enter", "!", "=100", "Enter", "2", "2", "Esc", "Enter"}, {pipe_msg::E_INVALID_LENGTH_METRIC},
         2000.0f},
        {"after the result, a changed length recomputes it; an abandoned entry keeps the accepted length",
         0.1f, {"Enter", "2", "2", "Enter", "Esc", "1", "=200", "Enter", "1", "=", "Esc", "Enter"}, {}, 2000.0f, 200.0f},
        {"choosing 'no' after 'yes' with a distance gives back L / t",
         0.1f, {"Enter", "2", "3", "=20", "Enter", "2", "Esc", "Enter"}, {}, 1000.0f},
    };
    for (const Case& c : cases) {
        VelocityRig r;
        // Starts as true so that a snapshot that never reached the velocity screen fails the check
        // below as well.
        bool panel3BeforeLastEnter = true;
        r.onSnapshot = [&](CVelocityCalcPage& p) { panel3BeforeLastEnter = p.Panel3Shown(); };
        r.Script(c.keys);
        const bool changed = r.Run(c.timeDelay);
        EXPECT_FALSE(r.leftOpen) << c.why;
        EXPECT_TRUE(changed) << c.why;
        std::vector<QString> expected;
        for (auto id : c.messages)
            expected.push_back(MessageText(TestStrings(), id));
        EXPECT_EQ(r.shown, expected) << c.why;
        const PipeSegment& s = r.document->Pipe[0];
        EXPECT_FLOAT_EQ(s.flVelocity, c.velocity) << c.why;
        EXPECT_EQ(s.nMaterialIndex, 1) << c.why;
        EXPECT_FLOAT_EQ(s.flLength, c.length) << c.why;
        EXPECT_FLOAT_EQ(s.flDiameter, 100.0f) << c.why;
        EXPECT_EQ(r.document->Pipe[1].bInUse, 0) << c.why;
        // Only scripts containing "@" have a snapshot to judge.
        if (!r.seen.empty()) {
            EXPECT_FALSE(panel3BeforeLastEnter) << c.why << ": the velocity is computed by the accepting Enter";
        }
    }
}


// 120 m cannot lie on a 100 m pipe. After the message the distance field must still be in edit, so
// it takes two Esc to leave: one for the field, one for the screen. The segment must then be
// unchanged byte for byte.
TEST(VelocityCalcScreen, ADistanceBeyondThePipeIsRefusedAndTheScreenStays)
{
    VelocityRig r;
    bool stillEditing = false;
    r.onSnapshot = [&](CVelocityCalcPage& p) {
        stillEditing = p.EditState() == EDIT_VEL_CALC_LEAK && !p.Panel3Shown() &&
                       p.GetDlgItem(IDC_VC_DISTANCE)->isEnabled();
    };
    r.Script({"Enter", "2", "3", "=120", "Enter", "!", "@", "Esc", "Esc"});
    const PipeSegment before = r.document->Pipe[0];
    EXPECT_FALSE(r.Run(0.05f));
    EXPECT_FALSE(r.leftOpen);
    // Stops the test here if the snapshot is missing, since the next check indexes the list.
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_NE(r.seen[0], nullptr) << "the screen stays after 63278";
    EXPECT_TRUE(stillEditing) << "back in the distance field";
    const QString refused = MessageText(TestStrings(), pipe_msg::E_INVALID_DIST_BETWEEN_LEAK_AND_A);
    EXPECT_EQ(r.shown, std::vector<QString>{refused});
    EXPECT_EQ(std::memcmp(&before, &r.document->Pipe[0], sizeof before), 0);
}

// These checks come before the screen, so the script consists of a single message to close. The
// limit on the delay applies to its magnitude: -0.0099 s is refused just like 0.005 s.
TEST(VelocityCalcScreen, RefusedBeforeTheScreenOpens)
{
    struct Case {
        const char* why;
        float timeDelay;
        int segments;
        bool database;
        std::uint32_t message;
    };
    const Case cases[] = {
        {"delay under 0.01 s", 0.005f, 1, true, pipe_msg::E_INVALID_TIME_DELAY},
        {"negative delay under 0.01 s in magnitude", -0.0099f, 1, true, pipe_msg::E_INVALID_TIME_DELAY},
        {"two segments", 0.05f, 2, true, pipe_msg::E_NOT_ONE_SEGMENT},
        {"no segment", 0.05f, 0, true, pipe_msg::E_NOT_ONE_SEGMENT},
        {"no materials database", 0.05f, 1, false, pipe_msg::E_DATABASE_MISSING},
    };
    for (const Case& c : cases) {
        VelocityRig r;
        // Every slot gets the same valid segment and only the in-use flags differ, so the number
        // of segments is the sole reason for a refusal. With 0 segments slot 0 is switched off
        // too.
        for (int i = 0; i < MAX_PIPE_SEGMENTS; ++i) {
            r.document->Pipe[i] = r.document->Pipe[0];
            r.document->Pipe[i].bInUse = i < c.segments ? 1 : 0;
        }
        DocumentRecord before;
        // Copied as raw bytes, padding included, because the comparison at the end is a memcmp
        // over the whole record.
        std::memcpy(&before, r.document.get(), sizeof before);
        platform::SetTraceCapture(400);
        r.Script({"!"});
        EXPECT_FALSE(r.Run(c.timeDelay, false, false, nullptr, c.database)) << c.why;
        const auto lines = platform::CapturedTraceLines();
        platform::SetTraceCapture(0);
        EXPECT_FALSE(r.leftOpen) << c.why << ": no screen opens";
        EXPECT_EQ(r.shown, std::vector<QString>{MessageText(TestStrings(), c.message)}) << c.why;
        // The storing test below expects this same trace line when the screen does open, so its
        // absence here shows that the refusal came earlier.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "CVEX2App OnVelocityCalculation - Display the wizard"), 0)
            << c.why;
        EXPECT_EQ(std::memcmp(&before, r.document.get(), sizeof before), 0) << c.why;
    }
}

// Stores a measured velocity as a new diameter entry of material 2 and follows it into the table,
// the segment and the filter, while the other materials and the file on flash must stay as they
// were.
TEST(VelocityCalcScreen, StoredVelocityGoesIntoTheChosenMaterialInMemoryOnly)
{
    VelocityRig r;
    // A reference into the live table, so the checks after the run see the stored entry. The
    // entries are cleared first, which leaves exactly three known ones, in rising order of
    // diameter.
    MaterialRecord& m = r.db->Materials()[2];
    std::fill(std::begin(m.flDiameter), std::end(m.flDiameter), 0.0f);
    std::fill(std::begin(m.flVelocity), std::end(m.flVelocity), 0.0f);
    const float diameters[] = {100, 150, 200}, velocities[] = {1200, 1100, 1000};
    std::copy(std::begin(diameters), std::end(diameters), m.flDiameter);
    std::copy(std::begin(velocities), std::end(velocities), m.flVelocity);
    MaterialTable others;
    std::memcpy(others, r.db->Materials(), sizeof others);
    const auto file = r.rig.folder / CPipeMaterialsDB::DATABASE_FILE;
    const auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string onFlash = read();

    // Down before the list is shown must not change the material; a diameter
    // under 1 mm is refused while storing; then 125 mm into material 2.
    bool allShown = false, listUsable = false;
    r.onSnapshot = [&](CVelocityCalcPage& p) {
        allShown = p.GetDlgItem(IDC_VC_LENGTH)->isVisible() && p.GetDlgItem(IDC_VC_YES)->isVisible() &&
                   p.GetDlgItem(IDC_VC_DISTANCE)->isVisible() && p.GetDlgItem(IDC_VC_VELOCITY)->isVisible() &&
                   p.GetDlgItem(IDC_VC_MATERIALS)->isVisible() && !p.GetDlgItem(IDC_VC_KEY_MATERIAL)->isVisible();
        listUsable = p.GetDlgItem(IDC_VC_MATERIALS)->isEnabled() && p.GetDlgItem(IDC_VC_KEY_DIAMETER)->isEnabled() &&
                     p.Item<QCheckBox>(IDC_VC_STORE)->isChecked();
        std::filesystem::create_directories(ScreenshotPath(""));
        p.grab().save(QString::fromStdString(ScreenshotPath("velocity_calc_page.png")));
    };
    // The first four keys after "Down" compute 100 / 0.1 = 1000 m/s, "4" turns storing on and "5"
    // edits the diameter. The later "Down" moves from material 1 to 2; had the first one counted
    // too, the selection would not end on 2.
    r.Script({"Down", "Enter", "2", "2", "Enter", "4", "@", "5", "=0.5", "Enter", "!", "=125", "Enter", "Down", "Enter"});
    platform::SetTraceCapture(2000);
    EXPECT_TRUE(r.Run(0.1f));
    const auto lines = platform::CapturedTraceLines();
    platform::SetTraceCapture(0);
    const std::vector<std::string> inOrder = {
        "CVEX2App OnVelocityCalculation - Start",
        "CVEX2App OnVelocityCalculation - Time delay OK",
        "CVEX2App OnVelocityCalculation - Before creating TempDB",
        "CVEX2App OnVelocityCalculation - Populate TempDB",
        "Call: velocityCalcDlg.SetPipeDiameter",
        "CVelocityCalcPage::SetPipeDiameter start",
        "CVEX2App OnVelocityCalculation - Set the time delay",
        "CVEX2App OnVelocityCalculation - Display the wizard",
        "CVelocityCalcPage - ShowPanel2",
        "CVelocityCalcPage OnTI - m_flPipeDiameter 125",
        "CVelocityCalcPage OnTI - m_flPipeDiameter 125.00",
        "CVelocityCalcPage OnOK - NO_EDIT",
        "CVEX2App OnVelocityCalculation - Update the main database",
    };
    auto at = lines.begin();
    // Other lines may come between the expected ones, but the order must hold, as each search
    // starts from the previous match. Lines are compared whole, so "125" does not match "125.00".
    // After a miss the loop stops, because every further search would start at the end and fail
    // too.
    for (const std::string& line : inOrder) {
        at = std::find(at, lines.end(), line);
        EXPECT_NE(at, lines.end()) << "missing or out of order: " << line;
        if (at == lines.end())
            break;
    }
    EXPECT_TRUE(allShown) << "all three panels are shown once the velocity is computed";
    EXPECT_TRUE(listUsable) << "key 4 makes the diameter and the material list usable";
    EXPECT_FALSE(r.leftOpen);
    EXPECT_EQ(r.shown, std::vector<QString>{MessageText(TestStrings(), pipe_msg::E_INVALID_DIAMETER_METRIC)});

    // 125 mm belongs between 100 and 150, so the entries for 150 and 200 move up one place
    // together with their velocities. The fifth diameter must still be 0, showing that exactly one
    // entry was added.
    const float wantDiameters[] = {100, 125, 150, 200}, wantVelocities[] = {1200, 1000, 1100, 1000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(m.flDiameter[i], wantDiameters[i]) << i;
        EXPECT_FLOAT_EQ(m.flVelocity[i], wantVelocities[i]) << i;
    }
    EXPECT_EQ(m.flDiameter[4], 0.0f);
    for (int k = 0; k < MAX_MATERIALS; ++k) {
        if (k != 2) {
            EXPECT_EQ(std::memcmp(&others[k], &r.db->Materials()[k], sizeof others[k]), 0) << "material " << k;
        }
    }
    EXPECT_EQ(read(), onFlash) << "stored in memory only";

    const PipeSegment& s = r.document->Pipe[0];
    EXPECT_EQ(s.nMaterialIndex, 2);
    EXPECT_FLOAT_EQ(s.flDiameter, 125.0f);
    EXPECT_FLOAT_EQ(s.flVelocity, 1000.0f);
    // Applying the default filter to a copy of the resulting filters must change nothing. It has
    // to be done after the run, when the segment and the materials already hold the new values.
    FilterInfo expected = r.document->Filters;
    ApplyDefaultFilter(*r.db, FilterTarget{&expected, std::span<const PipeSegment>(r.document->Pipe), 1});
    EXPECT_EQ(std::memcmp(&expected, &r.document->Filters, sizeof expected), 0)
        << "the filter is the default of the new pipe";
}

// Leaves at the latest point, with a result of 1000 m/s computed and storing switched on. Anything
// written to the document or the materials before the accepting Enter would show up in the byte
// comparisons.
TEST(VelocityCalcScreen, CancelChangesNothing)
{
    VelocityRig r;
    // The result is on screen and storing chosen before Esc leaves.
    r.Script({"Enter", "2", "2", "Enter", "4", "Esc", "Esc"});
    DocumentRecord before;
    std::memcpy(&before, r.document.get(), sizeof before);
    MaterialTable materials;
    std::memcpy(materials, r.db->Materials(), sizeof materials);
    EXPECT_FALSE(r.Run(0.1f));
    EXPECT_FALSE(r.leftOpen);
    EXPECT_TRUE(r.shown.empty());
    EXPECT_EQ(std::memcmp(&before, r.document.get(), sizeof before), 0);
    EXPECT_EQ(std::memcmp(materials, r.db->Materials(), sizeof materials), 0);
}

// The delay is passed in seconds in every case; the milliseconds setting only changes how the
// velocity is shown. 10 ft typed on the 100 ft pipe gives 80 / 0.05 = 1600 ft/s, shown as 1.60 per
// millisecond and stored as 1600 x 0.3048 = 487.68 m/s.
TEST(VelocityCalcScreen, UnitsFollowTheSettings)
{
    struct Case {
        const char* why;
        bool imperial, milliseconds;
        const char* distance;  // typed, in the length's unit
        QString length, lengthUnit, diameter, diameterUnit, velocity, velocityUnit;
        float velocityMetresPerSecond;
    };
    // A 30.48 m (100 ft), 101.6 mm (4 in) pipe, t = 0.05 s.
    const Case cases[] = {
        {"metric, seconds: (30.48 - 2 x 5) / 0.05", false, false, "5", "30.48", "米", "101.60", "毫米", "410", "米/秒",
         409.6f},
        {"metric, milliseconds", false, true, "5", "30.48", "米", "101.60", "毫米", "0.41", "米/毫秒", 409.6f},
        {"imperial, seconds: (100 - 2 x 10) ft / 0.05 s", true, false, "10", "100.00", "英尺", "4.00", "英寸", "1600",
         "英尺/秒", 487.68f},
        {"imperial, milliseconds", true, true, "10", "100.00", "英尺", "4.00", "英寸", "1.60", "英尺/毫秒", 487.68f},
    };
    for (const Case& c : cases) {
        VelocityRig r;
        r.document->Pipe[0].flLength = 30.48f;
        r.document->Pipe[0].flDiameter = 101.6f;
        QStringList start, result;
        r.onSnapshot = [&](CVelocityCalcPage& p) {
            // The first "@" finds `start` empty and fills it; the second goes to `result`. The
            // velocity is checked only in `result`, because nothing has been computed at the first
            // one.
            QStringList& into = start.isEmpty() ? start : result;
            into = {p.GetDlgItemText(IDC_VC_LENGTH),        p.GetDlgItemText(IDC_VC_LENGTH_UNIT),
                    p.GetDlgItemText(IDC_VC_DIAMETER),      p.GetDlgItemText(IDC_VC_DIAMETER_UNIT),
                    p.GetDlgItemText(IDC_VC_DISTANCE_UNIT), p.GetDlgItemText(IDC_VC_VELOCITY),
                    p.GetDlgItemText(IDC_VC_VELOCITY_UNIT)};
        };
        r.Script({"@", "Enter", "2", "3", std::string("=") + c.distance, "Enter", "@", "Enter"});
        EXPECT_TRUE(r.Run(0.05f, c.imperial, c.milliseconds)) << c.why;
        EXPECT_FALSE(r.leftOpen) << c.why;
        EXPECT_TRUE(r.shown.empty()) << c.why;
        // A missed snapshot leaves its list empty, so the sizes are asserted before indexing.
        ASSERT_EQ(start.size(), 7) << c.why;
        ASSERT_EQ(result.size(), 7) << c.why;
        EXPECT_EQ(start[0], c.length) << c.why;
        EXPECT_EQ(start[1], c.lengthUnit) << c.why;
        EXPECT_EQ(start[2], c.diameter) << c.why;
        EXPECT_EQ(start[3], c.diameterUnit) << c.why;
        EXPECT_EQ(start[4], c.lengthUnit) << c.why << ": the distance is in the length's unit";
        EXPECT_EQ(result[5], c.velocity) << c.why;
        EXPECT_EQ(result[6], c.velocityUnit) << c.why;
        const PipeSegment& s = r.document->Pipe[0];
        EXPECT_NEAR(s.flLength, 30.48f, 0.001f) << c.why << ": feet go back to metres";
        EXPECT_NEAR(s.flDiameter, 101.6f, 0.01f) << c.why;
        // The segment gets the unrounded velocity: the metric screen shows 410, which would be 0.4
        // away from 409.6 and outside this tolerance.
        EXPECT_NEAR(s.flVelocity, c.velocityMetresPerSecond, 0.05f) << c.why;
    }
}

// Index -1 means that no material is chosen. Storing needs one, so both the diameter's Enter and
// the accepting Enter are refused, yet the screen stays open and keeps the typed 150 mm. "Down"
// goes from -1 to material 0, and the next Enter is accepted.
TEST(VelocityCalcScreen, NoMaterialWhenStoringIsRefusedUntilOneIsChosen)
{
    VelocityRig r;
    r.document->Pipe[0].nMaterialIndex = -1;
    // 62135 on the diameter's Enter and again on accepting; Down then picks material 0.
    r.Script({"Enter", "2", "2", "Enter", "4", "5", "=150", "Enter", "!", "Enter", "!", "Down", "Enter"});
    EXPECT_TRUE(r.Run(0.1f));
    EXPECT_FALSE(r.leftOpen);
    const QString refused = MessageText(TestStrings(), pipe_msg::E_MATERIAL_NOT_CHOSEN);
    EXPECT_EQ(r.shown, (std::vector<QString>{refused, refused}));
    const PipeSegment& s = r.document->Pipe[0];
    EXPECT_EQ(s.nMaterialIndex, 0);
    EXPECT_FLOAT_EQ(s.flDiameter, 150.0f) << "the diameter typed before the refusal is kept";
    const MaterialRecord& m = r.db->Materials()[0];
    // The place of the new entry depends on what material 0 already holds, so it is looked up by
    // diameter; the velocity sits at the same index in the parallel array.
    const auto at = std::find(std::begin(m.flDiameter), std::end(m.flDiameter), 150.0f);
    ASSERT_NE(at, std::end(m.flDiameter));
    EXPECT_FLOAT_EQ(m.flVelocity[at - std::begin(m.flDiameter)], 1000.0f);
}

// Run() cannot reach this state, because the calculation refuses a delay under 0.01 s before it
// opens the screen. The page is therefore set up and run directly, with the feeder started before
// DoModal() blocks. The Enter that would compute 100 / 0 must show the message and end the screen
// with IDCANCEL.
TEST(VelocityCalcScreen, ZeroTimeDelayOnTheScreenEndsItWithCancel)
{
    VelocityRig r;
    CVelocityCalcPage page{TestUi()};
    page.SetPipeLength(100);
    page.SetPipeDiameter(100);
    page.SetTimeDelay(0.0f);
    r.Script({"Enter", "2", "2", "Esc", "Enter", "!"});
    r.feeder.Start();
    EXPECT_EQ(page.DoModal(), IDCANCEL);
    EXPECT_EQ(r.shown, std::vector<QString>{MessageText(TestStrings(), pipe_msg::E_INVALID_TIME_DELAY)});
}

}  // namespace
}  // namespace vex2::ui::test
