// The crew's own velocities, by keys on the real program (vex2 --simulate
// --fast --key-script, scenarios and scripts in tests/e2e/scenarios): a
// material typed into the materials editor and used for a run on a main whose
// sound travels at that material's velocity; three runs on one leak with Blue
// moved and Red fixed, fitted by the regression analysis; and the materials
// database found damaged at start.
#include <QProcess>
#include <QProcessEnvironment>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "e2e/program_support.h"
#include "device/string_table.h"
#include "e2e/instrument_rig.h"
#include "leak_physics.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/regression.h"
#include "screens/pipes/custom_pipe_dlg.h"
#include "screens/pipes/pipe_settings_dlg.h"
#include "screens/pipes/regression_analysis_dlg.h"
#include "scenario.h"
#include "screens/run/korvin_view.h"

namespace vex2::ui {
namespace {

using namespace test;

namespace fs = std::filesystem;
using nlohmann::json;


std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

sim::Scenario LoadScenario(const std::string& name)
{
    std::string error;
    auto scenario = sim::LoadScenarioFile(kScenarios / (name + ".json"), error);
    EXPECT_TRUE(scenario) << error;
    return scenario ? *scenario : sim::Scenario{};
}

// "Database2.bin" and "DatabaseHyd2.bin" as a fresh install writes them from
// the shipped factory files.
std::pair<std::string, std::string> FreshInstallDatabase()
{
    const fs::path folder = fs::temp_directory_path() / ("vex2_e2e_fresh_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* name : {"mlist.fd", "filters.fd", "filtrhyd.fd"})
        fs::copy_file(fs::path(VEX2_SOURCE_DIR "/resources/factory") / name, folder / name);
    {
        CPipeMaterialsDB db(platform::FlashFolder(folder),
                            [](std::uint32_t id) { return TestStrings().Find(id); });
        EXPECT_TRUE(db.InitialiseAtStartUp());
        db.SetSaveDBFlag(false);
    }
    auto images = std::make_pair(ReadBytes(folder / CPipeMaterialsDB::DATABASE_FILE),
                                 ReadBytes(folder / CPipeMaterialsDB::HYDROPHONE_DATABASE_FILE));
    fs::remove_all(folder);
    return images;
}

void ExpectNoTemporaryFiles(const fs::path& flash)
{
    for (const auto& f : fs::directory_iterator(flash))
        EXPECT_NE(f.path().filename().string()[0], '.') << "a temporary file was left: " << f.path();
}

// Runs of the program on one flash folder, each with a scenario and a script
// of tests/e2e/scenarios; the scripts write their field dumps and screenshots
// into `out`.
class ProgramRuns : public ::testing::Test {
protected:
    void SetUpFolder(const std::string& name)
    {
        out = fs::path(VEX2_BINARY_DIR) / "e2e" / name;
        flash = out / "flash";
        fs::remove_all(out);
        fs::create_directories(flash);
    }

    // One run to its end; false (with the failure noted) when it did not end
    // well: a wait of the script ran out (exit 3) or the program failed.
    bool RunProgram(const std::string& scenario, const std::string& keys)
    {
        QProcess vex2;
        vex2.setWorkingDirectory(QString::fromStdString(out.string()));
        vex2.setProcessEnvironment(ProgramEnvironment(true));  // the trace on standard error
        const fs::path trace = out / (keys + ".trace.txt");
        vex2.setStandardErrorFile(QString::fromStdString(trace.string()));
        vex2.setStandardOutputFile(QString::fromStdString((out / (keys + ".stdout.txt")).string()));
        vex2.start(QStringLiteral(VEX2_BINARY_DIR "/src/instrument/vex2"),
                   {QStringLiteral("--flash"), QString::fromStdString(flash.string()),
                    QStringLiteral("--simulate=") + QString::fromStdString((kScenarios / (scenario + ".json")).string()),
                    QStringLiteral("--fast"), QStringLiteral("--key-script"),
                    QString::fromStdString((kScenarios / (keys + ".keys")).string())});
        if (!vex2.waitForStarted(10000)) {
            ADD_FAILURE() << keys << ": vex2 did not start";
            return false;
        }
        const bool finished = vex2.waitForFinished(10 * 60 * 1000);
        if (!finished)
            vex2.kill();
        EXPECT_TRUE(finished) << keys << ": still running";
        EXPECT_EQ(vex2.exitStatus(), QProcess::NormalExit) << keys;
        EXPECT_EQ(vex2.exitCode(), 0) << keys << ": a wait of the script ran out, or the program failed";
        traces[keys] = ReadBytes(trace);
        return finished && vex2.exitStatus() == QProcess::NormalExit && vex2.exitCode() == 0;
    }

    // The saved result, recorrelated by kcdtool: the leak's distance from sensor 1.
    std::optional<double> LeakInSavedFile(const fs::path& file, json* info = nullptr)
    {
        if (info)
            *info = KcdTool({QStringLiteral("info"), QString::fromStdString(file.string()), QStringLiteral("--json")});
        const json again =
            KcdTool({QStringLiteral("recorrelate"), QString::fromStdString(file.string()), QStringLiteral("--json")});
        if (again.is_discarded() || !again["leak"].is_object())
            return std::nullopt;
        return again["leak"]["from_sensor1_m"].get<double>();
    }

    fs::path out;
    fs::path flash;
    std::map<std::string, std::string> traces;
};

TEST_F(ProgramRuns, ACrewsOwnMaterialTypedByKeysLocatesTheLeakAndTheFactoryRestoreRemovesIt)
{
    SetUpFolder("materials-town");
    const sim::Scenario scenario = LoadScenario("materials-town");
    ASSERT_TRUE(RunProgram("materials-town", "materials-town"));

    EXPECT_EQ(ReadFields(out / "name.txt")[IDC_MATERIAL_NAME_EDIT], "TOWN") << "typed by multi-tap";
    EXPECT_NE(traces["materials-town"].find("CErrorDialog - message 62139"), std::string::npos)
        << "PVC is a name the database has already";
    auto editor = ReadFields(out / "editor.txt");
    EXPECT_EQ(editor[kScreen], "vex2::ui::CCustomPipeDlg");
    EXPECT_EQ(editor[IDC_CUSTOM_MATERIALS], "TOWN");
    EXPECT_EQ(editor[IDC_CUSTOM_ENTRIES], "100 1250 | 150 1180 | 200 1100");
    EXPECT_EQ(ReadFields(out / "segment.txt")[IDC_SEGMENT_VELOCITY], "1180") << "TOWN's velocity at 150 mm";

    // The saved result: TOWN's material and velocity, and the leak where it is.
    const double spacing = *scenario.units[2].position_m - *scenario.units[1].position_m;
    const double truth = scenario.leaks[0].position_m - *scenario.units[1].position_m;
    const double tolerance = std::max(0.5, 0.01 * spacing);
    json info;
    const auto found = LeakInSavedFile(flash / "5678.kcd", &info);
    ASSERT_FALSE(info.is_discarded());
    const auto& segments = info["pipe"]["segments"];
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0]["material_index"].get<int>(), 11) << "after the eleven factory materials";
    EXPECT_EQ(segments[0]["material"].get<std::string>(), "TOWN");
    EXPECT_NEAR(segments[0]["velocity_mps"].get<double>(), scenario.segments[0].velocity_mps, 0.01);
    EXPECT_NEAR(segments[0]["length_m"].get<double>(), spacing, 0.01);
    ASSERT_TRUE(found);
    const auto shown = LeadingNumber(ReadFields(out / "peak.txt")[IDC_DISTANCE_1]);
    ASSERT_TRUE(shown) << "the view showed a distance at the peak";
    std::printf("TOWN at 1180 m/s: leak %.2f m from Red on the view, %.2f m from the saved file; truth %.2f m "
                "(allowed %.2f m)\n", *shown, *found, truth, tolerance);
    EXPECT_NEAR(*shown, truth, tolerance);
    EXPECT_NEAR(*found, truth, tolerance);

    // Opened again after New (the database read from flash): the pipe is TOWN's.
    auto opened = ReadFields(out / "opened.txt");
    EXPECT_EQ(opened[kScreen], "vex2::ui::CPipeSettingsDlg");
    EXPECT_EQ(opened[IDC_PIPE_LIST].rfind(" TOWN 200.00 ", 0), 0u) << opened[IDC_PIPE_LIST];
    EXPECT_NE(opened[IDC_PIPE_LIST].find(" 1180 "), std::string::npos) << opened[IDC_PIPE_LIST];

    // The factory restore: TOWN is gone, and the database is byte for byte a
    // fresh install's.
    auto restored = ReadFields(out / "restored.txt");
    EXPECT_EQ(restored[kScreen], "vex2::ui::CCustomPipeDlg");
    EXPECT_EQ(restored[IDC_CUSTOM_MATERIALS], "石棉水泥") << "the first factory material selected";
    const auto [materials, hydrophone] = FreshInstallDatabase();
    EXPECT_TRUE(ReadBytes(flash / CPipeMaterialsDB::DATABASE_FILE) == materials);
    EXPECT_TRUE(ReadBytes(flash / CPipeMaterialsDB::HYDROPHONE_DATABASE_FILE) == hydrophone);
    ExpectNoTemporaryFiles(flash);
}

TEST_F(ProgramRuns, ThreeRunsWithBlueMovedGiveTheVelocityAndRedsDistanceToTheLeak)
{
    SetUpFolder("regression");
    const std::vector<int> blue = {140, 200, 260};
    const sim::Scenario first = LoadScenario("regression-blue-140");
    const double velocity = sim::LeakPhysics::SegmentVelocity(first.segments[0]);
    const double truth = first.leaks[0].position_m - *first.units[1].position_m;
    const double tolerance = std::max(0.5, 0.01 * (blue.front() - *first.units[1].position_m));
    for (int position : blue) {
        const std::string name = "regression-blue-" + std::to_string(position);
        const sim::Scenario s = LoadScenario(name);
        ASSERT_EQ(*s.units[2].position_m, position) << "the scenarios differ only in Blue's place";
        ASSERT_EQ(s.leaks[0].position_m, first.leaks[0].position_m);
        ASSERT_TRUE(RunProgram(name, name));
        const auto found = LeakInSavedFile(flash / (std::to_string(position) + ".kcd"));
        ASSERT_TRUE(found) << position;
        EXPECT_NEAR(*found, truth, std::max(0.5, 0.01 * position)) << "Blue at " << position;
    }

    // A point set the core writes, opened first on the screen.
    RegressionDataSet core;
    RegressionEntry a{}, b{};
    a.flTimeDelay = 0.05f;
    a.flPipeLength = 160;
    a.bIncluded = 1;
    b.flTimeDelay = 0.10f;
    b.flPipeLength = 220;
    b.bIncluded = 1;
    core.AddEntry(a);
    core.AddEntry(b);
    core.nFixedSensor = 2;
    ASSERT_TRUE(core.SaveDataFile(flash / "core.krf"));
    ASSERT_TRUE(RunProgram("regression-blue-140", "regression-analysis"));

    auto coreShown = ReadFields(out / "core.txt");
    EXPECT_EQ(coreShown[kScreen], "vex2::ui::CRegressionAnalysisDlg");
    ASSERT_TRUE(core.CalculateRegression());
    EXPECT_EQ(coreShown[IDC_REG_VELOCITY], FormatRegressionVelocity(core.flSlope, false, false));
    EXPECT_EQ(coreShown[IDC_REG_DISTANCE], FormatRegressionDistance(core.flIntercept, false));
    EXPECT_EQ(coreShown[IDC_REG_FIXED_SENSOR], "蓝");

    auto fitted = ReadFields(out / "regression.txt");
    EXPECT_EQ(fitted[IDC_REG_FIXED_SENSOR], "红");
    const auto v = LeadingNumber(fitted[IDC_REG_VELOCITY]);
    const auto d = LeadingNumber(fitted[IDC_REG_DISTANCE]);
    ASSERT_TRUE(v && d) << "the three points gave no result";
    std::printf("regression of three runs: %.1f m/s (truth %.1f, error %.2f %%), Red %.2f m from the leak "
                "(truth %.2f, error %.2f m, allowed %.2f m)\n",
                *v, velocity, 100.0 * std::abs(*v - velocity) / velocity, *d, truth, std::abs(*d - truth), tolerance);
    EXPECT_NEAR(*v, velocity, 0.02 * velocity);
    EXPECT_NEAR(*d, truth, tolerance);

    // The points the screen saved: the three results, Red fixed, the same fit.
    RegressionDataSet saved;
    ASSERT_TRUE(saved.LoadDataFile(flash / "99.krf"));
    ASSERT_EQ(saved.nEntryCount, 3);
    EXPECT_EQ(saved.nFixedSensor, 1);
    std::vector<float> lengths;
    for (int i = 0; i < 3; ++i)
        lengths.push_back(saved.Entries[i].flPipeLength);
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, (std::vector<float>{140, 200, 260}));
    ASSERT_TRUE(saved.CalculateRegression());
    EXPECT_EQ(FormatRegressionVelocity(saved.flSlope, false, false), fitted[IDC_REG_VELOCITY]);

    // And opened again on the screen (the only point set left).
    fs::remove(flash / "core.krf");
    ASSERT_TRUE(RunProgram("regression-blue-140", "regression-reopen"));
    auto reopened = ReadFields(out / "reopened.txt");
    EXPECT_EQ(reopened[IDC_REG_VELOCITY], fitted[IDC_REG_VELOCITY]);
    EXPECT_EQ(reopened[IDC_REG_DISTANCE], fitted[IDC_REG_DISTANCE]);
    ExpectNoTemporaryFiles(flash);
}

// A damaged materials database at start, on the assembled instrument: rebuilt
// from the factory files without a word; with a factory file missing too, the
// message, and the damaged file is left as it was.
TEST(MaterialsAtStart, ADamagedDatabaseIsRebuiltOrKeptAndNeverHalfWritten)
{
    using test::InstrumentRig;
    struct Case {
        const char* why;
        std::string database;          // "Database2.bin" before the start
        bool removeMaterialList;       // "mlist.fd" missing too
        std::vector<std::string> messages;
    };
    std::string nanTable(MATERIAL_TABLE_BYTES, '\0');
    const float nan = std::nanf("");
    std::memcpy(nanTable.data() + 4 * sizeof(MaterialRecord) + offsetof(MaterialRecord, flVelocity), &nan, 4);
    const Case cases[] = {
        {"one byte short", std::string(MATERIAL_TABLE_BYTES - 1, '\0'), false, {}},
        {"a velocity that is not a number", nanTable, false, {}},
        {"damaged, and no mlist.fd to rebuild from", std::string(MATERIAL_TABLE_BYTES, '\xff'), true, {"62126"}},
    };
    const auto [freshMaterials, freshHydrophone] = FreshInstallDatabase();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        InstrumentRig rig("quiet-main", "damaged_db", [&c](const fs::path& flash) {
            std::ofstream(flash / CPipeMaterialsDB::DATABASE_FILE, std::ios::binary) << c.database;
            if (c.removeMaterialList)
                fs::remove(flash / CPipeMaterialsDB::MATERIAL_LIST_FILE);
        });
        ASSERT_TRUE(rig.Ready());
        // The catalogue's messages, each answered once (the font box of the
        // start-up is no catalogue message and closes by itself).
        std::vector<std::string> seen;
        QPointer<CErrorDialog> answered;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* message = test::Front<CErrorDialog>();
            if (message && message->StringId() != 0 && message != answered) {
                answered = message;
                seen.push_back(std::to_string(message->StringId()));
                TestUi().PostToActive(WM_KEY_ENTER);
            }
        });
        watch.start(20);
        int materials = -1;
        rig.Run([&] { materials = rig.instrument->Materials().GetNumberOfDefinedMaterials(); });
        watch.stop();
        EXPECT_EQ(seen, c.messages);
        if (c.removeMaterialList) {
            EXPECT_TRUE(ReadBytes(rig.folder / CPipeMaterialsDB::DATABASE_FILE) == c.database)
                << "the damaged file is kept, not replaced by a half-built table";
            EXPECT_FALSE(fs::exists(rig.folder / CPipeMaterialsDB::HYDROPHONE_DATABASE_FILE));
        } else {
            EXPECT_EQ(materials, 11);
            EXPECT_TRUE(ReadBytes(rig.folder / CPipeMaterialsDB::DATABASE_FILE) == freshMaterials)
                << "rebuilt from the factory files";
            EXPECT_TRUE(ReadBytes(rig.folder / CPipeMaterialsDB::HYDROPHONE_DATABASE_FILE) == freshHydrophone);
        }
        ExpectNoTemporaryFiles(rig.folder);
    }
}

}  // namespace
}  // namespace vex2::ui
