// The three-station screens on a virtual clock: the distances wizard and the
// material page by keys, and the form through a whole run fed with coded noise
// of a leak at a known place (the blocks arrive as the comms thread hands them
// over), its four views, the .kc3 saved and opened again.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "app/run_control.h"
#include "correlation/noise_synth.h"
#include "ui/error_dialog.h"
#include "ui/screen_window.h"
#include "screens/run/three_station_form.h"
#include "screens/run/three_station_setup.h"
#include "ui_fixture.h"

namespace vex2::ui::test {
namespace {

namespace fs = std::filesystem;

template <class T> T* FrontAs() { return dynamic_cast<T*>(TestUi().ActiveDialog()); }

std::uint32_t FrontMessage()
{
    auto* d = FrontAs<CErrorDialog>();
    return d ? d->StringId() : 0;
}

void Screenshot(const std::string& name)
{
    EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath(name)))) << name;
}

// The instrument with the factory materials; the view stays put away.
struct ThreeStationRig : ViewFixture {
    explicit ThreeStationRig(const std::string& name) : ViewFixture(name)
    {
        for (const auto& f : fs::directory_iterator(VEX2_SOURCE_DIR "/resources/factory"))
            if (f.path().extension() == ".fd")
                fs::copy_file(f.path(), rig.folder / f.path().filename());
        EXPECT_TRUE(db->InitialiseAtStartUp());
        rig.app->LoadPresetFilterTable(nullptr);
    }
};

TEST(ThreeStationSetup, DistancesAreDigitsWithOnePointWithinOneTo2000Metres)
{
    const struct {
        const char* text;
        bool imperial;
        std::optional<float> metres;
        const char* why;
    } cases[] = {
        {"2000", false, 2000.0f, "the longest spacing"},
        {"1", false, 1.0f, "the shortest"},
        {"2000.1", false, std::nullopt, "beyond the longest"},
        {"0.5", false, std::nullopt, "below the shortest"},
        {".5", false, std::nullopt, "below the shortest, without a leading digit"},
        {"1.2.3", false, std::nullopt, "two points"},
        {"", false, std::nullopt, "nothing typed"},
        {".", false, std::nullopt, "a point alone"},
        {"6561", true, 6561 * 0.3048f, "feet just within 2000 m"},
        {"6562", true, std::nullopt, "6562 ft is above 2000 m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = ParseThreeStationDistance(c.text, c.imperial);
        ASSERT_EQ(got.has_value(), c.metres.has_value()) << c.text;
        if (got) {
            EXPECT_FLOAT_EQ(*got, *c.metres);
        }
    }
}

// The wizard by keys: a refused spacing, both spacings, Esc back a step, the
// material page with a hydrophone whose diameter is missing, then given.
TEST(ThreeStationSetup, TheWizardTakesBothSpacingsThenTheMaterialSensorAndDiameter)
{
    ThreeStationRig r("3st_setup");
    CThreeStationSetup4 wizard(TestUi(), r.db, false);
    KeyFeeder& f = r.feeder;
    f.Do([] { Screenshot("three_station_setup_red_blue.png"); });
    f.Type("0.5");
    f.Key(WM_KEY_ENTER);
    f.Do([] {
        EXPECT_EQ(FrontMessage(), 62389u);
        auto* d = FrontAs<CErrorDialog>();
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->Message().contains("1 - 2000")) << d->Message().toStdString();
    });
    f.Key(WM_KEY_ENTER);
    f.Do([&] { EXPECT_EQ(wizard.m_DlgMode, THREE_MODE_SETUP_RED_BLUE) << "the refused entry stays"; });
    f.Type("120");
    f.Key(WM_KEY_ENTER);
    f.Type("180");
    f.Key(WM_KEY_ENTER);
    f.Do([&] {
        EXPECT_EQ(wizard.m_DlgMode, THREE_MODE_SETUP_CONFIRM);
        EXPECT_EQ(wizard.GetDlgItemText(IDC_3SU_RED_BLUE), QString::fromUtf8("120.00 米"));
        EXPECT_EQ(wizard.GetDlgItemText(IDC_3SU_BLUE_YELLOW), QString::fromUtf8("180.00 米"));
        Screenshot("three_station_setup_confirm.png");
    });
    f.Key(WM_KEY_ESC);
    f.Do([&] {
        EXPECT_EQ(wizard.m_DlgMode, THREE_MODE_SETUP_BLUE_YELLOW);
        EXPECT_EQ(wizard.GetDlgItemText(IDC_3SU_ENTRY), "180") << "the typed spacing comes back";
    });
    f.Key(WM_KEY_ENTER);
    f.Key(WM_KEY_ENTER);  // the material page
    f.Do([] {
        ASSERT_TRUE(FrontAs<CThreeStationSetupDialog>());
        Screenshot("three_station_setup_material.png");
    });
    f.Key(WM_KEY_2);  // hydrophones: the diameter is needed
    f.Key(WM_KEY_ENTER);
    f.Do([] { EXPECT_EQ(FrontMessage(), 63262u); });
    f.Key(WM_KEY_ENTER);
    f.Key(WM_KEY_3);
    f.Type("150");
    f.Key(WM_KEY_ENTER);
    f.Key(WM_KEY_ENTER);  // accepted: the wizard closes too
    f.Start();
    EXPECT_EQ(wizard.DoModal(), IDOK);
    EXPECT_TRUE(f.Done());

    const ThreeStationSetup& s = wizard.Result();
    EXPECT_FLOAT_EQ(s.flRedBlue, 120.0f);
    EXPECT_FLOAT_EQ(s.flBlueYellow, 180.0f);
    EXPECT_EQ(s.record.nSensorType, 2);
    EXPECT_FLOAT_EQ(s.flDiameterMm, 150.0f);
    // The first material's table: 1013 .. 1242 m/s; 300 m is well within depth 0.
    EXPECT_FLOAT_EQ(s.velocities.Lowest, 1013.0f);
    EXPECT_FLOAT_EQ(s.velocities.Highest, 1242.0f);
    EXPECT_GT(s.velocities.Mean, s.velocities.Lowest);
    EXPECT_LT(s.velocities.Mean, s.velocities.Highest);
    EXPECT_EQ(s.record.nDepthRedBlue, 0);
    EXPECT_EQ(s.record.nDepthRedYellow, 0);
}

// Red, Blue and Yellow at 0, 120 and 300 m, the leak at 70 m, 1100 m/s.
constexpr double kVelocity = 1100.0;
constexpr double kLeak = 70.0;
constexpr double kPositions[3] = {0.0, 120.0, 300.0};

DataBlockRecord BlockOf(const SynthBlock& s)
{
    DataBlockRecord b;
    b.source = s.source;
    b.sensor_status = s.sensor_status;
    b.battery_level = s.battery_level;
    b.block_number = s.block_number;
    b.gain_exponent = s.gain_exponent;
    b.block_size = s.block_size;
    b.samples = s.samples;
    return b;
}

TEST(ThreeStationForm, ARunGivesTheVelocityAndLeakInEveryViewAndTheKc3OpensAgain)
{
    ThreeStationRig r("3st_form");
    CThreadMessageExchange& x = r.rig.app->Exchange();
    CRunControl& run = r.rig.app->Session()->RunControl();
    CThreeStationForm form(TestUi(), *r.rig.app, r.instrument->Screens(), r.db);
    const auto shown = r.screens->ShowThreeStationForm(form);

    NoiseSynth synth(7);
    for (int u = 0; u < 3; ++u) {
        SensorSignalParams p;
        p.delaySeconds = std::fabs(kPositions[u] - kLeak) / kVelocity;
        p.ownNoiseRms = 0.3;
        p.ownNoiseSeed = 100 + static_cast<std::uint64_t>(u);
        synth.AddSensor(p);
    }
    // The comms thread's answer to each start of sampling: confirmed.
    QTimer confirm;
    QObject::connect(&confirm, &QTimer::timeout, [&x] {
        if (FrontAs<CStartSamplingDlg>()) {
            x.Store<cmd::StartSampling>({true, E_NO_ERROR});
        }
    });
    confirm.start(20);

    KeyFeeder& f = r.feeder;
    // Yellow without its sensor: Enter cannot start.
    f.Do([&] {
        for (int unit = 0; unit < 4; ++unit)
            x.SetUnitResponded(unit, true);
        x.SetSensorConnected(1, true);
        x.SetSensorConnected(2, true);
        r.rig.app->Supervisor().OnStatusPeriod();
        EXPECT_FALSE(form.IsKeyEnabled(IDC_3ST_KEY_ENTER));
    });
    f.Key(WM_KEY_ENTER);
    f.Do([&] {
        EXPECT_EQ(FrontAs<CThreeStationForm>(), &form) << "nothing was started";
        x.SetSensorConnected(3, true);
        r.rig.app->Supervisor().OnStatusPeriod();
        EXPECT_TRUE(form.IsKeyEnabled(IDC_3ST_KEY_ENTER));
    });
    f.Key(WM_KEY_ENTER);  // the wizard
    f.Type("120");
    f.Key(WM_KEY_ENTER);
    f.Type("180");
    f.Key(WM_KEY_ENTER);
    f.Key(WM_KEY_ENTER);
    f.Key(WM_KEY_1);      // accelerometers
    f.Key(WM_KEY_ENTER);  // accepted: sampling starts
    // The rest once the run is going (the start waits on its own timers).
    KeyFeeder g;
    QTimer phase;
    QObject::connect(&phase, &QTimer::timeout, [&] {
        if (form.Running() && f.Done()) {
            phase.stop();
            g.Start();
        }
    });
    phase.start(20);
    g.Do([&] { EXPECT_EQ(form.GetDlgItemText(IDC_3ST_KEY_ENTER), QString::fromUtf8("停止")); });
    g.Key(WM_KEY_ESC);  // ignored while running
    // Twelve sets of blocks, as the comms thread stores them and posts 33811.
    for (int set = 0; set < 12; ++set)
        for (int unit = 1; unit <= 3; ++unit)
            g.Do([&, set, unit] {
                x.SetNewDataBlock(BlockOf(synth.MakeBlock(unit - 1, set, static_cast<std::uint8_t>(unit),
                                                          static_cast<std::uint16_t>(set))),
                                  run.m_nSamplingEpoch);
                form.HandleMessage(WM_NEW_DATA_BLOCK_3STATION, 0, 0);
            });
    g.Do([&] {
        EXPECT_EQ(FrontAs<CThreeStationForm>(), &form) << "Esc did not close a running form";
        EXPECT_TRUE(form.ResultAvailable());
        Screenshot("three_station_running.png");
    });
    g.Key(WM_KEY_ENTER);  // stop
    const struct {
        std::uint32_t key;
        int view;
        const char* shot;
    } views[] = {{WM_KEY_1, 6, "three_station_red_blue.png"},
                 {WM_KEY_2, 12, "three_station_blue_yellow.png"},
                 {WM_KEY_3, 10, "three_station_red_yellow.png"},
                 {WM_KEY_4, 14, "three_station_result.png"}};
    for (const auto& v : views) {
        g.Key(v.key);
        g.Do([&form, v] {
            EXPECT_EQ(form.View(), v.view);
            EXPECT_FALSE(form.GetDlgItemText(IDC_3ST_VELOCITY).isEmpty());
            // A pair's graph has a peak drawn; the result shows the diagram.
            const QImage& image = form.GraphImage();
            const int row = v.view == 14 ? image.height() / 2 + 3 : image.height() - 2;  // the pipe, or the columns' feet
            int coloured = 0;
            for (int px = 0; px < image.width(); ++px)
                coloured += image.pixelColor(px, row) != QColor(Qt::white);
            EXPECT_GT(coloured, 10) << v.shot;
            EXPECT_EQ(form.GetDlgItemText(IDC_3ST_TIME_DELAY).isEmpty(), v.view == 14) << v.shot;
            Screenshot(v.shot);
        });
    }
    g.Do([&] {
        const ThreeStationResult& res = form.Result();
        EXPECT_NEAR(res.Velocity, kVelocity, 0.02 * kVelocity);
        EXPECT_EQ(res.Valid, 1);
        EXPECT_NEAR(res.Pair2FarDistance, kLeak, std::max(0.5, 0.01 * 300.0));
        EXPECT_EQ(ThreeStationVelocityText(res.Velocity, false, false), form.GetDlgItemText(IDC_3ST_VELOCITY));
    });
    g.Key(WM_KEY_9);  // save: the name
    g.Type("42");
    g.Key(WM_KEY_ENTER);
    g.Do([&] {
        EXPECT_TRUE(fs::exists(r.rig.folder / "42.kc3"));
        EXPECT_EQ(form.FileName(), "\\NOR Flash\\42.kc3");
    });
    g.Key(WM_KEY_7);  // new
    g.Do([&] {
        EXPECT_FALSE(form.ResultAvailable());
        EXPECT_FALSE(form.SetupEntered());
        EXPECT_TRUE(form.GetDlgItemText(IDC_3ST_VELOCITY).isEmpty());
    });
    g.Key(WM_KEY_8);  // open
    g.Key(WM_KEY_ENTER);
    g.Do([&] {
        EXPECT_TRUE(form.FromFile());
        EXPECT_TRUE(form.ResultAvailable());
        EXPECT_NEAR(form.Result().Velocity, kVelocity, 0.02 * kVelocity);
        EXPECT_NEAR(form.Result().Pair2FarDistance, kLeak, 3.0);
        EXPECT_FALSE(form.GetDlgItemText(IDC_3ST_VELOCITY).isEmpty());
    });
    g.Key(WM_KEY_ESC);
    f.Start();
    form.DoModal();
    EXPECT_TRUE(f.Done());
    EXPECT_TRUE(g.Done()) << "the form closed before the run's steps";
}

// The diagram: a valid result marks the leak inside the pipe; an invalid one
// has no leak mark and says the leak is outside the sensors.
TEST(ThreeStationForm, TheDiagramMarksOnlyALeakThatLiesInsideThePipe)
{
    ThreeStationResult inside = NewThreeStationResult();
    inside.Pair[0].Distance = 120;
    inside.Pair[1].Distance = 180;
    inside.Pair[2].Distance = 300;
    DoThreeStationCalculation(inside, 20.0f / 1100, -180.0f / 1100, -160.0f / 1100);
    ASSERT_EQ(inside.Valid, 1);
    const auto mark = ThreeStationLeakMarkX(inside, THREE_STATION_GRAPH_WIDTH);
    ASSERT_TRUE(mark);
    EXPECT_NEAR(*mark, 30 + 70.0 * (THREE_STATION_GRAPH_WIDTH - 60) / 300.0, 2.0);

    ThreeStationResult outside = inside;
    DoThreeStationCalculation(outside, -120.0f / 1100, -180.0f / 1100, -300.0f / 1100);
    EXPECT_EQ(outside.Valid, 0);
    EXPECT_FALSE(ThreeStationLeakMarkX(outside, THREE_STATION_GRAPH_WIDTH));
    QImage image(THREE_STATION_GRAPH_WIDTH, THREE_STATION_GRAPH_HEIGHT, QImage::Format_RGB32);
    DrawThreeStationResult(TestStrings(), image, outside, false, true);
    EXPECT_TRUE(image.save(QString::fromStdString(ScreenshotPath("three_station_result_outside.png"))));

    // Velocities the field cannot show as a number are left empty.
    EXPECT_EQ(ThreeStationVelocityText(std::numeric_limits<float>::infinity(), false, false), "");
    EXPECT_EQ(ThreeStationVelocityText(0.0f, false, false), "");
    EXPECT_EQ(ThreeStationVelocityText(1100.0f, false, true), "1.100");
    EXPECT_EQ(ThreeStationVelocityText(1000.0f, true, false), "3281");
}

}  // namespace
}  // namespace vex2::ui::test
