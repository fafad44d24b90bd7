// Recordings in scenarios: the file read and resampled, the refusals naming
// their field, and what each use puts into the units' signals.
#include "recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include <unistd.h>

#include "correlation/correlation.h"
#include "correlation/noise_synth.h"
#include "leak_physics.h"
#include "scenario.h"

namespace vex2::sim {
namespace {

namespace fs = std::filesystem;

// Fixture whose sound files are written once and shared by the tests of the suite. Tests may add
// files of their own to the folder, but must leave the shared ones as they are, since the order in
// which tests run should not matter.
class RecordingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps two runs at the same time from deleting each other's folder.
        folder_ = fs::temp_directory_path() / ("vex2-sim-recording-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // 20 s of noise at 8000 Hz, with a fixed last argument. The offsets used in the tests (2,
        // 10, 19, 19.5 and 25 s) are chosen against this length.
        hiss_ = LeakLikeNoise(8000, 20.0, 150.0, 1000.0, 5);
        Write("hiss.wav", 8000, {hiss_});
        // 24000 samples are 3 s, long enough for a block, so silence is the reason for the refusal
        // and not the length.
        Write("silent.wav", 8000, {std::vector<float>(24000, 0.0f)});
        // 4000 samples at 8000 Hz are the 0.5 s that the "too short" message quotes.
        Write("short.wav", 8000, {std::vector<float>(hiss_.begin(), hiss_.begin() + 4000)});
        // The second channel is the first one played backwards: equally long and loud, but a
        // different sound, so swapped channels are noticed.
        Write("stereo.wav", 8000, {hiss_, std::vector<float>(hiss_.rbegin(), hiss_.rend())});
        std::ofstream(folder_ / "notes.wav") << "not a sound file\n";
        // 65 channels, one above the limit of 64. Each lasts a second.
        Write("many.wav", 8000, std::vector<std::vector<float>>(65, std::vector<float>(hiss_.begin(), hiss_.begin() + 8000)));
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    // A failed ASSERT leaves this helper but not its caller, so a test goes on after a failed
    // write and then fails again when it reads the file.
    static void Write(const std::string& name, int rate, const std::vector<std::vector<float>>& channels)
    {
        std::string error;
        ASSERT_TRUE(WriteWav(folder_ / name, rate, channels, error)) << error;
    }

    static std::optional<Scenario> Parse(const std::string& json, std::string& error)
    {
        // Passing the folder lets the JSON name its files without a path.
        return ParseScenario(json, error, folder_);
    }

    // Inline, so these need no definition outside the class. They are filled by SetUpTestSuite and
    // are empty before it.
    static inline fs::path folder_;
    static inline std::vector<float> hiss_;
};

// Compares the resampled samples with a sine computed directly at the new rate, which catches a
// wrong pitch, a wrong level and a shift in time together. Different tones in the two channels
// also show whether the channels stay apart.
TEST_F(RecordingTest, ATonesFrequencyAndLengthSurviveTheResampling)
{
    // 300 Hz at 44.1 kHz, 3 s; in the other channel 600 Hz.
    std::vector<float> low(3 * 44100), high(3 * 44100);
    for (std::size_t n = 0; n < low.size(); ++n) {
        low[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 300.0 * n / 44100.0));
        high[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 600.0 * n / 44100.0));
    }
    Write("tones.wav", 44100, {low, high});
    std::string error;
    auto r = ReadRecording(folder_ / "tones.wav", UNIT_SAMPLE_RATE, error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->sourceRateHz, 44100);
    ASSERT_EQ(r->channels.size(), 2u) << "channels kept";
    EXPECT_NEAR(r->Seconds(), 3.0, 0.01);
    // The phase of each tone against the ideal one at the new rate, away from the ends.
    for (std::size_t c = 0; c < 2; ++c) {
        const double hz = c == 0 ? 300.0 : 600.0;
        double worst = 0;
        // The margin is added to n instead of subtracted from Frames(): with unsigned numbers, a
        // recording under 1000 frames would otherwise wrap to a huge limit.
        for (std::size_t n = 1000; n + 1000 < r->Frames(); ++n) {
            const double ideal = 0.5 * std::sin(2 * std::numbers::pi * hz * n / UNIT_SAMPLE_RATE);
            worst = std::max(worst, std::abs(r->channels[c][n] - ideal));
        }
        // 0.005 is 1 % of the amplitude. The 600 Hz tone climbs at up to 2 * pi * 600 * 0.5 = 1885
        // per second, so a shift of about 2.7 microseconds already uses that up; one sample at
        // 44.1 kHz is 22.7 microseconds.
        EXPECT_LT(worst, 0.005) << "channel " << c + 1;
    }
}

TEST_F(RecordingTest, ARefusedRecordingNamesItsField)
{
    const std::string missing = (folder_ / "missing.wav").string();
    const struct {
        const char* why;
        // Strings rather than literals in the table, because some expected messages contain the
        // temporary folder, known only at run time.
        std::string json;
        std::string expected;  // the error must contain this
    } cases[] = {
        {"a file that is not there", R"({"leaks": [{"recording": {"file": "missing.wav"}}]})",
         "leaks[0].recording.file: cannot read \"" + missing + "\": no such file"},
        {"not a sound file", R"({"leaks": [{"recording": {"file": "notes.wav"}}]})",
         "leaks[0].recording.file: cannot read \"" + (folder_ / "notes.wav").string() + "\": "},
        {"a folder", R"({"leaks": [{"recording": {"file": "."}}]})", "leaks[0].recording.file: cannot read \"" +
                                                                          (folder_ / ".").string() +
                                                                          "\": not a regular file"},
        {"more channels than are read", R"({"leaks": [{"recording": {"file": "many.wav"}}]})",
         "leaks[0].recording.file: cannot read \"" + (folder_ / "many.wav").string() + "\": 65 channels (at most 64)"},
        {"silent", R"({"leaks": [{"recording": {"file": "silent.wav"}}]})",
         "leaks[0].recording.file: \"silent.wav\" is silent (channel 1 from start_s)"},
        {"shorter than a block", R"({"leaks": [{"recording": {"file": "short.wav", "loop": true}}]})",
         "leaks[0].recording.file: \"short.wav\" is too short: 0.5 s from start_s; at least one block"},
        {"the offset leaves less than a block", R"({"leaks": [{"recording": {"file": "hiss.wav", "start_s": 19.5}}]})",
         "leaks[0].recording.file: \"hiss.wav\" is too short"},
        {"the offset beyond the end", R"({"leaks": [{"recording": {"file": "hiss.wav", "start_s": 25}}]})",
         "leaks[0].recording.start_s: lies beyond the end of \"hiss.wav\" (20 s long)"},
        {"a channel the file lacks", R"({"leaks": [{"recording": {"file": "hiss.wav", "channel": 2}}]})",
         "leaks[0].recording.channel: \"hiss.wav\" has 1 channel(s) (got 2)"},
        {"no file", R"({"leaks": [{"recording": {"loop": true}}]})", "leaks[0].recording.file: missing"},
        {"a synthetic shape beside the recording",
         R"({"leaks": [{"shape": "flat", "recording": {"file": "hiss.wav"}}]})",
         "leaks[0].shape: not for a leak with a recording"},
        {"a logger's gain on a leak", R"({"leaks": [{"recording": {"file": "hiss.wav", "gain_db": 3}}]})",
         "leaks[0].recording.gain_db: unknown field"},
        {"a background at a unit without a sensor", R"({"units": {"base": {"background": {"file": "hiss.wav"}}}})",
         "units.base.background: the unit has no sensor to hear it"},
        {"a silent background", R"({"units": {"red": {"background": {"file": "silent.wav"}}}})",
         "units.red.background.file: \"silent.wav\" is silent"},
        {"a logger without its channels", R"({"logger": {"file": "stereo.wav"}})", "logger.channels: missing"},
        {"a logger channel the file lacks", R"({"logger": {"file": "stereo.wav", "channels": {"blue": 3}}})",
         "logger.channels.blue: \"stereo.wav\" has 2 channel(s) (got 3)"},
        {"a logger channel for a unit without a sensor",
         R"({"logger": {"file": "stereo.wav", "channels": {"yellow": 1}}})",
         "logger.channels.yellow: the unit has no sensor"},
        {"a background at a unit the logger plays",
         R"({"units": {"red": {"background": {"file": "hiss.wav"}}},
             "logger": {"file": "stereo.wav", "channels": {"red": 1}}})",
         "units.red.background: the unit replays logger channel 1 as recorded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        EXPECT_FALSE(Parse(c.json, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }

    // A relative path is taken from the scenario file's folder, not the current one.
    const fs::path file = folder_ / "scenario.json";
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // it is loaded below.
    std::ofstream(file) << R"({"leaks": [{"position_m": 30, "recording": {"file": "hiss.wav"}}]})";
    std::string error;
    auto s = LoadScenarioFile(file, error);
    ASSERT_TRUE(s) << error;
    // Stops the test here if there is no recording, as the next line dereferences it.
    ASSERT_TRUE(s->leaks[0].recording);
    EXPECT_NEAR(s->leaks[0].recording->audio->Seconds(), 20.0, 0.01);
}

// A block of a unit against the recording's samples: 1 when they are the
// same sound, whatever the scale.
double Likeness(const TimeBlock& block, std::span<const float> recording, std::size_t from)
{
    // Normalised correlation: the sum of products divided by the root of both energies, so a gain
    // on either side cancels out. No mean is subtracted.
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t n = 0; n < block.size(); ++n) {
        // The index wraps at the recording's end, which is how a looped recording is compared
        // across its seam.
        const double y = recording[(from + n) % recording.size()];
        xy += block[n] * y;
        xx += block[n] * block[n];
        yy += y * y;
    }
    // A silent block gives 0 / 0, which is NaN and fails both EXPECT_GT and EXPECT_LT, so silence
    // cannot pass as a match or as a mismatch.
    return xy / std::sqrt(xx * yy);
}

// Three scenarios, each with its own LeakPhysics so that playback starts from the first block: a
// recorded leak, a logger replay and a background. In the blocks returned, index 1 is Red and
// index 2 is Blue; channels given to Played() count from 1.
TEST_F(RecordingTest, EachUseOfARecordingIsWhatTheUnitHears)
{
    std::string error;
    // A recorded leak right at Red, no losses, a hydrophone and no other noise:
    // Red hears the recording itself from its first sample on, Blue the same
    // sound later.
    auto leak = Parse(R"({"pipe": {"segments": [{"length_m": 100, "beta_s_per_m": 0}]},
        "units": {"red": {"sensor": "hydrophone"}, "blue": {"sensor": "hydrophone"}},
        "noise": {"sensor_noise_db": -200},
        "leaks": [{"position_m": 0, "recording": {"file": "hiss.wav", "start_s": 2, "level_db": -6}}]})",
                      error);
    ASSERT_TRUE(leak) << error;
    {
        LeakPhysics physics(*leak);
        const auto played = leak->leaks[0].recording->Played(1);
        // Each call moves the simulation on by one block, so the order of the calls decides which
        // part of the recording a block is compared with.
        auto first = physics.NextBlocks();
        EXPECT_GT(Likeness(first[1], played, 0), 0.999);
        auto second = physics.NextBlocks();
        EXPECT_GT(Likeness(second[1], played, kBlockSamples), 0.999);
        // level_db sets the RMS: -6 dB is 10^(-0.3), about 0.50, so 0.40 to 0.60 is accepted.
        EXPECT_NEAR(Rms(std::vector<float>(second[1].begin(), second[1].end())), std::pow(10, -6 / 20.0), 0.1);
        const double delay = *physics.ArrivalDifference(1, 2);
        // The shift is unsigned and is subtracted from kBlockSamples below, so this works only
        // while Blue hears the leak after Red and by no more than one block. That is also why Blue
        // is checked on the second block: the sound that starts its first one would lie before the
        // recording.
        const auto shift = static_cast<std::size_t>(std::lround(delay * kSampleRate));
        EXPECT_GT(Likeness(second[2], played, kBlockSamples - shift), 0.9) << "Blue: the same sound, later";
        // The same comparison 25 samples off must fall apart, otherwise the match above would say
        // nothing about the delay.
        EXPECT_LT(Likeness(second[2], played, kBlockSamples - shift + 25), 0.5) << "and by that delay";
    }

    // Field data: two channels replayed at Red and Blue as they were recorded,
    // nothing added, and silence after the end when not looping.
    auto logger = Parse(R"({"leaks": [], "noise": {"hum": {"level_db": -10}},
        "logger": {"file": "stereo.wav", "channels": {"red": 2, "blue": 1}, "start_s": 10, "gain_db": 6}})",
                        error);
    // This scenario also asks for hum at -10 dB. The exact comparison below therefore shows that a
    // replayed unit gets no synthetic noise on top.
    ASSERT_TRUE(logger) << error;
    {
        LeakPhysics physics(*logger);
        const auto& spec = logger->logger->recording;
        const auto red = spec.Played(2);
        const auto blue = spec.Played(1);
        // 6 dB is a factor of about 1.995. The comparison is by ==, so the product here has to be
        // formed just as the simulation forms it, in double precision.
        const double gain = std::pow(10.0, 6 / 20.0);
        std::size_t played = 0;
        // One flag for the whole replay, so that a fault gives one failure and not one for each
        // sample.
        bool exact = true;
        // Runs through the whole blocks only; played then stands at the start of the remainder.
        for (; played + kBlockSamples <= red.size(); played += kBlockSamples) {
            auto blocks = physics.NextBlocks();
            for (std::size_t n = 0; n < kBlockSamples; ++n)
                exact = exact && blocks[1][n] == gain * red[played + n] && blocks[2][n] == gain * blue[played + n];
        }
        EXPECT_TRUE(exact) << "every sample as recorded, times the gain";
        // The recording ends inside this block. Its last sample sits at red.size() - played - 1,
        // which needs a remainder of at least one sample, as the subtraction is unsigned.
        auto tail = physics.NextBlocks();
        auto after = physics.NextBlocks();
        EXPECT_EQ(tail[1][red.size() - played - 1], gain * red.back());
        EXPECT_EQ(after[1][0], 0.0) << "no loop: silence after the end";
    }

    // A background at Blue only, looped: Blue hears it, Red does not.
    auto background = Parse(R"({"leaks": [], "noise": {"sensor_noise_db": -200},
        "units": {"blue": {"background": {"file": "hiss.wav", "start_s": 19, "loop": true, "level_db": -20}}}})",
                            error);
    ASSERT_TRUE(background) << error;
    {
        LeakPhysics physics(*background);
        const auto part = background->units[2].background->Played(1);
        // Starting at 19 s leaves about 1 s of sound. Below two blocks in length, it must run out
        // by the second block, which is what the loop check needs.
        ASSERT_LT(part.size(), 2 * kBlockSamples);
        physics.NextBlocks();
        auto second = physics.NextBlocks();  // crosses the loop's end
        EXPECT_GT(Likeness(second[2], part, kBlockSamples), 0.999);
        // -20 dB is an RMS of 0.1.
        EXPECT_NEAR(Rms(std::vector<float>(second[2].begin(), second[2].end())), 0.1, 0.03);
        // Red keeps just its sensor noise, and -200 dB is a factor of 1e-10, far under this limit.
        EXPECT_LT(Rms(std::vector<float>(second[1].begin(), second[1].end())), 1e-6);
    }
}

// Runs `pairs` block pairs through the hand-held's engine, coded as the units send them.
CorrelationResult CorrelateRedBlue(const Scenario& s, int pairs)
{
    LeakPhysics physics(s);
    // Declared before the engine, which is given its address, so that it is destroyed after the
    // engine.
    DocumentRecord doc;
    std::memset(&doc, 0, sizeof doc);
    CCorrelation engine;
    engine.SetDocument(&doc);
    engine.SetSensorCombination(6);
    engine.StartRun();
    for (int n = 0; n < pairs; ++n) {
        auto blocks = physics.NextBlocks();
        // Red and Blue send the same block number for the same stretch of time, and the pair is
        // complete before the next one starts.
        for (std::uint8_t unit : {1, 2}) {
            CodedSpectrum coded = CodeUnitSpectrum(UnitBlockSpectrum(blocks[unit]));
            SynthBlock b;
            b.source = unit;
            b.block_number = static_cast<std::uint16_t>(n);
            // The exponent belongs to the coded samples beside it, so both must come from the same
            // CodeUnitSpectrum call.
            b.gain_exponent = coded.gain_exponent;
            b.samples = coded.samples;
            engine.ProcessNewDataBlockRecord(b);
        }
    }
    return engine.Result();
}

// Takes the whole path from the scenario file through synthesis and coding to the correlation
// result, and compares the measured delay with the one LeakPhysics gives for the same scenario.
TEST_F(RecordingTest, TheShippedRecordedLeakLiesWhereTheScenarioPutsIt)
{
    std::string error;
    auto s = LoadScenarioFile(ResolveScenario("recorded-leak"), error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->leaks.at(0).recording);
    const CorrelationResult r = CorrelateRedBlue(*s, 16);
    const double expected = -*LeakPhysics(*s).ArrivalDifference(1, 2);  // negative: nearer Red
    // Accepts 409.6 microseconds to either side.
    EXPECT_NEAR(r.TimeDelay, expected, 2 * 204.8e-6);
}

}  // namespace
}  // namespace vex2::sim
