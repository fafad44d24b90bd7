/*
 * Runs the kcdtool commands inside the test process and checks their exit status, both output
 * streams and the files they write. Synthetic sensor replies with a known leak form a capture,
 * which is correlated and saved once; the two-station tests then read that shared run.kcd, so it
 * must stay unchanged, and damaged variants go under other names. The three-station tests build a
 * fresh folder for each test. Command-line errors, filter options and the PNG encoder are tested
 * without any such files.
 */
#include "kcd_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

#include "comms/data_block_record.h"
#include "correlation/correlation.h"
#include "correlation/noise_synth.h"
#include "correlation/three_station.h"
#include "files/three_station_file.h"
#include "files/results_file.h"
#include "files/text_field.h"
#include "tools/three_station_run.h"

namespace vex2::tools {
namespace {

// Returns the bytes unchanged; a missing file gives an empty vector, which is why callers check
// the size before they look at the first bytes.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One data-block reply on the wire, as basesim --record writes it.
void AppendReply(std::vector<std::uint8_t>& capture, const SynthBlock& b, std::uint8_t sensorStatus = 1)
{
    namespace reply = data_block_reply;
    // Zeroed first, so the bytes of the reply that are not set below are 0.
    std::array<std::uint8_t, reply::kSize> r{};
    r[reply::kType] = 7;
    r[reply::kSource] = b.source;
    r[reply::kSensorStatus] = sensorStatus;
    r[reply::kBatteryLevel] = b.battery_level;
    WriteBigEndian16(r, reply::kBlockNumber, b.block_number);
    r[reply::kGainExponent] = static_cast<std::uint8_t>(b.gain_exponent);
    // Never copies more than 2800 bytes, whatever the length of the sample list.
    std::memcpy(r.data() + reply::kSamples, b.samples.data(), std::min<std::size_t>(b.samples.size(), 2800));
    capture.insert(capture.end(), r.begin(), r.end());
}

// The two streams are kept apart so a test can ask that a refused command printed its reason and
// no result.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Calls the command's entry function directly. The streams are new for each call, so a message
// from one run cannot satisfy the check of another.
Result Kcdtool(std::vector<std::string> args)
{
    std::ostringstream out, err;
    const int status = RunKcdtool(args, out, err);
    return {status, out.str(), err.str()};
}

// The capture is correlated once and its answer kept in saved_, since the tests need both the file
// and the figures of the run that made it. Setup itself does not check that run; the first test
// asserts its status.
class KcdtoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process number separates test programs that run at the same time; an old folder of
        // the same name is cleared first.
        folder_ = std::filesystem::temp_directory_path() / ("vex2-kcdtool-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // A 100 m pipe at 1000 m/s between Red (sensor 1) and Blue; the leak 30 m
        // from Red: 0.03 s to Red, 0.07 s to Blue, so the delay is -0.04 s.
        NoiseSynth synth(7);
        const int red = synth.AddSensor({0.03, 1.0, 0.3, 11});
        const int blue = synth.AddSensor({0.07, 0.8, 0.3, 12});
        for (int n = 0; n < 24; ++n) {
            AppendReply(capture_, synth.MakeBlock(red, n, 1, static_cast<std::uint16_t>(n)));
            // This extra reply comes before Blue's real block 5, so leaving it out must not cost a
            // pair. Its number 999 fits no Red block.
            if (n == 5)  // a block the base unit flags as without sensor: never used
                AppendReply(capture_, synth.MakeBlock(blue, n, 2, 999), 0);
            AppendReply(capture_, synth.MakeBlock(blue, n, 2, static_cast<std::uint16_t>(n)));
        }
        WriteAll(Path("run.cap"), capture_);
        // The capture must be on disk before this call, and the run.kcd it saves is the input of
        // the tests that follow.
        saved_ = Kcdtool({"correlate", "--blocks", Path("run.cap"), "--combination", "RED_BLUE", "--depth", "0",
                      "--pipe", "60:1000", "--pipe", "40:1000", "--json", "--save", Path("run.kcd")});
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

    static std::string Path(const std::string& name) { return (folder_ / name).string(); }

    static inline std::filesystem::path folder_;
    static inline std::vector<std::uint8_t> capture_;
    static inline Result saved_;
};

TEST_F(KcdtoolTest, CorrelatingACaptureFindsTheLeakAndSavesAResultsFile)
{
    ASSERT_EQ(saved_.status, EXIT_OK) << saved_.err;
    const auto j = nlohmann::json::parse(saved_.out);
    // 24 replies from Red, 24 from Blue and the flagged one make 49. One is skipped, and all 24
    // pairs are still complete.
    EXPECT_EQ(j["capture"]["replies"], 49);
    EXPECT_EQ(j["capture"]["skipped"], 1);
    EXPECT_EQ(j["capture"]["resynchronisations"], 1);
    EXPECT_EQ(j["pairs"], 24);
    EXPECT_NEAR(j["time_delay_s"].template get<double>(), -0.04, 0.0005);
    // The distance follows from the delay: (100 m + 1000 m/s x -0.04 s) / 2 = 30 m from sensor 1,
    // which leaves 70 m to sensor 2.
    EXPECT_NEAR(j["leak"]["from_sensor1_m"].get<double>(), 30.0, 0.3);
    EXPECT_NEAR(j["leak"]["from_sensor2_m"].get<double>(), 70.0, 0.3);
    EXPECT_FALSE(j["leak"]["out_of_bracket"].get<bool>());
    EXPECT_GT(j["snr"].get<int>(), 3);
    EXPECT_EQ(j["graph_heights"].size(), 450u);
    // The peak column has a fixed height, so this ties peak_column to the graph: a column number
    // off the peak would normally show another height.
    EXPECT_EQ(j["graph_heights"][j["peak_column"].get<int>()], 135);
    EXPECT_EQ(std::filesystem::file_size(Path("run.kcd")), RESULTS_FILE_SIZE);
}

TEST_F(KcdtoolTest, InfoDescribesTheSavedFile)
{
    const auto r = Kcdtool({"info", Path("run.kcd"), "--json"});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["version"], 11);
    EXPECT_EQ(j["form"], "current");
    EXPECT_EQ(j["sensor_combination"], 6);
    EXPECT_EQ(j["sensor_combination_name"], "RED_BLUE");
    EXPECT_EQ(j["sensor1"], "Red");
    EXPECT_EQ(j["depth"], 0);
    EXPECT_EQ(j["pair_count"], 24);
    EXPECT_EQ(j["pipe"]["segments"].size(), 2u);
    // The two sections, 60 m and 40 m, are added up; the small tolerance allows for rounding in
    // the stored lengths.
    EXPECT_NEAR(j["pipe"]["total_length_m"].get<double>(), 100.0, 1e-4);
    // With bins 1.1920929 Hz apart a block lasts about 0.839 s, so 24 blocks take 20.1 s, shown as
    // 20 whole seconds.
    EXPECT_EQ(j["elapsed"], "00:00:20");
    EXPECT_EQ(j["date"].get<std::string>().size(), 11u);

    const auto text = Kcdtool({"info", Path("run.kcd")});
    ASSERT_EQ(text.status, EXIT_OK);
    EXPECT_NE(text.out.find("RED_BLUE (6)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Block pairs:        24"), std::string::npos) << text.out;
}

TEST_F(KcdtoolTest, RecorrelateReproducesTheRunAndFollowsOtherFilters)
{
    const auto same = Kcdtool({"recorrelate", Path("run.kcd"), "--json"});
    ASSERT_EQ(same.status, EXIT_OK) << same.err;
    const auto a = nlohmann::json::parse(same.out);
    const auto run = nlohmann::json::parse(saved_.out);
    // Compared for equality, not nearness: the file must hold enough to repeat the run's
    // calculation to the last digit.
    EXPECT_EQ(a["time_delay_s"], run["time_delay_s"]);
    EXPECT_EQ(a["graph_heights"], run["graph_heights"]);

    // Filtering away everything leaves no peak worth the name; a band keeps it.
    const auto band = Kcdtool({"recorrelate", Path("run.kcd"), "--low", "100", "--high", "900", "--notch", "400-450",
                           "--json"});
    ASSERT_EQ(band.status, EXIT_OK) << band.err;
    const auto b = nlohmann::json::parse(band.out);
    EXPECT_NEAR(b["time_delay_s"].get<double>(), -0.04, 0.0005);
    EXPECT_EQ(b["filters"]["low_hz"], 100);
    EXPECT_EQ(b["filters"]["notches"].size(), 1u);
    // The delay alone would not show that the options were used, since it stays within the
    // tolerance; the changed graph does.
    EXPECT_NE(b["graph_heights"], a["graph_heights"]);

    const auto noFlip = Kcdtool({"recorrelate", Path("run.kcd"), "--no-flip", "--json"});
    ASSERT_EQ(noFlip.status, EXIT_OK);
    EXPECT_EQ(nlohmann::json::parse(noFlip.out)["flip"], false);
}

TEST_F(KcdtoolTest, ExportWritesTheGraphAsCsvAndPng)
{
    const auto r = Kcdtool({"export", Path("run.kcd"), "--csv", Path("g.csv"), "--png", Path("g.png")});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    std::ifstream csv(Path("g.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "column,time_s,value");
    int rows = 0;
    // The starting time lies far below any column's time, so the first row passes the check that
    // times rise.
    double lastTime = -1e9, peakValue = -1, peakTime = 0;
    while (std::getline(csv, line)) {
        int column;
        double time, value;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf", &column, &time, &value), 3) << line;
        // Columns must be numbered from 0 without gaps, so the row counter serves as the expected
        // number.
        EXPECT_EQ(column, rows);
        EXPECT_GT(time, lastTime);
        lastTime = time;
        // The strict comparison keeps the first of equal peaks.
        if (value > peakValue) {
            peakValue = value;
            peakTime = time;
        }
        ++rows;
    }
    EXPECT_EQ(rows, 450);
    // The time is read off a graph column here, which is coarser than the reported delay; hence
    // 0.002 s instead of the 0.0005 s used for time_delay_s.
    EXPECT_NEAR(peakTime, -0.04, 0.002);

    const auto png = ReadAll(Path("g.png"));
    // Must hold before the next check, which takes the first 8 bytes; these are the fixed
    // signature every PNG file starts with.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
}

TEST_F(KcdtoolTest, RecorrelateWithAWeightingFindsTheSameLeak)
{
    const auto plain = nlohmann::json::parse(Kcdtool({"recorrelate", Path("run.kcd"), "--json"}).out);
    EXPECT_FALSE(plain.contains("weighting")) << "without the option the answer is as it always was";
    // The mixed spelling is deliberate: the option is expected to be accepted in capitals as well
    // as in small letters.
    for (const char* w : {"phat", "SCOT", "plain"}) {
        const auto r = Kcdtool({"recorrelate", Path("run.kcd"), "--weighting", w, "--json"});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_NEAR(j["time_delay_s"].get<double>(), -0.04, 0.0005) << w;
        EXPECT_NEAR(j["leak"]["from_sensor1_m"].get<double>(), 30.0, 0.3) << w;
        SpectralWeighting parsed{};
        ASSERT_TRUE(ParseSpectralWeighting(w, parsed));
        // The expected name goes through the parser, so the test compares the weighting meant and
        // not the spelling typed.
        EXPECT_EQ(j["weighting"], SpectralWeightingName(parsed));
        // Asking for the plain weighting must equal giving no option at all. The other two must
        // change the graph, or the option would have been ignored, although the leak stays in the
        // same place.
        if (parsed == SpectralWeighting::Plain)
            EXPECT_EQ(j["graph_heights"], plain["graph_heights"]);
        else
            EXPECT_NE(j["graph_heights"], plain["graph_heights"]) << w;
    }
}

TEST_F(KcdtoolTest, TheJsonCarriesTheConfidence)
{
    // A clear leak, correlated from the capture and again from the file, with
    // each weighting: trusted, with the figures behind it.
    const auto correlated = nlohmann::json::parse(saved_.out);
    ASSERT_TRUE(correlated.contains("confidence"));
    EXPECT_EQ(correlated["confidence"]["level"], "trusted");
    for (const char* w : {"plain", "phat", "scot"}) {
        const auto r = Kcdtool({"recorrelate", Path("run.kcd"), "--weighting", w, "--json"});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        const auto c = nlohmann::json::parse(r.out)["confidence"];
        EXPECT_EQ(c["level"], "trusted") << w;
        EXPECT_EQ(c["pairs"], 24) << w;
        EXPECT_GT(c["significance"].get<double>(), 4.0) << w;
        EXPECT_GT(c["lead"].get<double>(), 0.0) << w;
        EXPECT_FALSE(c["peak_at_zero"].get<bool>()) << w;
        // These figures are only checked for being present, as their values depend on the
        // weighting.
        for (const char* key : {"time_delay_s", "peak_ratio", "independent_lags", "false_alarm", "guard_values",
                                "line_share", "lines"})
            EXPECT_TRUE(c.contains(key)) << key;
    }
    const auto text = Kcdtool({"recorrelate", Path("run.kcd")});
    EXPECT_NE(text.out.find("Confidence:   trusted"), std::string::npos) << text.out;
    // Every level has its name.
    for (auto level : {ConfidenceLevel::None, ConfidenceLevel::Unsure, ConfidenceLevel::Interference,
                       ConfidenceLevel::Trusted}) {
        // Filled by hand because the synthetic runs do not reach each level; only the name in the
        // JSON is of interest.
        CorrelationConfidence c;
        c.level = level;
        EXPECT_EQ(DescribeConfidence(c)["level"], ConfidenceLevelName(level));
    }
}

// A leak under a pump's line common to both sensors (55.7 Hz, between bins, so
// it leaks into every bin of the unwindowed blocks with one phase difference),
// 50 dB above the leak's bins. The live run whitens its Hann-windowed sums;
// the saved file holds only the plain ones. correlate must report what the
// instrument showed at the end of the run, not what the file gives again.
TEST_F(KcdtoolTest, CorrelateReportsTheLiveRunsWhitenedConfidence)
{
    NoiseSynth synth(19);
    const int red = synth.AddSensor({0.03, 1.0, 0.3, 21});
    const int blue = synth.AddSensor({0.07, 0.8, 0.3, 22});
    std::vector<std::uint8_t> capture;
    for (int n = 0; n < 30; ++n) {
        // The blocks are put together by hand because the pump's tone has to be added to the
        // samples before the spectrum is coded.
        for (int s : {red, blue}) {
            UnitBlock x{};
            synth.Sensor(s).FillBlock(n, x);
            for (int i = 0; i < UNIT_BLOCK_SAMPLES; ++i) {
                // Time runs on from block to block, so the tone is one unbroken line. Starting
                // again at 0 in each block would give a signal that jumps at every block edge.
                const double t = (static_cast<double>(n) * UNIT_BLOCK_SAMPLES + i) / UNIT_SAMPLE_RATE;
                // The tone reaches Blue 0.9 rad apart from Red. At 55.7 Hz that is 0.9 / (2 pi x
                // 55.7) = 0.0026 s, or that plus whole periods, so it pulls the correlation
                // towards delays other than the leak's -0.04 s.
                x[i] += (s == red ? 10.0 : 7.0) * std::cos(2.0 * 3.141592653589793 * 55.7 * t + (s == red ? 0.0 : 0.9));
            }
            const CodedSpectrum coded = CodeUnitSpectrum(UnitBlockSpectrum(x));
            // A block that could not be coded would make the rest of the test meaningless, so it
            // ends here.
            ASSERT_TRUE(coded.ok);
            SynthBlock b;
            // Source 1 is Red and 2 is Blue, as in the fixture's own capture; both get the block
            // number n and so belong together.
            b.source = static_cast<std::uint8_t>(s == red ? 1 : 2);
            b.block_number = static_cast<std::uint16_t>(n);
            b.gain_exponent = coded.gain_exponent;
            b.samples = coded.samples;
            AppendReply(capture, b);
        }
    }
    WriteAll(Path("lines.cap"), capture);
    for (const char* w : {"phat", "scot"}) {
        const std::string saved = Path(std::string("lines-") + w + ".kcd");
        const auto live = Kcdtool({"correlate", "--blocks", Path("lines.cap"), "--combination", "RED_BLUE", "--depth",
                                   "0", "--pipe", "60:1000", "--pipe", "40:1000", "--weighting", w, "--json", "--save",
                                   saved});
        ASSERT_EQ(live.status, EXIT_OK) << live.err;
        const auto j = nlohmann::json::parse(live.out);
        EXPECT_EQ(j["weighting"], w == std::string("phat") ? "PHAT" : "SCOT");
        EXPECT_EQ(j["confidence"]["weighting"], j["weighting"]);
        // Tells which sums the confidence rests on: true for the live run, false below when the
        // same run is read back from its file.
        EXPECT_TRUE(j["confidence"]["windowed_sums"].get<bool>()) << w;
        // The leak must still be found under the louder tone, but with 0.5 m allowed instead of
        // the 0.3 m of the undisturbed run.
        EXPECT_NEAR(j["leak"]["from_sensor1_m"].get<double>(), 30.0, 0.5) << w;
        EXPECT_EQ(j["confidence"]["level"], "trusted") << w;
        // The same run from the file: plain sums, the lines' leakage decides.
        const auto file = nlohmann::json::parse(Kcdtool({"recorrelate", saved, "--weighting", w, "--json"}).out);
        EXPECT_FALSE(file["confidence"]["windowed_sums"].get<bool>()) << w;
        EXPECT_NE(file["confidence"]["level"], "trusted") << w;
    }
    // Plain: the live result and the file's are the same correlation.
    const auto live = nlohmann::json::parse(saved_.out);
    const auto file = nlohmann::json::parse(Kcdtool({"recorrelate", Path("run.kcd"), "--json"}).out);
    EXPECT_EQ(live["graph_heights"], file["graph_heights"]);
    // Without a weighting, live run and file must agree in every figure of the confidence, so
    // whole JSON objects are compared.
    EXPECT_EQ(live["confidence"], file["confidence"]);
}

TEST_F(KcdtoolTest, CoherenceIsExportedAsJsonCsvAndPng)
{
    const auto r = Kcdtool({"coherence", Path("run.kcd"), "--json", "--csv", Path("c.csv"), "--png", Path("c.png")});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["pairs"], 24);
    // Coherence averaged over N pairs does not fall to zero for unrelated signals but to about
    // 1/N; with 24 pairs that is 0.042.
    EXPECT_NEAR(j["bias"].get<double>(), 1.0 / 24, 1e-9);
    ASSERT_EQ(j["coherence"].size(), 1024u);
    // The leak is far above the sensors' own noise: most bins are coherent.
    double mean = 0;
    for (const auto& v : j["coherence"])
        mean += v.get<double>() / 1024;
    EXPECT_GT(mean, 0.5);
    // The band can be null when nothing is suggested, so this is checked before its edges are
    // read.
    ASSERT_FALSE(j["suggested_band"].is_null());
    const double low = j["suggested_band"]["low_hz"].get<double>();
    const double high = j["suggested_band"]["high_hz"].get<double>();
    // Both edges are open checks: the suggested band must contain at least the range from 100 to
    // 900 Hz.
    EXPECT_LT(low, 100.0);
    EXPECT_GT(high, 900.0);

    std::ifstream csv(Path("c.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "bin,frequency_hz,coherence");
    int rows = 0;
    while (std::getline(csv, line)) {
        int bin;
        double hz, value;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf", &bin, &hz, &value), 3) << line;
        EXPECT_EQ(bin, rows);
        // Each bin is 1.1920929 Hz wide and bin 0 lies at 0 Hz, so the last one, 1023, is at about
        // 1219.5 Hz.
        EXPECT_NEAR(hz, bin * 1.1920929, 1e-3);
        // The table must repeat the JSON's values; the tolerance covers the digits lost in writing
        // them as text.
        EXPECT_NEAR(value, j["coherence"][bin].get<double>(), 1e-6);
        ++rows;
    }
    EXPECT_EQ(rows, 1024);

    const auto png = ReadAll(Path("c.png"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));

    // The picture: deeper green inside the band, on the filter screen's columns.
    CoherenceOutcome outcome;
    ResultsFileInfo info;
    DocumentRecord record{};
    ASSERT_EQ(LoadResultsFile(Path("run.kcd"), record, &info), ResultsFileStatus::Ok);
    // The returned optional carries the reason for a refusal; empty means that outcome has been
    // filled in and can be drawn.
    ASSERT_FALSE(FileCoherence(record, outcome).has_value());
    const Image image = DrawCoherence(outcome);
    // 500 x 0.412295073 = 206.1, cut to 206, and the left margin of 10 make column 216. The row
    // chosen next leaves 10 rows below it, so it is the lowest one of the graph area.
    const int inside = 10 + static_cast<int>(500 * 0.412295073);
    const int bottom = image.Height() - 11;
    EXPECT_EQ(image.Get(inside, bottom), (Rgb{150, 214, 150}));
    EXPECT_EQ(image.Get(inside, 10), (Rgb{255, 255, 255})) << "nothing above 100 %";

    const auto text = Kcdtool({"coherence", Path("run.kcd")});
    ASSERT_EQ(text.status, EXIT_OK);
    EXPECT_NE(text.out.find("Suggested:"), std::string::npos) << text.out;
}

TEST_F(KcdtoolTest, UnusableFilesAreRefusedWithTheReason)
{
    auto file = ReadAll(Path("run.kcd"));
    auto wrongVersion = file;
    // The version is stored low byte first. The file has 11 there, so a 1 in the second byte makes
    // 11 + 256 = 267, the number expected in the message.
    wrongVersion[1] = 1;
    WriteAll(Path("v267.kcd"), wrongVersion);
    // 80000 bytes lies between the two accepted sizes, so neither form can match.
    WriteAll(Path("short.kcd"), std::vector<std::uint8_t>(file.begin(), file.begin() + 80000));
    auto tooFewPairs = file;
    // The 2 in the offset skips the version field. One byte is enough for the depth, because the
    // run was saved with depth 0 and the bytes above it are zero already.
    tooFewPairs[2 + 588] = 2;  // depth 2 with ...
    // The old count of 24 is cleared in all 4 bytes before the new low byte is set.
    std::memset(tooFewPairs.data() + 2 + 584, 0, 4);
    tooFewPairs[2 + 584] = 2;  // ... only 2 pairs
    WriteAll(Path("few.kcd"), tooFewPairs);
    std::filesystem::create_directories(Path("folder.kcd"));
    // Loads the good file, changes one value and saves it under a new name. Saving must succeed
    // even with a bad value, so that the refusal tested below comes from reading the file. A
    // failed ASSERT leaves only this lambda.
    auto damaged = [](const char* name, auto change) {
        auto record = std::make_unique<DocumentRecord>();
        ASSERT_EQ(LoadResultsFile(Path("run.kcd"), *record), ResultsFileStatus::Ok);
        change(*record);
        ASSERT_EQ(SaveResultsFile(Path(name), *record), ResultsFileStatus::Ok);
    };
    damaged("depth.kcd", [](DocumentRecord& r) { r.m_nDetectionRange = 7; });
    // Messages count the sections from 1, so Pipe[1] appears as segment 2 and Pipe[0] in the next
    // case as segment 1.
    damaged("velocity.kcd", [](DocumentRecord& r) { r.Pipe[1].flVelocity = std::nanf(""); });
    damaged("material.kcd", [](DocumentRecord& r) { r.Pipe[0].nMaterialIndex = 300; });
    damaged("filter.kcd", [](DocumentRecord& r) { r.Filters.flHighCutoff = INFINITY; });
    struct Case {
        const char* why;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"no such file", {"info", Path("absent.kcd")}, "cannot be opened"},
        {"a folder", {"info", Path("folder.kcd")}, "cannot be opened"},
        {"version 267", {"info", Path("v267.kcd")}, "(version 267)"},
        {"wrong size", {"recorrelate", Path("short.kcd")}, "(80000 bytes; expected 78590 or 83578)"},
        {"too few pairs for the depth", {"recorrelate", Path("few.kcd")}, "too few block pairs (2) for depth 2"},
        {"a depth beyond the engine's", {"recorrelate", Path("depth.kcd")}, "(depth 7)"},
        {"a speed that is not a number", {"info", Path("velocity.kcd")}, "(pipe segment 2: velocity)"},
        {"a material beyond the table", {"coherence", Path("material.kcd")}, "(pipe segment 1: material 300)"},
        {"an endless cut-off", {"export", Path("filter.kcd"), "--csv", Path("filter.csv")}, "(filter cut-off)"},
        {"capture of results file bytes", {"correlate", "--blocks", Path("run.kcd"), "--combination", "6", "--depth", "0"},
         "is not a data-block reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto r = Kcdtool(c.args);
        EXPECT_EQ(r.status, EXIT_REFUSED);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused file must give no partial result on standard output, where a script would take
        // it for an answer.
        EXPECT_TRUE(r.out.empty());
    }
}

// The test writes none of the files named here. A usage error is therefore expected before any
// file is opened; otherwise the answer would be the refusal for a file that cannot be opened.
TEST(KcdtoolCommandLineTest, LinesThatCannotBeUnderstoodAreUsageErrors)
{
    struct Case {
        const char* why;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"nothing", {}, "no command given"},
        {"unknown command", {"frobnicate", "x.kcd"}, "unknown command 'frobnicate'"},
        {"unknown option", {"info", "x.kcd", "--colour"}, "unknown option --colour"},
        {"missing value", {"recorrelate", "x.kcd", "--low"}, "--low needs a value"},
        {"not a number", {"recorrelate", "x.kcd", "--low", "12abc"}, "'12abc' is not a frequency"},
        {"beyond the band", {"recorrelate", "x.kcd", "--high", "5000"}, "'5000' is not a frequency"},
        {"negative", {"recorrelate", "x.kcd", "--low", "-5"}, "'-5' is not a frequency"},
        {"notch without dash", {"recorrelate", "x.kcd", "--notch", "50"}, "is not LO-HI"},
        {"no file", {"info"}, "give exactly one results file"},
        {"export without output", {"export", "x.kcd"}, "give --csv OUT and/or --png OUT"},
        {"correlate without depth", {"correlate", "--blocks", "c", "--combination", "6"}, "--depth D"},
        {"three-station is not a pair", {"correlate", "--combination", "14"}, "is not a sensor pair"},
        {"bad pipe", {"correlate", "--pipe", "0:1000"}, "is not LENGTH:VELOCITY"},
        {"unknown weighting", {"recorrelate", "x.kcd", "--weighting", "roth"}, "is not plain, phat or scot"},
        {"coherence of nothing", {"coherence"}, "give exactly one two-station results file"},
        {"coherence of a three-station file", {"coherence", "x.kc3"}, "give exactly one two-station results file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto r = Kcdtool(c.args);
        EXPECT_EQ(r.status, EXIT_USAGE);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const auto help = Kcdtool({"--help"});
    // Asking for help is a success and its text goes to standard output, unlike the errors above.
    EXPECT_EQ(help.status, EXIT_OK);
    EXPECT_NE(help.out.find("kcdtool correlate"), std::string::npos);
}

TEST(KcdtoolFilterTest, OptionsOnTopOfTheFileAreCheckedAsTheInstrumentChecksThem)
{
    // Zeroed, so only the one notch set below counts as used.
    FilterInfo file{};
    file.flLowCutoff = 50;
    file.flHighCutoff = 800;
    file.Notch[0] = {100, 120};
    struct Case {
        const char* why;
        FilterOptions options;
        bool accepted;
        // The filter expected afterwards. Where the options are refused it is the file's own, 50
        // to 800 with one notch: a refusal must not leave the filter half changed.
        float low, high;
        int notches;
    };
    FilterOptions lowAboveHigh;
    // Only the low edge is given, so it has to be checked against the file's 800: 900 above 800 is
    // refused.
    lowAboveHigh.low = 900;
    FilterOptions openHigh;
    openHigh.low = 900;
    // A high cut-off of 0 means no upper limit, so a low edge of 900 does not clash with it.
    openHigh.high = 0;
    FilterOptions cleared;
    cleared.clear = true;
    FilterOptions wrongWay;
    // Says that notches were given on the command line, in which case they replace the file's list
    // instead of adding to it: two given leave two, not three.
    wrongWay.notchesGiven = true;
    wrongWay.notches = {{300, 200}};
    FilterOptions sixNotches;
    sixNotches.notchesGiven = true;
    sixNotches.notches.assign(6, NotchBand{10, 20});
    FilterOptions twoNotches;
    twoNotches.notchesGiven = true;
    twoNotches.notches = {{10, 20}, {30, 40}};
    const Case cases[] = {
        {"nothing given keeps the file's filter", FilterOptions{}, true, 50, 800, 1},
        {"low above the file's high is refused", lowAboveHigh, false, 50, 800, 1},
        {"low above an open high is fine", openHigh, true, 900, 0, 1},
        {"--no-filter clears everything", cleared, true, 0, 0, 0},
        {"notch edges the wrong way round", wrongWay, false, 50, 800, 1},
        {"six notches", sixNotches, false, 50, 800, 1},
        {"notches replace the file's", twoNotches, true, 50, 800, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh copy for each case, so no case sees the changes of the one before.
        FilterInfo f = file;
        // The function returns the reason for a refusal, so an empty optional means accepted.
        EXPECT_EQ(!ApplyFilterOptions(c.options, f).has_value(), c.accepted);
        EXPECT_EQ(f.flLowCutoff, c.low);
        EXPECT_EQ(f.flHighCutoff, c.high);
        int used = 0;
        for (const auto& band : f.Notch)
            used += band.flNotchHigh > 0 ? 1 : 0;
        EXPECT_EQ(used, c.notches);
    }
}

TEST(PngWriterTest, ChecksumsAndStoredBlocksAreRight)
{
    const std::string check = "123456789";
    // This is the published check value of the CRC-32 used by PNG, taken over the digits 1 to 9.
    EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);

    // Large enough for two stored blocks; every pixel must come back.
    Image image(200, 120, {1, 2, 3});
    // The first and the last pixel are marked, so lost bytes at either end or swapped rows and
    // columns would show.
    image.Set(0, 0, {255, 0, 0});
    image.Set(199, 119, {0, 255, 0});
    const auto png = EncodePng(image);
    // IHDR right after the signature: 200 x 120, 8-bit RGB.
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    // Width and height are 4 bytes each, high byte first, at 16 and 20. Both values are below 256,
    // so looking at the last byte of each is enough.
    EXPECT_EQ(png[19], 200);
    EXPECT_EQ(png[23], 120);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 2);
    // Unpack the stored deflate blocks of IDAT.
    const std::size_t idat = 8 + 25;
    // IDAT starts after the 8 bytes of signature and the 25 of the IHDR chunk: 4 length, 4 type,
    // 13 data and 4 checksum. Its own length field counts only the data.
    const std::uint32_t length = (png[idat] << 24) | (png[idat + 1] << 16) | (png[idat + 2] << 8) | png[idat + 3];
    ASSERT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
    const std::uint8_t* z = png.data() + idat + 8;
    std::vector<std::uint8_t> raw;
    // The data begins with the two-byte zlib header, which is skipped.
    std::size_t p = 2;
    // Each stored block is one byte whose lowest bit marks the last block, then the size in two
    // bytes, low byte first, then its complement, then the data. The size field ends at 65535, so
    // the 72120 bytes of this image need two blocks.
    for (bool last = false; !last;) {
        last = z[p] & 1;
        const std::size_t n = z[p + 1] | (z[p + 2] << 8);
        EXPECT_EQ((z[p + 3] | (z[p + 4] << 8)), (~n & 0xFFFF));
        raw.insert(raw.end(), z + p + 5, z + p + 5 + n);
        p += 5 + n;
    }
    // Four bytes of zlib checksum follow the last block, and nothing else may remain in the chunk.
    EXPECT_EQ(p + 4, length);
    ASSERT_EQ(raw.size(), 120u * (1 + 600));
    // Each row starts with a filter byte. 0 means unfiltered, so the pixel bytes after it can be
    // compared directly.
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ((std::vector<std::uint8_t>(raw.begin() + 1, raw.begin() + 4)), (std::vector<std::uint8_t>{255, 0, 0}));
    EXPECT_EQ((std::vector<std::uint8_t>(raw.end() - 3, raw.end())), (std::vector<std::uint8_t>{0, 255, 0}));
    // A chunk's checksum covers its type and data but not its length field, hence the start 4
    // bytes in and the 4 bytes added to the length.
    EXPECT_EQ(Crc32(png.data() + idat + 4, length + 4),
              static_cast<std::uint32_t>((png[idat + 8 + length] << 24) | (png[idat + 9 + length] << 16) |
                                         (png[idat + 10 + length] << 8) | png[idat + 11 + length]));
}

}  // namespace
}  // namespace vex2::tools

namespace vex2::tools {
namespace {

// A three-station run as the instrument stores it: Red, Blue and Yellow at 0,
// 120 and 300 m, the leak at 70 m, 1100 m/s; each pair's sums in its document.
class KcdtoolThreeStationTest : public ::testing::Test {
protected:
    // Runs before each test, unlike the suite-wide setup above, so a test may add files to the
    // folder without affecting the next one.
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() / ("vex2-kc3-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        test::ThreeStationRun run = test::MakeThreeStationRun();
        // The documents and the file's bytes are moved out of the run, which is not used again
        // after this function.
        docs_ = std::move(run.docs);
        result_ = run.result;
        bytes_ = std::move(run.fileBytes);
        WriteAll(Path("run.kc3"), bytes_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
    std::array<std::unique_ptr<DocumentRecord>, 3> docs_;
    ThreeStationResultBytes result_{};
    std::vector<std::uint8_t> bytes_;
};

TEST_F(KcdtoolThreeStationTest, RecorrelatingTheThreePairsGivesTheVelocityAndTheLeak)
{
    const Result info = Kcdtool({"info", Path("run.kc3"), "--json"});
    ASSERT_EQ(info.status, EXIT_OK) << info.err;
    const auto i = nlohmann::json::parse(info.out);
    EXPECT_EQ(i["form"], "current");
    EXPECT_EQ(i["sensor_type"], 1);
    // The third pair document is taken as a sample of the pair counts.
    EXPECT_EQ(i["pair_documents"][2]["pairs"], 12);
    EXPECT_NEAR(i["setup_velocities_mps"]["mean"].get<double>(), 1100.0, 1e-3);
    // The stored result was worked out before the file was written and must lie within 0.5 m/s.
    // The velocity found again below is allowed 2 %, which is 22 m/s.
    EXPECT_NEAR(i["stored_result"]["velocity_mps"].get<double>(), 1100.0, 0.5);

    const Result again = Kcdtool({"recorrelate", Path("run.kc3"), "--json"});
    ASSERT_EQ(again.status, EXIT_OK) << again.err;
    const auto j = nlohmann::json::parse(again.out);
    // The delay is the difference of the two distances over the speed. The leak is 70 m from Red
    // and 50 m from Blue: 20 / 1100 = 0.018 s. From Yellow it is 230 m, so the next pair gives (50
    // - 230) / 1100 = -0.164 s.
    EXPECT_NEAR(j["result"]["pairs"]["red_blue"]["time_delay_s"].get<double>(), 20.0 / 1100, 0.0005);
    EXPECT_NEAR(j["result"]["pairs"]["blue_yellow"]["time_delay_s"].get<double>(), -180.0 / 1100, 0.0005);
    EXPECT_NEAR(j["result"]["velocity_mps"].get<double>(), 1100.0, 22.0);
    // The position is read only after the result has declared itself valid.
    ASSERT_TRUE(j["result"]["valid"].get<bool>());
    EXPECT_NEAR(j["result"]["leak_from_red_m"].get<double>(), 70.0, 3.0);
    for (const auto& pair : j["pair_results"])
        EXPECT_TRUE(pair["confidence"].contains("level")) << pair["pair"];

    // Filters on top: the pairs are correlated again with them.
    const Result filtered = Kcdtool({"recorrelate", Path("run.kc3"), "--low", "200", "--high", "800", "--json"});
    ASSERT_EQ(filtered.status, EXIT_OK) << filtered.err;
    EXPECT_NEAR(nlohmann::json::parse(filtered.out)["pair_results"][0]["filters"]["low_hz"].get<double>(), 200.0,
                1e-3);
}

TEST_F(KcdtoolThreeStationTest, TheOlderFormIsReadAndOtherFilesAreRefused)
{
    // The form before the sensor type was added: the same without its last 4 bytes.
    std::vector<std::uint8_t> older(bytes_.begin(), bytes_.end() - 4);
    WriteAll(Path("old.kc3"), older);
    const Result info = Kcdtool({"info", Path("old.kc3"), "--json"});
    ASSERT_EQ(info.status, EXIT_OK) << info.err;
    const auto i = nlohmann::json::parse(info.out);
    EXPECT_EQ(i["form"], "older");
    // The older form has no sensor type, so it must read as 0; the current file of the same run
    // gives 1.
    EXPECT_EQ(i["sensor_type"], 0);

    std::vector<std::uint8_t> magic = bytes_;
    // Turning over the first byte leaves the size right, so this file can be refused only for its
    // contents. The next one has a good start but the wrong length.
    magic[0] ^= 0xFF;
    WriteAll(Path("magic.kc3"), magic);
    WriteAll(Path("short.kc3"), std::vector<std::uint8_t>(bytes_.begin(), bytes_.begin() + 1000));
    for (const char* name : {"magic.kc3", "short.kc3", "missing.kc3"}) {
        const Result r = Kcdtool({"recorrelate", Path(name), "--json"});
        EXPECT_EQ(r.status, EXIT_REFUSED) << name;
        EXPECT_TRUE(r.out.empty()) << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    }
    // The file itself is good here: export does not take three-station files, so this is a usage
    // error and not a refusal.
    EXPECT_EQ(Kcdtool({"export", Path("run.kc3"), "--csv", Path("x.csv")}).status, EXIT_USAGE);
}

}  // namespace
}  // namespace vex2::tools
