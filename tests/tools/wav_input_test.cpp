// kcdtool correlate --wav: generated recordings with a known delay between the
// sensors, correlated as a capture is, and the recordings it must refuse.
#include "kcd_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "correlation/noise_synth.h"
#include "recording.h"

namespace vex2::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What one run of the tool leaves behind. The two streams are kept apart so that a test can demand
// an empty standard output when a run is refused.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool inside the test process on string streams. The arguments start at the subcommand,
// without a program name.
Result Kcdtool(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int status = RunKcdtool(args, out, err);
    return {status, out.str(), err.str()};
}

// The same leak-like noise twice, the second `delay` samples later: the leak is
// nearer sensor 1 by that much travel time.
std::pair<std::vector<float>, std::vector<float>> DelayedPair(int rate, double seconds, int delay)
{
    // One second more than asked for: the half second skipped at the front and the half second
    // left at the end take up the shift.
    const auto noise = sim::LeakLikeNoise(rate, seconds + 1.0, 100.0, 1200.0, 77);
    const auto length = static_cast<std::size_t>(seconds * rate);
    const std::size_t lead = static_cast<std::size_t>(rate) / 2;  // room for either sign of delay
    std::vector<float> a(noise.begin() + lead, noise.begin() + lead + length);
    // Starting `delay` samples earlier in the noise makes a[i] come up again at b[i + delay]. At
    // 48 kHz with delay 1200, `a` starts at sample 24000 and `b` at 22800. The delay must stay
    // within half a second either way, or the iterators leave the noise.
    std::vector<float> b(noise.begin() + lead - delay, noise.begin() + lead - delay + length);
    return {a, b};
}

class WavCorrelateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder_ = fs::temp_directory_path() / ("vex2-wav-" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id would bring old files into the
        // test.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Each inner vector is one channel. A failed write is reported but the path is still returned,
    // so the test goes on; writing a name again replaces that file.
    std::string Write(const std::string& name, int rate, const std::vector<std::vector<float>>& channels)
    {
        const std::string path = (folder_ / name).string();
        std::string error;
        EXPECT_TRUE(sim::WriteWav(path, rate, channels, error)) << error;
        return path;
    }

    fs::path folder_;
};

// A 100 m pipe at 1000 m/s: a delay d (s) puts the leak (100 - 1000 d) / 2 m
// from sensor 1. Judged with the length and velocity the saved file carries.
TEST_F(WavCorrelateTest, AGeneratedPairWithAKnownDelayIsLocated)
{
    // Each case goes from noise to WAV files, through correlate with --save, and back through info
    // on the saved document. The first case is 1200 / 48000 = 0.025 s, so the leak is at (100 -
    // 25) / 2 = 37.5 m; the second is -130 / 8000 = -0.01625 s, which gives 58.125 m.
    struct Case {
        const char* why;
        int rateA, rateB;
        double secondsA, secondsB;
        int delay;          // samples at rateA; B later by this much (negative: earlier)
        bool twoChannel;    // one file holding both
    } cases[] = {
        {"two mono files at 48 kHz", 48000, 48000, 20, 20, 1200, false},
        {"one two-channel file at 8 kHz, the leak nearer sensor 2", 8000, 8000, 20, 20, -130, true},
        {"different rates and lengths: resampled and cut", 48000, 44100, 20, 14, 1200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Both signals are made at rateA and for secondsA; the second recording gets its own
        // length and rate further down.
        auto [a, b] = DelayedPair(c.rateA, c.secondsA, c.delay);
        std::vector<std::string> files;
        if (c.twoChannel) {
            files.push_back(Write("ab.wav", c.rateA, {a, b}));
        } else {
            files.push_back(Write("a.wav", c.rateA, {a}));
            // Cutting at the end leaves the start, and with it the delay, as it was. For 14 s at
            // 48 kHz 672000 samples remain; with equal lengths nothing changes.
            b.resize(static_cast<std::size_t>(c.secondsB * c.rateA));
            const std::string bAtA = Write("b.wav", c.rateA, {b});
            if (c.rateB != c.rateA) {
                // The same sound as another recorder would have taken it.
                std::string error;
                // The recording is read back at the other rate, then written under the same name.
                // The path in bAtA therefore names the 44.1 kHz file by the time it is passed to
                // the tool.
                auto other = sim::ReadRecording(bAtA, c.rateB, error);
                ASSERT_TRUE(other) << error;
                Write("b.wav", c.rateB, other->channels);
            }
            files.push_back(bAtA);
        }
        const std::string saved = (folder_ / "wav.kcd").string();
        std::vector<std::string> args{"correlate", "--wav"};
        args.insert(args.end(), files.begin(), files.end());
        for (const char* more : {"--pipe", "100:1000", "--json", "--save"})
            args.push_back(more);
        args.push_back(saved);
        const Result r = Kcdtool(args);
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        const json j = json::parse(r.out);

        // A second run reads the saved document, so the expected place rests on what was stored
        // and not on the --pipe argument.
        const Result info = Kcdtool({"info", saved, "--json"});
        ASSERT_EQ(info.status, EXIT_OK) << info.err;
        const json pipe = json::parse(info.out)["pipe"];
        const double velocity = pipe["segments"][0]["velocity_mps"];
        const double length = pipe["total_length_m"];
        // The delay is counted in samples at rateA, also when the second file has another rate.
        const double delay = static_cast<double>(c.delay) / c.rateA;
        const double truth = (length - velocity * delay) / 2.0;
        const double found = j["leak"]["from_sensor1_m"];
        std::printf("[ wav ] %s: leak %.2f m from sensor 1, found %.2f m, SNR %d\n", c.why, truth, found,
                    j["snr"].get<int>());
        // One percent of the length, but at least half a metre: 1 m for the 100 m pipe.
        EXPECT_NEAR(found, truth, std::max(0.5, 0.01 * length));

        const json& in = j["input"];
        EXPECT_EQ(in["kind"], "wav");
        // There are two entries even for one two-channel file, which gives its single rate twice.
        EXPECT_EQ(in["resampled_from_hz"], json({c.rateA, c.twoChannel ? c.rateA : c.rateB}));
        const double shorter = std::min(c.secondsA, c.secondsB);
        // A cut is reported only when the lengths differ; otherwise the field is there but null.
        // In the third case it must be 14 s, the shorter recording.
        if (c.secondsA != c.secondsB) {
            ASSERT_TRUE(in["cut_to_s"].is_number()) << in.dump();
            EXPECT_NEAR(in["cut_to_s"].get<double>(), shorter, 0.01);
        } else {
            EXPECT_TRUE(in["cut_to_s"].is_null()) << in.dump();
        }
        // Only whole blocks count. At 0.8388608 s a block, 20 s holds 23 and 14 s holds 16.
        const auto blocks = static_cast<std::size_t>(shorter * UNIT_SAMPLE_RATE / 4096.0);
        // One block either way is allowed, since resampling can move the length across a block
        // boundary.
        EXPECT_NEAR(static_cast<double>(in["blocks"].get<std::size_t>()), static_cast<double>(blocks), 1.0);
        EXPECT_EQ(j["capture"]["replies"], 2 * in["blocks"].get<std::size_t>()) << "both units, every block";
        // Every block of one unit must have found its partner from the other.
        EXPECT_EQ(j["pairs"], in["blocks"]);
        // Without this, a later case whose save failed could be judged by the document of the case
        // before.
        fs::remove(saved);
    }
}

// Each bad input stands beside a good one where the form of the call allows it, so only one thing
// can be the cause of the refusal.
TEST_F(WavCorrelateTest, RecordingsThatCannotBeUsedAreRefusedWithTheFileNamed)
{
    auto [a, b] = DelayedPair(8000, 5, 10);
    const std::string good = Write("good.wav", 8000, {a});
    // 40000 samples are 5 s at 8 kHz, as long as the good file, so silence is all that sets it
    // apart.
    const std::string silent = Write("silent.wav", 8000, {std::vector<float>(40000, 0.0f)});
    // 4000 samples are 0.5 s, less than the 0.8388608 s of one block.
    const std::string shortOne = Write("short.wav", 8000, {std::vector<float>(a.begin(), a.begin() + 4000)});
    const std::string three = Write("three.wav", 8000, {a, b, a});
    const std::string text = (folder_ / "notes.wav").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool opens it. The .wav name makes the content decide.
    std::ofstream(text) << "not a sound file\n";
    const std::string missing = (folder_ / "missing.wav").string();

    struct Case {
        const char* why;
        std::vector<std::string> wav;
        int status;
        // Looked for as a part of the line, so a case can leave the end open: the text file's
        // entry stops at the colon before the reason.
        std::string expected;  // in the one line on standard error
    } cases[] = {
        {"a file that is not there", {good, missing}, EXIT_REFUSED, "cannot read \"" + missing + "\": no such file"},
        {"a text file", {text, good}, EXIT_REFUSED, "cannot read \"" + text + "\": "},
        {"a folder", {folder_.string(), good}, EXIT_REFUSED, "not a regular file"},
        {"a silent recording", {good, silent}, EXIT_REFUSED, "\"" + silent + "\" is silent"},
        {"shorter than a block", {shortOne, good}, EXIT_REFUSED, "at least one block (0.8388608 s) is needed"},
        {"one file must hold two channels", {three}, EXIT_REFUSED, "has 3 channel(s); --wav takes one two-channel"},
        {"two files must be mono", {good, three}, EXIT_REFUSED, "has 3 channel(s); --wav takes two one-channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args{"correlate", "--wav"};
        args.insert(args.end(), c.wav.begin(), c.wav.end());
        const Result r = Kcdtool(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find("kcdtool: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        // Exactly one newline: a refusal is a single line, with no usage text or second message
        // after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty());
    }

    // Mistakes in the arguments themselves end with a different status from recordings that cannot
    // be used. The files named here are good, so only the form of the call can be wrong.
    struct Usage {
        const char* why;
        std::vector<std::string> args;
    } usages[] = {
        {"no file after --wav", {"correlate", "--wav"}},
        {"three files", {"correlate", "--wav", good, good, good}},
        {"a capture and recordings at once", {"correlate", "--wav", good, good, "--blocks", good}},
    };
    for (const Usage& u : usages) {
        SCOPED_TRACE(u.why);
        EXPECT_EQ(Kcdtool(u.args).status, EXIT_USAGE);
    }
    // Refused before anything is written.
    const std::string saved = (folder_ / "never.kcd").string();
    // The first recording is good, so the refusal comes from the second, and even then no document
    // may be left behind.
    EXPECT_EQ(Kcdtool({"correlate", "--wav", good, silent, "--save", saved}).status, EXIT_REFUSED);
    EXPECT_FALSE(fs::exists(saved));
}

}  // namespace
}  // namespace vex2::tools
