// The materials editor by keys: a material named through the keypad's text
// entry, its diameter/velocity table built and edited, the refusals of bad
// names, diameters, velocities and full tables, the factory restore, and what
// the pipe screens see afterwards.
#include "screens/pipes/custom_pipe_dlg.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTreeWidget>
#include <cstring>
#include <map>

#include "app/settings.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/pipe_model.h"
#include "screens/pipes/pipe_settings_dlg.h"
#include "ui/error_dialog.h"
#include "ui/screen_window.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// VEX2_SOURCE_DIR must expand to a string literal, since it is joined to the rest of the path at
// compile time. The tests only copy from this folder, and what they change is the copy in the
// rig's own folder.
const std::filesystem::path FACTORY = VEX2_SOURCE_DIR "/resources/factory";

// The factory database in a fresh flash folder, and the editor driven by a
// small key script:
//   "1".."9", "0", "Up", "Down", "Enter", "Esc"   key messages
//   "=TEXT"      the keypad text becomes TEXT (as typed by multi-tap)
//   "!ID"        message ID is in front: noted, closed with Enter
//   "?ID"        question ID is in front: noted, answered with Enter
//   "#NAME"      a screenshot of the surface into NAME
//   "@"          the screen in front is handed to `onSnapshot`
struct EditorRig {
    AppRig rig{"materials"};
    RecordingPipesMessages dbMessages;
    // Declared after `rig` and `dbMessages` because it works in the folder of the one and holds a
    // pointer to the other. Members are destroyed in reverse order, so the database goes first.
    std::unique_ptr<CPipeMaterialsDB> db;
    KeyFeeder feeder;
    // IDs in the order the screens came up, with 0 standing for a step that found no CErrorDialog
    // in front. The list grows over several runs of one rig, so a test clears it before a second
    // script.
    std::vector<std::uint32_t> shown;
    std::function<void(CVexDialog*)> onSnapshot;
    // Set by the closing step that ends every complete script, when it still finds a screen to
    // close.
    bool leftOpen = false;

    EditorRig()
    {
        // The files have to be in the folder before InitialiseAtStartUp, which is given nothing
        // but that folder to start from. The same copies serve the factory restore later.
        for (const char* name : {"mlist.fd", "filters.fd", "filtrhyd.fd"})
            std::filesystem::copy_file(FACTORY / name, rig.folder / name);
        db = std::make_unique<CPipeMaterialsDB>(platform::FlashFolder(rig.folder), StringLookup{}, &dbMessages);
        EXPECT_TRUE(db->InitialiseAtStartUp());
    }
    // This body runs before the members are destroyed, so the database is torn down with its save
    // flag already cleared.
    ~EditorRig() { db->SetSaveDBFlag(false); }

    // Only queues steps; they run once the feeder is started. The steps capture their token by
    // value because the vector passed in is often a temporary that is gone by then. The function
    // must return void for ASSERT_TRUE to compile, and a failed one leaves Script alone: the test
    // goes on, without the remaining tokens and without the closing step.
    void Script(const std::vector<std::string>& tokens)
    {
        const std::map<std::string, std::uint32_t> keys = {
            {"1", WM_KEY_1}, {"2", WM_KEY_2}, {"3", WM_KEY_3}, {"4", WM_KEY_4}, {"5", WM_KEY_5},
            {"6", WM_KEY_6}, {"7", WM_KEY_7}, {"8", WM_KEY_8}, {"9", WM_KEY_9}, {"0", WM_KEY_0},
            {"Up", WM_KEY_UP}, {"Down", WM_KEY_DOWN}, {"Enter", WM_KEY_ENTER}, {"Esc", WM_KEY_ESC}};
        for (const std::string& t : tokens) {
            // The number after the mark is not compared here and appears only in the failure text.
            // A test that cares which message came up must compare `shown` with the IDs it
            // expects.
            if (t[0] == '!' || t[0] == '?') {
                feeder.Do([this, t] {
                    auto* e = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog());
                    shown.push_back(e ? e->StringId() : 0);
                    if (e) {
                        // Messages and questions are the same class; the visible Cancel button is
                        // what tells "?" from "!".
                        EXPECT_EQ(e->m_bShowCancel, t[0] == '?') << t;
                    }
                });
                // Sent whether or not an error dialog was found, so with a missing message this
                // Enter lands on the screen that is in front instead.
                feeder.Key(WM_KEY_ENTER);
            } else if (t[0] == '=') {
                feeder.Type(t.substr(1));
            } else if (t[0] == '#') {
                feeder.Do([t] {
                    EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath(t.substr(1)))));
                });
            } else if (t == "@") {
                feeder.Do([this] {
                    if (onSnapshot)
                        onSnapshot(TestUi().ActiveDialog());
                });
            } else {
                ASSERT_TRUE(keys.count(t)) << t;
                feeder.Key(keys.at(t));
            }
        }
        // A script that should have closed the screens but did not: close them, and say so.
        feeder.Do([this] {
            // Ends the screens from the front backwards with IDCANCEL, so an editor left open
            // counts as not accepted. If the same screen is still in front after EndDialog the
            // loop gives up, as it would otherwise spin for ever.
            for (CVexDialog* d = TestUi().ActiveDialog(); d; d = TestUi().ActiveDialog()) {
                leftOpen = true;
                d->EndDialog(IDCANCEL);
                if (d == TestUi().ActiveDialog())
                    break;
            }
        });
    }

    // Returns true when the editor was accepted. The feeder is started first because
    // RunCustomPipeOptions does not return until the screens have closed, and the keys have to
    // arrive meanwhile.
    bool Run(bool withDatabase = true)
    {
        feeder.Start();
        const bool accepted = RunCustomPipeOptions(TestUi(), *rig.app, withDatabase ? db.get() : nullptr);
        // The script's last steps run after the screen has closed.
        QElapsedTimer t;
        t.start();
        // The time limit keeps a script that never finishes from hanging the whole test program.
        while (!feeder.Done() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        return accepted;
    }

    // Reads the file anew on each call, so it shows what has really been written so far. Binary
    // mode keeps the bytes as they are, and a missing file gives an empty string.
    std::string FlashImage() const
    {
        std::ifstream in(rig.folder / CPipeMaterialsDB::DATABASE_FILE, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The raw bytes of the whole table, unused slots included. Comparing it with FlashImage()
    // works because the file holds the table in the same byte layout.
    std::string MemoryImage() const
    {
        return std::string(reinterpret_cast<const char*>(db->Materials()), MATERIAL_TABLE_BYTES);
    }
};

// Takes just the listed entries, so whatever lies in the unused tail of the two arrays does not
// disturb a comparison.
std::vector<std::pair<float, float>> Entries(const MaterialRecord& m)
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < CountListedEntries(m); ++i)
        out.emplace_back(m.flDiameter[i], m.flVelocity[i]);
    return out;
}

using Table = std::vector<std::pair<float, float>>;

TEST(MaterialsEditor, ANewMaterialWithItsOwnTableIsSavedAndReachesThePipeScreens)
{
    EditorRig r;
    r.rig.app->SetUnits(METRIC);
    QString entryRows, selectedName;
    r.onSnapshot = [&](CVexDialog* d) {
        auto* editor = dynamic_cast<CCustomPipeDlg*>(d);
        ASSERT_NE(editor, nullptr);
        entryRows = editor->DescribeControls();
        selectedName = editor->Item<QListWidget>(IDC_CUSTOM_MATERIALS)->currentItem()->text();
    };
    // Each added entry takes the same path: 4 opens the entry screen, 1 and 2 edit diameter and
    // velocity, each closed with Enter, and one more Enter stores the pair. Key 8 turns the arrows
    // to the entry table, where two Ups lead from the 200 mm row just added to the 100 mm row that
    // 6 then edits.
    r.Script({"1", "=TOWN", "#material_name.png", "Enter",                 // a new material: 100 mm at 1000 m/s
              "4", "1", "=150", "Enter", "2", "=1180", "Enter", "Enter",   // 150 mm at 1180 m/s
              "4", "1", "=200", "Enter", "2", "=1100", "#diameter_velocity.png", "Enter", "Enter",
              "8", "Up", "Up", "6", "2", "=1250", "Enter", "Enter",       // 100 mm now at 1250 m/s
              "#materials_editor.png", "@", "Enter"});
    ASSERT_TRUE(r.Run());
    EXPECT_FALSE(r.leftOpen);
    EXPECT_TRUE(r.shown.empty());
    EXPECT_EQ(selectedName, "TOWN");
    EXPECT_TRUE(entryRows.contains("100 1250 | 150 1180 | 200 1100")) << entryRows.toStdString();

    ASSERT_EQ(r.db->GetNumberOfDefinedMaterials(), 12) << "after the eleven factory materials";
    // The factory materials fill indexes 0 to 10, so the first new one is at 11.
    EXPECT_EQ(r.db->GetMaterialName(11), "TOWN");
    EXPECT_EQ(Entries(r.db->Materials()[11]), (Table{{100, 1250}, {150, 1180}, {200, 1100}}));
    EXPECT_TRUE(r.FlashImage() == r.MemoryImage()) << "saved at once";
    // The segment screen reads the same database: the table's velocity, interpolated.
    EXPECT_FLOAT_EQ(GetVelocity(*r.db, 150.0f, 11), 1180.0f);
    // 175 mm lies halfway between 150 mm at 1180 and 200 mm at 1100, which gives 1180 - 0.5 * 80 =
    // 1140 m/s.
    EXPECT_FLOAT_EQ(GetVelocity(*r.db, 175.0f, 11), 1140.0f);
}

TEST(MaterialsEditor, ImperialAndMillisecondUnitsAreShownAndConvertedBack)
{
    EditorRig r;
    r.rig.app->SetUnits(IMPERIAL);
    r.rig.app->SetTimeUnits(MILLISECONDS);
    QString rows;
    r.onSnapshot = [&](CVexDialog* d) { rows = d->DescribeControls(); };
    // 6 in at 4 ft/ms into the new material (100 mm = 3.9 in, 1000 m/s = 3.28 ft/ms).
    r.Script({"1", "=ABC", "Enter", "4", "1", "=6", "Enter", "2", "=4", "Enter", "Enter", "8", "@", "Enter"});
    ASSERT_TRUE(r.Run());
    // The rows are rounded for display: 100 / 25.4 = 3.937 is shown as 3.9, and 1000 m/s = 3280.8
    // ft/s as 3.28 ft/ms.
    EXPECT_TRUE(rows.contains("3.9 3.28 | 6.0 4.00")) << rows.toStdString();
    const Table table = Entries(r.db->Materials()[11]);
    ASSERT_EQ(table.size(), 2u);
    // The table stays metric whatever the screen shows: 6 * 25.4 = 152.4 mm, and 4 ft/ms = 4000 *
    // 0.3048 = 1219.2 m/s. The tolerances allow for float rounding on the way back.
    EXPECT_NEAR(table[1].first, 152.4, 0.01);
    EXPECT_NEAR(table[1].second, 1219.2, 0.05);
}

// Each refusal: its message, and neither the working copy nor the database is
// changed by it (the editor is accepted afterwards to prove it).
TEST(MaterialsEditor, BadNamesDiametersVelocitiesAndFullTablesAreRefused)
{
    struct Case {
        const char* why;
        bool imperial;
        std::vector<std::string> keys;
        std::vector<std::uint32_t> messages;
        int materials;  // listed afterwards
        // Left empty where no material is added, and the comparison is then skipped.
        Table newest;   // entries of the last material afterwards
    };
    // The single entry that a new material starts with.
    const Table standard = {{100, 1000}};
    // Every script ends with the Enter that accepts the editor. The keys before it show which
    // screens survive a refusal: an empty name leaves its screen up and needs an Esc, while a name
    // already taken closes it. A refused diameter or velocity takes two Escs, one for the field
    // and one for the entry screen, but only one when Enter was pressed with no field open.
    const Case cases[] = {
        {"an empty name: said, and the name screen stays", false,
         {"1", "Enter", "!62131", "Esc", "Enter"}, {62131}, 11, {}},
        {"a name of blanks only", false, {"1", "=   ", "Enter", "!62131", "Esc", "Enter"}, {62131}, 11, {}},
        {"a factory material's name", false, {"1", "=PVC", "Enter", "!62139", "Enter"}, {62139}, 11, {}},
        {"a name taken after trimming its blanks", false, {"1", "=PVC ", "Enter", "!62139", "Enter"}, {62139}, 11, {}},
        {"\"3\" alone cancels the name screen", false, {"1", "=3", "Enter", "Enter"}, {}, 11, {}},
        {"renaming to another listed name", false,
         {"1", "=AB", "Enter", "1", "=CD", "Enter", "3", "=AB", "Enter", "!62139", "Enter"}, {62139}, 13, standard},
        {"renaming to its own name says nothing", false,
         {"1", "=AB", "Enter", "3", "Enter", "Enter"}, {}, 12, standard},
        {"a diameter of 0 mm: cleared and typed again", false,
         {"1", "=AB", "Enter", "4", "1", "=0", "Enter", "!62127", "=150", "Enter", "2", "=900", "Enter", "Enter", "Enter"},
         {62127}, 12, {{100, 1000}, {150, 900}}},
        {"a diameter under 1 mm", false,
         {"1", "=AB", "Enter", "4", "1", "=0.5", "Enter", "!62127", "Esc", "Esc", "Enter"}, {62127}, 12, standard},
        {"a diameter with two points stays for correction", false,
         {"1", "=AB", "Enter", "4", "1", "=1..5", "Enter", "!62127", "=15", "Enter", "2", "=900", "Enter", "Enter", "Enter"},
         {62127}, 12, {{15, 900}, {100, 1000}}},
        {"a velocity under 1 m/s", false,
         {"1", "=AB", "Enter", "4", "1", "=150", "Enter", "2", "=0.9", "Enter", "!62130", "Esc", "Esc", "Enter"},
         {62130}, 12, standard},
        {"Enter with an empty velocity field checks it", false,
         {"1", "=AB", "Enter", "4", "1", "=150", "Enter", "Enter", "!62130", "Esc", "Enter"}, {62130}, 12, standard},
        {"imperial: a diameter under 0.04 in", true,
         {"1", "=AB", "Enter", "4", "1", "=0.03", "Enter", "!62128", "Esc", "Esc", "Enter"}, {62128}, 12, standard},
        {"imperial: a velocity under 3.28 ft/s", true,
         {"1", "=AB", "Enter", "4", "2", "=3", "Enter", "!62129", "Esc", "Esc", "Enter"}, {62129}, 12, standard},
        {"deleting the only entry", false, {"1", "=AB", "Enter", "8", "5", "!62137", "Enter"}, {62137}, 12, standard},
        {"editing the only entry would delete it first", false,
         {"1", "=AB", "Enter", "6", "!62137", "Enter"}, {62137}, 12, standard},
        {"a factory material can be neither deleted nor renamed", false,
         {"Down", "Down", "Down", "Down", "Down", "2", "3", "Enter"}, {}, 11, {}},
    };
    for (const Case& c : cases) {
        EditorRig r;
        r.rig.app->SetUnits(c.imperial ? IMPERIAL : METRIC);
        // Taken before the script is queued, as the reference for the factory records.
        const std::string factory = r.MemoryImage();
        r.Script(c.keys);
        EXPECT_TRUE(r.Run()) << c.why;
        EXPECT_FALSE(r.leftOpen) << c.why;
        EXPECT_EQ(r.shown, c.messages) << c.why;
        const int listed = r.db->GetNumberOfDefinedMaterials();
        EXPECT_EQ(listed, c.materials) << c.why;
        if (!c.newest.empty() && listed > 11) {
            EXPECT_EQ(Entries(r.db->Materials()[listed - 1]), c.newest) << c.why;
        }
        // Compares the first 11 records only; added materials lie behind them and are expected to
        // differ.
        EXPECT_EQ(std::memcmp(r.db->Materials(), factory.data(), 11 * sizeof(MaterialRecord)), 0)
            << c.why << ": the factory materials are untouched";
    }
}

TEST(MaterialsEditor, FullTablesTakeNothingMore)
{
    EditorRig r;
    // Material 11 with 20 entries; materials 12..19 fill the list.
    MaterialRecord& full = r.db->Materials()[11];
    full = MaterialRecord{};
    StoreMaterialName(full, "FULL");
    full.bDefined = 1;
    for (int i = 0; i < MAX_DIAMETER_ENTRIES; ++i) {
        // Diameters rise from 50 to 240 mm in steps of 10, which keeps the ascending order that
        // the editor itself maintains.
        full.flDiameter[i] = 50.0f + 10.0f * i;
        full.flVelocity[i] = 1000.0f + i;
    }
    for (int i = 12; i < MAX_MATERIALS; ++i) {
        r.db->Materials()[i] = MaterialRecord{};
        StoreMaterialName(r.db->Materials()[i], "M" + std::to_string(i));
        r.db->Materials()[i].bDefined = 1;
        r.db->Materials()[i].flDiameter[0] = 100;
        r.db->Materials()[i].flVelocity[0] = 1000;
    }
    // Taken after the filling, so the final comparison covers just what the keys did.
    const std::string before = r.MemoryImage();
    bool addMaterialGreyed = false, addEntryGreyed = false;
    r.onSnapshot = [&](CVexDialog* d) {
        addMaterialGreyed = !d->GetDlgItem(IDC_CUSTOM_ADD_MATERIAL)->isEnabled();
        addEntryGreyed = !d->GetDlgItem(IDC_CUSTOM_ADD_ENTRY)->isEnabled();
    };
    std::vector<std::string> keys(11, "Down");  // to material 11
    // Both buttons are greyed, yet their keys behave differently: 1 is ignored silently, while 4
    // answers with a message that has to be closed before the last Enter can reach the editor.
    for (const char* k : {"@", "1", "4", "!62136", "Enter"})
        keys.emplace_back(k);
    r.Script(keys);
    EXPECT_TRUE(r.Run());
    EXPECT_FALSE(r.leftOpen) << "key 1 opens nothing with 20 materials";
    EXPECT_TRUE(addMaterialGreyed);
    EXPECT_TRUE(addEntryGreyed);
    EXPECT_EQ(r.shown, std::vector<std::uint32_t>{62136});
    EXPECT_TRUE(r.MemoryImage() == before);
}

TEST(MaterialsEditor, DeletingAMaterialMovesTheOthersDownAndCancelKeepsTheDatabase)
{
    {
        EditorRig r;
        // AB lands at index 11 and CD at 12, with CD selected. Up goes back to AB and 2 deletes
        // it, so CD moves down to 11 and slot 12 becomes undefined.
        r.Script({"1", "=AB", "Enter", "1", "=CD", "Enter", "Up", "2", "Enter"});
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(r.db->GetNumberOfDefinedMaterials(), 12);
        EXPECT_EQ(r.db->GetMaterialName(11), "CD");
        EXPECT_EQ(r.db->Materials()[12].bDefined, 0);
    }
    {
        // The first rig has been destroyed by now, so the two never use the same folder name at
        // the same time.
        EditorRig r;
        const std::string flash = r.FlashImage();
        r.Script({"1", "=AB", "Enter", "Esc"});
        // Esc throws away the editor's working copy, so AB reaches neither the table in memory nor
        // the file.
        EXPECT_FALSE(r.Run());
        EXPECT_EQ(r.db->GetNumberOfDefinedMaterials(), 11);
        EXPECT_TRUE(r.FlashImage() == flash);
    }
}

TEST(MaterialsEditor, EntriesAreKeptInDiameterOrder)
{
    EditorRig r;
    // Before the delete the rows are 50, 100, 125 and 150 with 150 selected, so two Ups reach 100.
    // Typing 150 a second time replaces its velocity and adds no row, which is why three rows
    // remain at the end.
    r.Script({"1", "=AB", "Enter",
              "4", "1", "=150", "Enter", "2", "=1100", "Enter", "Enter",   // after 100
              "4", "1", "=125", "Enter", "2", "=1150", "Enter", "Enter",   // between 100 and 150
              "4", "1", "=50", "Enter", "2", "=1300", "Enter", "Enter",    // before them all
              "4", "1", "=150", "Enter", "2", "=1111", "Enter", "Enter",   // 150 again: its velocity replaced
              "8", "Up", "Up", "5",                                         // delete 100 mm
              "Enter"});
    ASSERT_TRUE(r.Run());
    EXPECT_TRUE(r.shown.empty());
    EXPECT_EQ(Entries(r.db->Materials()[11]), (Table{{50, 1300}, {125, 1150}, {150, 1111}}));
}

TEST(MaterialsEditor, TheFactoryRestoreSavesAtOnceAndACancelledEditorKeepsIt)
{
    EditorRig r;
    const std::string factory = r.FlashImage();
    r.Script({"1", "=AB", "Enter", "Enter"});
    ASSERT_TRUE(r.Run());
    // Makes sure the file has really changed; otherwise finding the factory bytes again after the
    // restore would prove nothing.
    ASSERT_FALSE(r.FlashImage() == factory);

    int listedAfterRestore = 0;
    r.onSnapshot = [&](CVexDialog* d) {
        listedAfterRestore = dynamic_cast<CCustomPipeDlg*>(d)->m_nNumberOfDefinedMaterials;
    };
    r.shown.clear();
    // The snapshot comes after the restore while the editor is still open, so it shows the
    // refreshed list. Esc then cancels the editor but does not bring AB back.
    r.Script({"0", "?62141", "@", "Esc"});
    EXPECT_FALSE(r.Run());
    EXPECT_EQ(r.shown, std::vector<std::uint32_t>{62141});
    EXPECT_EQ(listedAfterRestore, 11);
    EXPECT_TRUE(r.FlashImage() == factory) << "byte for byte the factory database";
    EXPECT_TRUE(r.MemoryImage() == factory);
}

TEST(MaterialsEditor, ARestoreThatCannotReadTheFactoryFilesKeepsTheCrewsDatabase)
{
    EditorRig r;
    r.Script({"1", "=AB", "Enter", "Enter"});
    ASSERT_TRUE(r.Run());
    const std::string ours = r.FlashImage();
    // With one of its source files gone the restore has to fail after the question has been
    // answered with Enter.
    std::filesystem::remove(r.rig.folder / "mlist.fd");
    r.shown.clear();
    r.Script({"0", "?62141", "Enter"});
    ASSERT_TRUE(r.Run());
    // This report goes to the database's message sink and not to a dialog, so the script needs no
    // token for it.
    EXPECT_EQ(r.dbMessages.shown, (std::vector<std::pair<std::uint32_t, int>>{{62126, IPipesMessageSink::STOP}}));
    EXPECT_EQ(r.db->GetMaterialName(11), "AB");
    EXPECT_TRUE(r.MemoryImage() == ours);
    EXPECT_TRUE(r.FlashImage() == ours);
    EXPECT_TRUE(r.db->GetSaveDBFlag()) << "the database the crew had is still saved at exit";
}

TEST(MaterialsEditor, WithoutADatabaseNothingOpens)
{
    EditorRig r;
    r.Script({"!62144"});
    // Passes a null database. The message is the only screen to appear, and the result is the same
    // as for a cancelled editor.
    EXPECT_FALSE(r.Run(false));
    EXPECT_FALSE(r.leftOpen);
    EXPECT_EQ(r.shown, std::vector<std::uint32_t>{62144});
}

// Pipe settings key 9 reaches the editor through the instrument's screens; a
// pipe of ten segments is edited, reordered and deleted from by keys.
TEST(MaterialsEditor, PipeSettingsOpenTheEditorAndEditATenSegmentPipe)
{
    EditorRig r;
    // Notes the name of a screen instead of opening it, so after key 9 the next keys still go to
    // the pipe screen.
    RecordingScreens screens;
    CPipeSettingsDlg dialog(TestUi(), *r.db, screens, false, false, 6);
    for (int i = 0; i < MAX_PIPE_SEGMENTS; ++i) {
        PipeSegment& s = dialog.m_Pipe[i];
        // The material index doubles as a tag for the row's origin. Length 10 * (i + 1) and
        // velocity 1000 + i can be traced back to it after the moves.
        s.nMaterialIndex = static_cast<std::int16_t>(i);
        s.flLength = 10.0f * (i + 1);
        s.flDiameter = 100;
        s.flVelocity = 1000.0f + i;
        s.bInUse = 1;
    }
    std::vector<std::vector<int>> orders;
    r.onSnapshot = [&](CVexDialog* d) {
        auto* p = dynamic_cast<CPipeSettingsDlg*>(d);
        ASSERT_NE(p, nullptr);
        std::vector<int> order;
        for (int i = 0; i < p->RowCount(); ++i)
            order.push_back(p->m_Pipe[i].nMaterialIndex);
        orders.push_back(order);
    };
    // The last row up twice with 5, the first row down once with 6, key 9, the
    // last row's length edited, row 4 deleted.
    std::vector<std::string> keys(10, "Down");
    // The selection moves with its row. Material 9 goes from row 9 to row 7, seven Ups then reach
    // row 0, and key 6 takes material 0 down to row 1.
    for (const char* k : {"5", "5", "@", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "6", "@", "9"})
        keys.emplace_back(k);
    // Eight Downs lead from row 1 to row 9, the last, which by now holds material 8.
    for (int i = 0; i < 8; ++i)
        keys.emplace_back("Down");
    // Five Ups from row 9 stop at row 4, counted from 0, where material 4 still stands; key 3
    // removes it and the rows behind close up.
    for (const char* k : {"2", "1", "=55", "Enter", "Enter", "Up", "Up", "Up", "Up", "Up", "3", "@", "Enter"})
        keys.emplace_back(k);
    r.Script(keys);
    // The feeder is started by hand because Run() would open the materials editor instead of this
    // dialog.
    r.feeder.Start();
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(r.leftOpen);
    EXPECT_EQ(screens.opened, std::vector<std::string>{"materials editor"});
    EXPECT_EQ(orders, (std::vector<std::vector<int>>{{0, 1, 2, 3, 4, 5, 6, 9, 7, 8},
                                                     {1, 0, 2, 3, 4, 5, 6, 9, 7, 8},
                                                     {1, 0, 2, 3, 5, 6, 9, 7, 8}}));
    EXPECT_EQ(dialog.RowCount(), 9);
    // Material 9 was in row 7 and moved to row 6 when row 4 was deleted.
    EXPECT_FLOAT_EQ(dialog.m_Pipe[6].flLength, 100.0f) << "material 9 moved with its length";
    EXPECT_FLOAT_EQ(dialog.m_Pipe[8].flLength, 55.0f) << "the edited last row";
    EXPECT_FLOAT_EQ(dialog.m_Pipe[8].flVelocity, 1008.0f) << "an edited segment keeps its velocity";
    EXPECT_EQ(dialog.m_Pipe[9].bInUse, 0);
}

}  // namespace
}  // namespace vex2::ui::test
