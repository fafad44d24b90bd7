// The regression analysis by keys: results files of one leak with the fixed
// sensor in place and the other moved give the velocity and the distance; the
// point set goes to a ".krf" file and back (also one the core wrote); files
// that cannot take part are refused with their message and change nothing.
#include "screens/pipes/regression_analysis_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "correlation/correlation.h"
#include "correlation/noise_synth.h"
#include "files/results_file.h"
#include "screens/files/file_chooser_dlg.h"
#include "screens/files/file_info_dlg.h"
#include "pipes/pipe_model.h"
#include "ui/error_dialog.h"
#include "ui/screen_window.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// Every synthesised result uses this velocity and the leak position below, so the regression has a
// known answer: about 1250 m/s and 40 m from Red.
constexpr float VELOCITY = 1250.0f;   // m/s in the synthesised pipe
constexpr float LEAK_FROM_RED = 40.0f;  // m; Red is the fixed sensor

PipeSegment Segment(int material, float length, float diameter)
{
    PipeSegment s{};
    s.nMaterialIndex = static_cast<std::int16_t>(material);
    s.flLength = length;
    s.flDiameter = diameter;
    s.flVelocity = VELOCITY;
    s.bInUse = 1;
    return s;
}

// The length sets the travel times of the synthesised noise, while the segments are what the
// document stores. A caller who gives a pipe has to keep the two in step, as with two 50 m
// segments for a length of 100.
struct ResultSpec {
    float length = 100;                 // Red to Blue, m
    std::vector<PipeSegment> pipe;      // empty: one cast-iron segment of `length`, 150 mm
    int pairs = 4;
};

// A two-station result of the leak 40 m from Red with Blue `length` m away,
// correlated from synthesised blocks and saved as `name`.
float WriteResult(const std::filesystem::path& file, const ResultSpec& spec)
{
    // The document is created before the engine and so destroyed after it, since SetDocument hands
    // the engine a plain pointer.
    auto document = std::make_unique<DocumentRecord>();
    InitialiseDocumentRecord(*document, 6);
    std::strcpy(document->Title, ("Blue at " + std::to_string(static_cast<int>(spec.length)) + " m").c_str());
    std::strcpy(document->DateText, "15 Dec 2026");
    std::strcpy(document->TimeText, "10:00");
    const std::vector<PipeSegment> pipe = spec.pipe.empty() ? std::vector{Segment(4, spec.length, 150)} : spec.pipe;
    std::copy(pipe.begin(), pipe.end(), document->Pipe);
    auto engine = std::make_unique<CCorrelation>();
    engine->SetDocument(document.get());
    engine->SetSensorCombination(6);
    engine->StartRun();
    NoiseSynth synth(7);
    // Each sensor hears the leak after its own travel time. With Blue at 100 m, Red gets it after
    // 40 / 1250 = 0.032 s and Blue after 60 / 1250 = 0.048 s, so the delay, Red minus Blue, is
    // -0.016 s.
    synth.AddSensor({LEAK_FROM_RED / VELOCITY, 1.0, 0.2, 71});
    synth.AddSensor({(spec.length - LEAK_FROM_RED) / VELOCITY, 1.0, 0.2, 72});
    // Both stations deliver their block for the same n before the next pair starts. With pairs at
    // 0 the file is saved from a run without any block, which the refusal test relies on.
    for (int n = 0; n < spec.pairs; ++n) {
        engine->ProcessNewDataBlockRecord(synth.MakeBlock(0, n, 1, static_cast<std::uint16_t>(n)));
        engine->ProcessNewDataBlockRecord(synth.MakeBlock(1, n, 2, static_cast<std::uint16_t>(n)));
    }
    engine->StopRun();
    EXPECT_EQ(SaveResultsFile(file, *document), ResultsFileStatus::Ok);
    return engine->Result().TimeDelay;
}

float WriteResult(const std::filesystem::path& file, float length) { return WriteResult(file, ResultSpec{length, {}, 4}); }

void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The screen on a fresh flash folder, driven by a small key script:
//   "1".."9", "0", "Up", "Down", "Enter", "Esc"   key messages
//   "=TEXT"      the keypad text becomes TEXT (a file name typed)
//   "!ID"        message ID is in front: noted, closed with Enter
//   ">NAME"      the file chooser is in front: NAME is selected with Down
//   "#NAME"      a screenshot of the surface into NAME
//   "@"          the regression screen's state is noted (`snapshots`)
struct RegressionRig {
    AppRig rig{"regression"};
    RecordingScreens screens;
    KeyFeeder feeder;
    // String ids of the messages met by the "!" steps, in order; 0 stands for a step that found no
    // error dialog in front.
    std::vector<std::uint32_t> shown;
    // The values are copied out of the dialog, so they can still be checked after it has closed.
    struct Snapshot {
        RegressionDataSet data;
        int current = -1;
        bool saveEnabled = false;
        bool addEnabled = false;
        QString velocity, distance, fixed, deleteLabel, fileName;
    };
    std::vector<Snapshot> snapshots;
    bool leftOpen = false;

    // Only queues steps; nothing plays until Run starts the feeder, so a test can mix Script calls
    // with Do steps of its own in the order it needs. The first character picks the kind of step,
    // and a token without a known prefix must be a key name from the table.
    void Script(const std::vector<std::string>& tokens)
    {
        const std::map<std::string, std::uint32_t> keys = {
            {"1", WM_KEY_1}, {"2", WM_KEY_2}, {"3", WM_KEY_3}, {"4", WM_KEY_4}, {"5", WM_KEY_5},
            {"6", WM_KEY_6}, {"7", WM_KEY_7}, {"8", WM_KEY_8}, {"Up", WM_KEY_UP}, {"Down", WM_KEY_DOWN},
            {"Enter", WM_KEY_ENTER}, {"Esc", WM_KEY_ESC}};
        for (const std::string& t : tokens) {
            if (t[0] == '!') {
                // The id is noted before Enter closes the message, because afterwards the dialog
                // is no longer in front to be asked.
                feeder.Do([this] {
                    auto* e = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog());
                    shown.push_back(e ? e->StringId() : 0);
                });
                feeder.Key(WM_KEY_ENTER);
            } else if (t[0] == '>') {
                // The token is captured by value because the step runs after Script has returned,
                // when the caller's token list may be gone.
                feeder.Do([t] {
                    auto* chooser = dynamic_cast<CFileChooserDlg*>(TestUi().ActiveDialog());
                    ASSERT_NE(chooser, nullptr) << t;
                    const auto& files = chooser->Files();
                    const auto it = std::find(files.begin(), files.end(), t.substr(1));
                    ASSERT_NE(it, files.end()) << t;
                    // Relies on the chooser opening with its first file selected: the index in
                    // Files is then the number of Down presses, two for the third file.
                    for (auto n = it - files.begin(); n > 0; --n)
                        chooser->OnDnArr();
                    chooser->OnEnter();
                });
            } else if (t[0] == '=') {
                feeder.Type(t.substr(1));
            } else if (t[0] == '#') {
                feeder.Do([t] {
                    // The plot follows the list after its short redraw timer.
                    if (auto* d = dynamic_cast<CRegressionAnalysisDlg*>(TestUi().ActiveDialog()))
                        while (d->HasTimer(1))
                            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath(t.substr(1)))));
                });
            } else if (t == "@") {
                feeder.Do([this] {
                    auto* d = dynamic_cast<CRegressionAnalysisDlg*>(TestUi().ActiveDialog());
                    // The regression screen itself must be in front. With a chooser or a message
                    // above it the cast gives null and no snapshot is added, which the size checks
                    // in the tests then notice.
                    ASSERT_NE(d, nullptr);
                    Snapshot s;
                    s.data = d->Data();
                    s.current = d->CurrentEntry();
                    s.saveEnabled = d->GetDlgItem(IDC_REG_SAVE)->isEnabled();
                    s.addEnabled = d->GetDlgItem(IDC_REG_ADD)->isEnabled();
                    s.velocity = d->GetDlgItemText(IDC_REG_VELOCITY);
                    s.distance = d->GetDlgItemText(IDC_REG_DISTANCE);
                    s.fixed = d->GetDlgItemText(IDC_REG_FIXED_SENSOR);
                    s.deleteLabel = d->GetDlgItemText(IDC_REG_DELETE);
                    s.fileName = d->GetDlgItemText(IDC_REG_FILE_NAME);
                    snapshots.push_back(s);
                });
            } else {
                ASSERT_TRUE(keys.count(t)) << t;
                feeder.Key(keys.at(t));
            }
        }
    }

    void Run()
    {
        // A script that should have closed the screens but did not: close them, and say so.
        feeder.Do([this] {
            for (CVexDialog* d = TestUi().ActiveDialog(); d; d = TestUi().ActiveDialog()) {
                leftOpen = true;
                d->EndDialog(IDCANCEL);
                // If EndDialog leaves the same dialog in front, the loop stops here instead of
                // turning for ever.
                if (d == TestUi().ActiveDialog())
                    break;
            }
        });
        feeder.Start();
        // The feeder has to be started before this call, since the keys must arrive while the
        // screen is running.
        RunRegressionAnalysis(TestUi(), *rig.app, screens);
        QElapsedTimer t;
        t.start();
        // The screen may close before the last step has played, so events are pumped until the
        // feeder is done, for at most 10 seconds.
        while (!feeder.Done() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    }
};

bool SameSet(const RegressionDataSet& a, const RegressionDataSet& b)
{
    // The entries are compared as raw bytes, unused slots included, so a refused file that leaves
    // traces in a free slot fails too. The slope and intercept are not compared, and the reference
    // pipe counts only by material and diameter.
    return a.nEntryCount == b.nEntryCount && a.nFixedSensor == b.nFixedSensor &&
           std::memcmp(a.Entries, b.Entries, sizeof a.Entries) == 0 &&
           a.ReferenceSegment.nMaterialIndex == b.ReferenceSegment.nMaterialIndex &&
           a.ReferenceSegment.flDiameter == b.ReferenceSegment.flDiameter;
}

// The velocity and distance the screen must show for the entries it holds.
std::pair<QString, QString> Expected(RegressionDataSet set)
{
    // The set is a copy, so calculating here does not alter the caller's snapshot. The results
    // become text because the screen is compared by its labels.
    EXPECT_TRUE(set.CalculateRegression());
    return {QString::fromStdString(FormatRegressionVelocity(set.flSlope, false, false)),
            QString::fromStdString(FormatRegressionDistance(set.flIntercept, false))};
}

TEST(RegressionScreen, ThreeResultsOfOneLeakGiveItsVelocityAndDistanceAndGoToAKrfAndBack)
{
    RegressionRig r;
    // Keyed by pipe length, so that entries can be matched later in whatever order they were
    // added; the screen gets them as 150, 100, 200.
    std::map<float, float> delays;
    for (float length : {100.0f, 150.0f, 200.0f})
        delays[length] = WriteResult(r.rig.folder / ("blue" + std::to_string(static_cast<int>(length)) + ".kcd"), length);
    // The formula below gives -0.016, -0.056 and -0.096 s for 100, 150 and 200 m, and 0.3 ms of
    // error is allowed.
    for (const auto& [length, t] : delays) {
        // Each result places the leak where it is: t = (d - (L - d)) / v.
        EXPECT_NEAR(t, (2 * LEAK_FROM_RED - length) / VELOCITY, 0.0003) << length;
    }
    bool redChosen = false;
    r.Script({"1", ">blue150.kcd", "1"});
    r.feeder.Do([&] {
        auto* d = dynamic_cast<CStaticSensorSelectionDialog*>(TestUi().ActiveDialog());
        ASSERT_NE(d, nullptr) << "the first file asks for the fixed sensor";
        redChosen = d->m_nFixedSensor == 1 && d->Item<QCheckBox>(IDC_STATIC_SENSOR_RED)->isChecked() &&
                    !d->Item<QCheckBox>(IDC_STATIC_SENSOR_BASE)->isChecked();
    });
    // Enter confirms Red. The later files do not ask again, and Up has to reach index 1, the
    // second file added, before key 3 opens its details.
    r.Script({"#static_sensor_selection.png", "Esc", "Enter", "@",        // Esc does nothing there
              "1", ">blue100.kcd", "@", "1", ">blue200.kcd", "Up", "@", "#regression.png", "3"});
    std::string titleShown;
    r.feeder.Do([&] {
        auto* info = dynamic_cast<CFileInfoDlg*>(TestUi().ActiveDialog());
        ASSERT_NE(info, nullptr) << "key 3 shows the current entry's file details";
        titleShown = info->Text(CFileInfoDlg::TITLE);
    });
    // Esc closes the details. Key 6 saves under a name typed without its extension, key 4 empties
    // the list and key 5 reads points.krf back.
    r.Script({"Esc", "6", "=points", "Enter", "4", "@", "5", ">points.krf", "@", "Esc"});
    r.Run();
    EXPECT_FALSE(r.leftOpen);
    EXPECT_TRUE(redChosen);
    EXPECT_TRUE(r.shown.empty());
    ASSERT_EQ(r.snapshots.size(), 5u);

    const auto& one = r.snapshots[0];
    EXPECT_EQ(one.data.nEntryCount, 1);
    EXPECT_EQ(one.data.nFixedSensor, 1);
    EXPECT_FLOAT_EQ(one.data.ReferenceSegment.flDiameter, 150.0f);
    EXPECT_EQ(one.fileName, "blue150");
    EXPECT_TRUE(one.velocity.isEmpty()) << "one point gives no line";
    EXPECT_FALSE(one.saveEnabled);

    const auto& two = r.snapshots[1];
    EXPECT_TRUE(two.saveEnabled) << "a second entry can be saved";
    EXPECT_FALSE(two.velocity.isEmpty());

    const auto& three = r.snapshots[2];
    ASSERT_EQ(three.data.nEntryCount, 3);
    EXPECT_EQ(three.current, 1) << "Up moves to the next entry";
    EXPECT_EQ(titleShown, "Blue at 100 m");
    EXPECT_EQ(three.fixed, QString::fromUtf8("红"));
    const auto [velocity, distance] = Expected(three.data);
    EXPECT_EQ(three.velocity, velocity);
    EXPECT_EQ(three.distance, distance);
    std::printf("regression on synthesised results: %s m/s (truth %.0f), %s m from Red (truth %.1f)\n",
                three.velocity.toStdString().c_str(), VELOCITY, three.distance.toStdString().c_str(), LEAK_FROM_RED);
    // With Red fixed, the length falls as the delay rises: L = 80 - 1250 t. The slope is therefore
    // negative and the screen must show it without its sign, and half of the intercept, 80, is the
    // 40 m from Red. The velocity may be off by 25 m/s and the distance by 0.5 m.
    EXPECT_NEAR(three.velocity.toDouble(), VELOCITY, 0.02 * VELOCITY);
    EXPECT_NEAR(three.distance.toDouble(), LEAK_FROM_RED, 0.5);
    for (int i = 0; i < 3; ++i) {
        const RegressionEntry& e = three.data.Entries[i];
        // The braces pass a copy, where the check would otherwise bind a reference to the field
        // itself. The lookup needs exactly the length that was written to the file, because at()
        // throws for any other key.
        EXPECT_FLOAT_EQ(float{e.flTimeDelay}, delays.at(float{e.flPipeLength})) << i;
        EXPECT_EQ(std::string(e.Title), "Blue at " + std::to_string(static_cast<int>(float{e.flPipeLength})) + " m");
    }

    const auto& cleared = r.snapshots[3];
    EXPECT_EQ(cleared.data.nEntryCount, 0);
    EXPECT_FALSE(cleared.saveEnabled);
    EXPECT_TRUE(cleared.velocity.isEmpty());

    const auto& reopened = r.snapshots[4];
    ASSERT_EQ(reopened.data.nEntryCount, 3);
    EXPECT_EQ(std::memcmp(reopened.data.Entries, three.data.Entries, sizeof three.data.Entries), 0);
    EXPECT_EQ(reopened.data.nFixedSensor, 1);
    EXPECT_EQ(reopened.velocity, three.velocity);
    EXPECT_EQ(reopened.distance, three.distance);
    EXPECT_TRUE(reopened.saveEnabled);
}

TEST(RegressionScreen, APointSetWrittenByTheCoreOpensAndIsSavedAgainByteForByte)
{
    RegressionRig r;
    RegressionDataSet set;
    RegressionEntry a{}, b{}, c{};
    a.flTimeDelay = 0.05f;
    a.flPipeLength = 160;
    a.bIncluded = 1;
    std::strcpy(a.FileName, "first");
    b.flTimeDelay = 0.10f;
    b.flPipeLength = 220;
    b.bIncluded = 1;
    std::strcpy(b.FileName, "second");
    c.flTimeDelay = 0.02f;
    c.flPipeLength = 500;  // an outlier, left out of the fit
    c.bIncluded = 0;
    std::strcpy(c.FileName, "outlier");
    set.AddEntry(a);
    set.AddEntry(b);
    set.AddEntry(c);
    set.nFixedSensor = 2;
    set.ReferenceSegment = Segment(4, 100, 150);
    ASSERT_TRUE(set.SaveDataFile(r.rig.folder / "core.krf"));

    // The set is saved as again.krf before anything in the list changes, so it must equal
    // core.krf. Only then does Down go to the excluded entry and key 2 bring it back.
    r.Script({"5", ">core.krf", "@", "6", "=again", "Enter", "Down", "@", "2", "@", "Esc"});
    r.Run();
    EXPECT_FALSE(r.leftOpen);
    EXPECT_TRUE(r.shown.empty());
    ASSERT_EQ(r.snapshots.size(), 3u);
    // (0.05 s, 160 m) and (0.10 s, 220 m): 1200 m/s, 50 m from Blue.
    EXPECT_NEAR(r.snapshots[0].velocity.toDouble(), 1200.0, 0.01);
    // The line meets zero delay at 160 - 1200 * 0.05 = 100 m, and the leak lies half of that from
    // the fixed sensor.
    EXPECT_NEAR(r.snapshots[0].distance.toDouble(), 50.0, 0.01);
    EXPECT_EQ(r.snapshots[0].fixed, QString::fromUtf8("蓝"));
    EXPECT_TRUE(ReadBytes(r.rig.folder / "again.krf") == ReadBytes(r.rig.folder / "core.krf"))
        << "the screen writes what the core wrote";
    // Down wraps to the last entry, the excluded one: key 2 reads "restore" and
    // brings it back into the fit.
    EXPECT_EQ(r.snapshots[1].current, 2);
    EXPECT_EQ(r.snapshots[1].fileName, "outlier");
    EXPECT_EQ(r.snapshots[1].deleteLabel, QString::fromUtf8("恢复"));
    EXPECT_EQ(r.snapshots[2].data.IncludedCount(), 3);
    EXPECT_EQ(r.snapshots[2].deleteLabel, QString::fromUtf8("删除"));
    // At 0.02 s the line of the first two points gives 100 + 24 = 124 m, but the outlier has 500
    // m, so including it must move the velocity well away from 1200.
    EXPECT_GT(std::abs(r.snapshots[2].velocity.toDouble() - 1200.0), 10.0) << "the outlier is in the fit again";
}

TEST(RegressionScreen, RemovingEntriesBelowTwoClearsTheResultsAndTheSave)
{
    RegressionRig r;
    WriteResult(r.rig.folder / "a.kcd", 100);
    WriteResult(r.rig.folder / "b.kcd", 150);
    // The snapshots see two entries, then one, then none. Both entries take part in the fit, so
    // key 2 removes them here, where it restores an excluded one.
    r.Script({"1", ">a.kcd", "Enter", "1", ">b.kcd", "@", "2", "@", "2", "@", "Esc"});
    r.Run();
    ASSERT_EQ(r.snapshots.size(), 3u);
    EXPECT_TRUE(r.snapshots[0].saveEnabled);
    EXPECT_EQ(r.snapshots[1].data.nEntryCount, 1);
    EXPECT_FALSE(r.snapshots[1].saveEnabled);
    EXPECT_TRUE(r.snapshots[1].velocity.isEmpty());
    EXPECT_TRUE(r.snapshots[1].fixed.isEmpty());
    EXPECT_EQ(r.snapshots[2].data.nEntryCount, 0);
    EXPECT_EQ(r.snapshots[2].current, -1);
    EXPECT_TRUE(r.snapshots[2].fileName.isEmpty());
}

// Every refusal leaves the list as it was.
TEST(RegressionScreen, FilesThatCannotTakePartAreRefusedWithTheirMessage)
{
    struct Case {
        const char* why;
        std::function<void(const std::filesystem::path&)> write;  // writes "bad.kcd" or "bad.krf"
        const char* file;
        std::uint32_t message;
    };
    // The spec is captured by value, since the returned writer is called only in the loop below,
    // after the argument has gone.
    const auto kcd = [](ResultSpec spec) {
        return [spec](const std::filesystem::path& folder) { WriteResult(folder / "bad.kcd", spec); };
    };
    // Starts from a valid file and edits a copy of its bytes, so the named damage is the only
    // reason for a refusal. Both good files are written each time, and the ending of the name
    // decides which of them is edited.
    const auto bytes = [](const char* name, std::function<std::string(std::string)> edit) {
        return [name, edit](const std::filesystem::path& folder) {
            WriteResult(folder / "good.kcd", 120);
            RegressionDataSet set;
            RegressionEntry e{};
            e.flTimeDelay = 0.01f;
            e.flPipeLength = 120;
            e.bIncluded = 1;
            set.AddEntry(e);
            ASSERT_TRUE(set.SaveDataFile(folder / "good.krf"));
            const std::string source = std::string(name).ends_with(".krf") ? "good.krf" : "good.kcd";
            WriteBytes(folder / name, edit(ReadBytes(folder / source)));
        };
    };
    // This segment is present but not in use. An empty pipe would not do instead, because
    // WriteResult would fill in its default segment and the case would test nothing.
    PipeSegment unused = Segment(4, 100, 150);
    unused.bInUse = 0;
    const float nan = std::nanf("");
    // Holds the raw bytes of a NaN in the machine's own order, ready to overwrite a float in a
    // saved point set.
    std::string nanBytes(4, '\0');
    std::memcpy(nanBytes.data(), &nan, 4);
    // The first three pipes are refused on their own account. The fourth is sound by itself and
    // differs from that of first.kcd in its diameter, 100 against 150 mm. Where bytes are
    // replaced, as many go in as come out, so the file keeps its length and only the changed value
    // can cause the refusal.
    const Case cases[] = {
        {"no segment in use", kcd({100, {unused}, 4}), "bad.kcd", 62358},
        {"segments of two materials", kcd({100, {Segment(4, 50, 150), Segment(2, 50, 150)}, 4}), "bad.kcd", 62359},
        {"segments of two diameters", kcd({100, {Segment(4, 50, 150), Segment(4, 50, 100)}, 4}), "bad.kcd", 62359},
        {"another pipe than the first file's", kcd({100, {Segment(4, 100, 100)}, 4}), "bad.kcd", 62360},
        {"no block pairs to correlate", kcd({100, {}, 0}), "bad.kcd", 63280},
        {"a results file of another version", bytes("bad.kcd", [](std::string s) { s[0] = 10; return s; }), "bad.kcd",
         63275},
        {"an empty file", bytes("bad.kcd", [](std::string) { return std::string(); }), "bad.kcd", 62361},
        {"a record cut short", bytes("bad.kcd", [](std::string s) { return s.substr(0, 5000); }), "bad.kcd", 63274},
        {"a damaged depth", bytes("bad.kcd", [](std::string s) { return s.replace(2 + 588, 1, 1, '\x09'); }), "bad.kcd", 63274},
        {"a point set of version 2", bytes("bad.krf", [](std::string s) { s[4] = 2; return s; }), "bad.krf", 62381},
        {"a point set cut short", bytes("bad.krf", [](std::string s) { return s.substr(0, 100); }), "bad.krf", 62379},
        {"a point whose delay is not a number",
         bytes("bad.krf", [nanBytes](std::string s) { return s.replace(27, 4, nanBytes); }), "bad.krf", 62379},
    };
    for (const Case& c : cases) {
        RegressionRig r;
        // The first file sets the reference pipe: 150 mm cast iron.
        WriteResult(r.rig.folder / "first.kcd", 110);
        c.write(r.rig.folder);
        const bool point = std::string(c.file).ends_with(".krf");
        // Both snapshots frame the attempt: one with first.kcd alone in the list, one after the
        // message has been closed. Point sets are opened with key 5, results files added with key
        // 1.
        r.Script({"1", ">first.kcd", "Enter", "@", point ? "5" : "1", std::string(">") + c.file,
                  "!" + std::to_string(c.message), "@", "Esc"});
        r.Run();
        EXPECT_FALSE(r.leftOpen) << c.why;
        // A single 0 here would mean that no message came up.
        EXPECT_EQ(r.shown, std::vector<std::uint32_t>{c.message}) << c.why;
        ASSERT_EQ(r.snapshots.size(), 2u) << c.why;
        EXPECT_TRUE(SameSet(r.snapshots[0].data, r.snapshots[1].data)) << c.why;
    }
}

TEST(RegressionScreen, TenFilesFillTheListAndAnEleventhIsNotTaken)
{
    RegressionRig r;
    std::vector<std::string> keys;
    // The lengths run from 100 m in steps of 10, so the points differ but lie on one line. Only
    // the first file brings up the fixed sensor dialog, which Enter confirms.
    for (int i = 0; i < MAX_REGRESSION_ENTRIES; ++i) {
        const std::string name = "r" + std::to_string(i) + ".kcd";
        WriteResult(r.rig.folder / name, 100.0f + 10.0f * i);
        keys.insert(keys.end(), {"1", ">" + name});
        if (i == 0)
            keys.emplace_back("Enter");
    }
    // The list is full, so this key 1 must do nothing. If a chooser opened, the "@" step would
    // find no regression screen in front, and Esc would close only the chooser.
    keys.insert(keys.end(), {"1", "@", "Esc"});
    r.Script(keys);
    r.Run();
    EXPECT_FALSE(r.leftOpen) << "key 1 opens no chooser with ten entries";
    ASSERT_EQ(r.snapshots.size(), 1u);
    EXPECT_EQ(r.snapshots[0].data.nEntryCount, MAX_REGRESSION_ENTRIES);
    EXPECT_FALSE(r.snapshots[0].addEnabled);
    EXPECT_NEAR(r.snapshots[0].velocity.toDouble(), VELOCITY, 0.02 * VELOCITY);
}

}  // namespace
}  // namespace vex2::ui::test
