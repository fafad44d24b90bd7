/*
 * Checks the simulated pipe against hand-computed physics and against the correlation engine.
 * Scenarios are parsed from JSON or loaded by name, and LeakPhysics turns them into travel times
 * and into one signal block per unit. Some tests compare travel times, velocities or spectra
 * directly, while others code the blocks, feed them to the engine and expect its peak at the delay
 * the geometry predicts. The velocity table is state shared by the whole process, so the test that
 * replaces it has to put it back.
 */
#include "leak_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "correlation/correlation.h"
#include "correlation/noise_synth.h"
#include "materials.h"
#include "scenario.h"

namespace vex2::sim {
namespace {

Scenario Parse(const char* json)
{
    std::string error;
    auto s = ParseScenario(json, error);
    EXPECT_TRUE(s) << error;
    // A bad scenario marks the test as failed but still yields a default one, because a fatal
    // assertion cannot be used in a function that returns a value.
    return s.value_or(Scenario{});
}

// Runs `pairs` block pairs of two units through the hand-held's correlation
// engine, coded exactly as the units send them.
CorrelationResult Correlate(const Scenario& s, std::uint8_t unitA, std::uint8_t unitB, int pairs, int depth)
{
    LeakPhysics physics(s);
    DocumentRecord doc;
    // All settings other than the detection range stay zero, so results depend only on the
    // scenario and the depth.
    std::memset(&doc, 0, sizeof doc);
    doc.m_nDetectionRange = depth;
    CCorrelation engine;
    engine.SetDocument(&doc);
    // One bit per unit number: units 1 and 2 give the mask 6.
    engine.SetSensorCombination((1 << unitA) | (1 << unitB));
    engine.StartRun();
    for (int n = 0; n < pairs; ++n) {
        // One call yields the blocks of all units for the same stretch of time. Both units must be
        // served from it, since a second call would move the signal on and spoil the delay between
        // them.
        auto blocks = physics.NextBlocks();
        for (std::uint8_t unit : {unitA, unitB}) {
            CodedSpectrum coded = CodeUnitSpectrum(UnitBlockSpectrum(blocks[unit]));
            EXPECT_TRUE(coded.ok);
            SynthBlock b;
            b.source = unit;
            b.block_number = static_cast<std::uint16_t>(n);
            // The samples are scaled by this exponent, so the two must travel together from the
            // same coding.
            b.gain_exponent = coded.gain_exponent;
            b.samples = coded.samples;
            engine.ProcessNewDataBlockRecord(b);
        }
    }
    return engine.Result();
}

CorrelationResult CorrelateRedBlue(const Scenario& s, int pairs, int depth)
{
    return Correlate(s, 1, 2, pairs, depth);
}

TEST(LeakPhysicsTest, TravelTimesFollowTheSegmentsAndInvertToThePosition)
{
    // The joints lie at 80 m and 120 m, so the leak at 95 m is 15 m into the PVC with 25 m of it
    // left towards Blue.
    Scenario s = Parse(R"({"pipe": {"segments": [
        {"material": "cast_iron", "length_m": 80, "velocity_mps": 1250},
        {"material": "pvc", "length_m": 40, "velocity_mps": 480},
        {"material": "ductile_iron", "length_m": 60, "velocity_mps": 1200}]},
        "leaks": [{"position_m": 95}]})");
    LeakPhysics p(s);
    EXPECT_NEAR(p.TravelTime(0, 180), 80 / 1250.0 + 40 / 480.0 + 60 / 1200.0, 1e-12);
    EXPECT_NEAR(p.TravelTime(100, 90), 10 / 480.0, 1e-12) << "order of the ends does not matter";
    // Blue's travel time minus Red's: 0.10208 s - 0.09525 s = 0.00683 s. The leak is past the
    // middle of the 180 m pipe, yet its sound reaches Red first because the PVC is slow.
    const double expected = (25 / 480.0 + 60 / 1200.0) - (80 / 1250.0 + 15 / 480.0);
    ASSERT_TRUE(p.ArrivalDifference(1, 2));
    EXPECT_NEAR(*p.ArrivalDifference(1, 2), expected, 1e-12);
    EXPECT_NEAR(*p.PositionFromArrivalDifference(1, 2, expected), 95.0, 1e-6);
    EXPECT_FALSE(p.ArrivalDifference(1, 3)) << "Yellow is not on the pipe";
    EXPECT_FALSE(p.PositionFromArrivalDifference(1, 2, 1.0)) << "longer than the whole pipe: outside the sensors";
}

// A pipe typed on the hand-held takes its velocity from the shipped table; the
// simulated pipe must travel at the same speed or every located leak is off.
TEST(LeakPhysicsTest, SegmentVelocityComesFromTheInstrumentsTableAtTheDiameter)
{
    const auto dir = std::filesystem::temp_directory_path() / ("vex2_sim_velocity_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // Each row holds a material number, a diameter and a velocity. At 150 mm, halfway between
        // the rows for 100 and 200 mm, cast iron must come out at (1300 + 1100) / 2 = 1200.
        std::ofstream(dir / "mlist.fd") << "4 \"100.0\" \"1300\"\r\n4 \"200.0\" \"1100\"\r\n8 \"110.0\" \"410\"\r\n";
    }
    struct Case {
        const char* segment;
        double velocity;
    } cases[] = {
        {R"({"material": "cast_iron", "diameter_mm": 150})", 1200.0},  // between two rows
        {R"({"material": "cast_iron", "diameter_mm": 100})", 1300.0},
        {R"({"material": "cast_iron", "diameter_mm": 50})", 1300.0},   // below the table: its first row
        {R"({"material": "pvc", "diameter_mm": 160})", 410.0},
        {R"({"material": "steel", "diameter_mm": 150})", 1350.0},      // no row: the model's value
        {R"({"material": "pvc", "diameter_mm": 160, "velocity_mps": 500})", 500.0},
    };
    // Replaces the table for every later velocity lookup in this process, not just for one
    // scenario.
    SetVelocityTableFile(dir / "mlist.fd");
    for (const Case& c : cases) {
        const std::string json = std::string(R"({"pipe": {"segments": [)") + c.segment + "]}}";
        Scenario s = Parse(json.c_str());
        EXPECT_NEAR(LeakPhysics::SegmentVelocity(s.segments[0]), c.velocity, 1e-3) << c.segment;
    }
    SetVelocityTableFile(dir / "missing.fd");
    Scenario s = Parse(R"({"pipe": {"segments": [{"material": "cast_iron"}]}})");
    EXPECT_DOUBLE_EQ(LeakPhysics::SegmentVelocity(s.segments[0]), 1250.0) << "no table: the model's value";
    // An empty path brings back the shipped table, which later tests need. The scenario is not
    // parsed again, so the changed result also shows that the velocity is looked up at each call
    // and not stored by the parser.
    SetVelocityTableFile({});
    EXPECT_NEAR(LeakPhysics::SegmentVelocity(s.segments[0]), 1332.0, 1.0) << "the shipped table, 150 mm cast iron";
    std::filesystem::remove_all(dir);
}

TEST(LeakPhysicsTest, PlasticAttenuatesFarMoreThanMetal)
{
    // The leak right at Red; compare what reaches Blue 100 m away at 400 Hz.
    auto ratio_at_blue = [](const char* material) {
        // The sensor noise is set to -120 dB so that practically only the leak contributes to the
        // ratio, even where plastic leaves almost nothing of it.
        std::string json = std::string(R"({"pipe": {"segments": [{"material": ")") + material +
                           R"(", "length_m": 100}]}, "units": {"red": {"sensor": "hydrophone"},
                           "blue": {"sensor": "hydrophone"}}, "leaks": [{"position_m": 0, "shape": "flat"}],
                           "noise": {"sensor_noise_db": -120}})";
        Scenario s = Parse(json.c_str());
        LeakPhysics p(s);
        double red = 0, blue = 0;
        // Bins are 1 / kBlockSeconds Hz apart, so a frequency times the block length gives its
        // bin.
        const int bin = static_cast<int>(400.0 * kBlockSeconds);
        for (int n = 0; n < 8; ++n) {
            auto blocks = p.NextBlocks();
            auto r = UnitBlockSpectrum(blocks[1]);
            auto b = UnitBlockSpectrum(blocks[2]);
            // Summing 41 bins over 8 blocks evens out the random level of single bins.
            for (int k = bin - 20; k <= bin + 20; ++k) {
                red += std::norm(r[k]);
                blue += std::norm(b[k]);
            }
        }
        // The sums are energies, so the square root turns their ratio into one of amplitudes.
        return std::sqrt(blue / red);
    };
    const double metal = ratio_at_blue("cast_iron");
    const double plastic = ratio_at_blue("mdpe");
    // Amplitude falls as exp(-beta * frequency * distance). For metal the exponent is 0.48, which
    // leaves about 0.62. For plastic it is 18, which leaves about 1.5e-8, so the next check really
    // demands a ratio below 0.01.
    EXPECT_NEAR(metal, std::exp(-1.2e-5 * 400 * 100), 0.05);
    EXPECT_NEAR(plastic, std::exp(-4.5e-4 * 400 * 100), 0.01);
    EXPECT_LT(plastic, metal / 100);
}

TEST(LeakPhysicsTest, TheEnginesPeakLiesAtTheScenariosDelay)
{
    // Depth 0 for a short delay; depth 1 with a delay longer than a block, which
    // only the lagged block pairs can show: the signal must be continuous.
    const struct {
        const char* why;
        const char* json;
        int depth;
    } cases[] = {
        {"quiet metal main, leak nearer Red", R"({"pipe": {"segments": [{"material": "cast_iron", "length_m": 180}]},
            "leaks": [{"position_m": 62.5}], "noise": {"sensor_noise_db": -26}})",
         0},
        {"leak nearer Blue on plastic", R"({"pipe": {"segments": [{"material": "pvc", "length_m": 60}]},
            "units": {"red": {"sensor": "hydrophone"}, "blue": {"sensor": "hydrophone"}},
            "leaks": [{"position_m": 45, "low_hz": 10, "high_hz": 300}], "noise": {"sensor_noise_db": -30}})",
         0},
        {"delay longer than one block", R"({"pipe": {"segments": [{"material": "steel", "length_m": 1500, "beta_s_per_m": 0}]},
            "leaks": [{"position_m": 100}], "noise": {"sensor_noise_db": -20}})",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Scenario s = Parse(c.json);
        LeakPhysics p(s);
        // ArrivalDifference(1, 2) is Blue's time minus Red's and so is positive for a leak nearer
        // Red. The engine counts the other way, hence the minus sign.
        const double expected = -*p.ArrivalDifference(1, 2);  // negative: nearer Red (pipe sensor 1)
        // Correlate builds its own LeakPhysics from the scenario, so p serves only for the
        // expected value and its signal is never drawn on.
        CorrelationResult r = CorrelateRedBlue(s, 12, c.depth);
        // The peak may be off by about 0.41 ms either way.
        EXPECT_NEAR(r.TimeDelay, expected, 2 * 204.8e-6);
        EXPECT_GE(r.SNR, 3u);
    }
}

TEST(LeakPhysicsTest, TheThreeStationScenarioGivesEachPairItsDelay)
{
    std::string error;
    auto s = LoadScenarioFile(ResolveScenario("three-station"), error);
    // Has to stop the test here, because the optional is dereferenced on the next line.
    ASSERT_TRUE(s) << error;
    LeakPhysics p(*s);
    // In each combination the first-named unit is pipe sensor 1 (Sensor2Data).
    const struct {
        std::uint8_t first;
        std::uint8_t second;
    } pairs[] = {{1, 2}, {1, 3}, {2, 3}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::to_string(pair.first) + "-" + std::to_string(pair.second));
        const double expected = -*p.ArrivalDifference(pair.first, pair.second);
        CorrelationResult r = Correlate(*s, pair.first, pair.second, 10, 0);
        EXPECT_NEAR(r.TimeDelay, expected, 2 * 204.8e-6);
    }
    // The leak lies outside Blue-Yellow: that pair's delay is the whole span's
    // travel time, which is what measures the velocity in place.
    EXPECT_NEAR(*p.ArrivalDifference(2, 3), 150.0 / LeakPhysics::SegmentVelocity(s->segments[0]), 1e-9);
}

TEST(LeakPhysicsTest, UnitsWithoutASensorOnThePipeHearOnlyTheirOwnNoise)
{
    // Levels in dB are relative to an rms of 1, so -20 dB is 0.1 and -10 dB is 0.316. With no
    // harmonics, the hum is a single line at 50 Hz.
    Scenario s = Parse(R"({"units": {"base": {"sensor": "accelerometer"}}, "noise": {"sensor_noise_db": -20,
        "hum": {"level_db": -10, "harmonics": 0}}})");
    LeakPhysics p(s);
    auto blocks = p.NextBlocks();
    auto spectrum = UnitBlockSpectrum(blocks[0]);
    // 50 Hz hum at 0.316 rms over white noise at 0.1 rms: the hum bin stands far out.
    const int humBin = static_cast<int>(std::lround(50.0 * kBlockSeconds));
    double noise = 0;
    // The mean energy of 200 bins away from the hum serves as the noise floor.
    for (int k = 200; k < 400; ++k) {
        noise += std::norm(spectrum[k]);
    }
    noise /= 200;
    EXPECT_GT(std::norm(spectrum[humBin]), 100 * noise);
    double rms = 0;
    for (double v : blocks[0]) {
        rms += v * v;
    }
    rms = std::sqrt(rms / blocks[0].size());
    // Independent signals add in power: sqrt(0.01 + 0.1) is about 0.332. Any leak sound reaching
    // this unit would push the level above that.
    EXPECT_NEAR(rms, std::hypot(0.1, std::pow(10, -10 / 20.0)), 0.02);
}

}  // namespace
}  // namespace vex2::sim
