// kcdtool report: the real program, started without a display, writes the PDF;
// pdftotext reads it back, so the checks see what the office sees.
#include "kcd_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "comms/data_block_record.h"
#include "correlation/correlation.h"
#include "correlation/noise_synth.h"
#include "correlation/three_station.h"
#include "files/results_file.h"
#include "files/text_field.h"
#include "files/three_station_file.h"
#include "tools/three_station_run.h"

namespace vex2::tools {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps PDF bytes as they are. A missing file gives an empty string instead of an
// exception, so a test that looks for words in it fails on its own check.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Wraps one argument for the shell that std::system starts. Between single quotes only the quote
// itself is special, so it is written as close, escaped quote, open again: it's becomes 'it'\''s'.
// Paths with blanks and other shell characters pass through unchanged.
std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The result of one started program. A status of -1 means that no normal exit was seen; it cannot
// be confused with an exit code, which lies between 0 and 255.
struct ProgramRun {
    int status = -1;
    std::string err;
};

// The program as the office starts it: no display, no platform chosen.
ProgramRun Program(const std::vector<std::string>& args, const fs::path& errFile)
{
    // env removes the variables for the started program only; the test process keeps its own
    // display settings.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quote(VEX2_KCDTOOL);
    for (const auto& a : args)
        command += " " + Quote(a);
    // std::system hands back only a status, so standard error has to go through a file. The shell
    // empties that file on each start, which lets one err.txt serve run after run without old
    // messages in it.
    command += " >/dev/null 2>" + Quote(errFile.string());
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as
    // 512. The error file is read after the program has ended, so it is complete.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(errFile)};
}

// pdftotext drops some blanks between Chinese and Latin letters: the text and
// the words looked for are compared without blanks.
std::string Squeezed(std::string s)
{
    // Only the blank is removed; line breaks stay. "Leak distance" becomes "Leakdistance", but a
    // phrase the page breaks over two lines would still not be found.
    std::erase(s, ' ');
    return s;
}

// Puts the text beside the PDF as NAME.pdf.txt and returns it squeezed, so words to look for must
// be squeezed too or hold no blanks. UTF-8 output lets the Chinese words be compared byte for
// byte. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value.
std::string PdfText(const fs::path& pdf)
{
    const fs::path text = pdf.string() + ".txt";
    const std::string command = "pdftotext -enc UTF-8 " + Quote(pdf.string()) + " " + Quote(text.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Squeezed(ReadText(text));
}

std::string Fixed(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Adds one data-block reply of fixed size to the capture. The array starts zeroed, so bytes not
// set here are 0, and at most 2800 bytes of samples are copied.
void AppendReply(std::vector<std::uint8_t>& capture, const SynthBlock& b)
{
    namespace reply = data_block_reply;
    std::array<std::uint8_t, reply::kSize> r{};
    r[reply::kType] = 7;
    r[reply::kSource] = b.source;
    r[reply::kSensorStatus] = 1;
    r[reply::kBatteryLevel] = b.battery_level;
    WriteBigEndian16(r, reply::kBlockNumber, b.block_number);
    r[reply::kGainExponent] = static_cast<std::uint8_t>(b.gain_exponent);
    std::memcpy(r.data() + reply::kSamples, b.samples.data(), std::min<std::size_t>(b.samples.size(), 2800));
    capture.insert(capture.end(), r.begin(), r.end());
}

// Runs the tool inside the test process and returns its answer; the arguments must include --json,
// as other text would make the parser throw. A failed run is recorded and gives a null value,
// which the tests check for before they read fields from it.
nlohmann::json Json(std::vector<std::string> args)
{
    std::ostringstream out, err;
    const int status = RunKcdtool(args, out, err);
    EXPECT_EQ(status, EXIT_OK) << err.str();
    return status == EXIT_OK ? nlohmann::json::parse(out.str()) : nlohmann::json{};
}

class KcdtoolReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process number keeps test programs running at the same time out of each other's
        // folder. Clearing it first removes what an earlier process with the same number may have
        // left.
        folder_ = fs::temp_directory_path() / ("vex2-report-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The folder must exist before this call. An ASSERT that fails in there leaves only that
        // function, so the three-station file is still made and twoStation_ stays null.
        MakeTwoStationFile();
        MakeThreeStationFile();
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    static std::string Path(const std::string& name) { return (folder_ / name).string(); }

    // Red and Blue 100 m apart, cast iron then ductile iron (60 m + 40 m at
    // 1000 m/s); the leak 30 m from Red.
    static void MakeTwoStationFile()
    {
        NoiseSynth synth(7);
        // Travel times follow from the distances: 30 m at 1000 m/s is 0.03 s to Red, the other 70
        // m is 0.07 s to Blue.
        const int red = synth.AddSensor({0.03, 1.0, 0.3, 11});
        const int blue = synth.AddSensor({0.07, 0.8, 0.3, 12});
        std::vector<std::uint8_t> capture;
        // Both sensors get the same n in each round, which gives 24 pairs of blocks.
        for (int n = 0; n < 24; ++n) {
            AppendReply(capture, synth.MakeBlock(red, n, 1, static_cast<std::uint16_t>(n)));
            AppendReply(capture, synth.MakeBlock(blue, n, 2, static_cast<std::uint16_t>(n)));
        }
        WriteBytes(Path("run.cap"), capture);
        Json({"correlate", "--blocks", Path("run.cap"), "--combination", "RED_BLUE", "--depth", "0", "--pipe",
              "60:1000", "--pipe", "40:1000", "--json", "--save", Path("hill-street.kcd")});
        auto record = std::make_unique<DocumentRecord>();
        ASSERT_EQ(LoadResultsFile(Path("hill-street.kcd"), *record), ResultsFileStatus::Ok);
        // The factory names as the instrument keeps them (Chinese), and one the crew typed.
        SetTextField(record->Materials[0].chMaterialName, "铸铁");
        SetTextField(record->Materials[1].chMaterialName, "球墨铸铁");
        // Points the 40 m section at the second material, the one just renamed; the report's
        // "Ductile iron" depends on it.
        record->Pipe[1].nMaterialIndex = 1;
        SetTextField(record->Title, "Hill Street main");
        SetTextField(record->Comment1, "Outside number 12");
        record->Filters.flLowCutoff = 100;
        record->Filters.flHighCutoff = 900;
        record->Filters.Notch[0] = {400, 450};
        ASSERT_EQ(SaveResultsFile(Path("hill-street.kcd"), *record), ResultsFileStatus::Ok);
        // Taken after the second save on purpose: the filters were changed in the file, so the
        // figures from the correlate run above no longer belong to it. The report reads the same
        // file and must print these.
        twoStation_ = Json({"recorrelate", Path("hill-street.kcd"), "--json"});
    }

    // Red, Blue and Yellow at 0, 120 and 300 m, the leak at 70 m, 1100 m/s.
    static void MakeThreeStationFile()
    {
        WriteBytes(Path("mill-lane.kc3"), test::MakeThreeStationRun().fileBytes);
        threeStation_ = Json({"recorrelate", Path("mill-lane.kc3"), "--json"});
    }

    static inline fs::path folder_;
    // Null until the fixture has succeeded; each report test that needs one asserts this first.
    static inline nlohmann::json twoStation_, threeStation_;
};

// Gives the words the page should carry for the level named in the JSON, so the test follows
// whatever level the fixture reaches. A level not listed here is expected to be printed as "None".
const char* ConfidenceWord(const std::string& level, bool english)
{
    if (level == "trusted")
        return english ? "Position trusted" : "位置可信";
    if (level == "unsure")
        return english ? "Unsure result" : "结果不确定";
    if (level == "interference")
        return english ? "Possible pump or electrical interference" : "可能是泵或电气干扰";
    return english ? "None" : "无";
}

// The expected position, signal-to-noise ratio and confidence come from the JSON of the same file;
// the page must repeat them in each language. The stored material names are Chinese, so the
// English case also shows that they are translated.
TEST_F(KcdtoolReportTest, ATwoStationReportShowsTheLeakThePipeAndTheFileInBothLanguages)
{
    ASSERT_FALSE(twoStation_.is_null());
    const double fromRed = twoStation_["leak"]["from_sensor1_m"].get<double>();
    const double fromBlue = twoStation_["leak"]["from_sensor2_m"].get<double>();
    // The fixture itself finds the leak where it is (within max(0.5 m, 1 % of 100 m)).
    ASSERT_NEAR(fromRed, 30.0, 1.0);
    struct Case {
        const char* lang;
        std::vector<std::string> words;  // besides the position
        const char* metres;
    };
    const bool english = true;
    const std::string level = twoStation_["confidence"]["level"];
    // The page writes the ratio against one, so an snr of 12 is looked for as "12:1".
    const std::string snr = std::to_string(twoStation_["snr"].get<int>()) + ":1";
    const Case cases[] = {
        {"en", {"Correlation result", "Cast iron", "Ductile iron", "Leak distance", "Hill Street main",
                "Outside number 12", "SNR", snr, "Low cut 100 Hz, High cut 900 Hz, Notch 400-450 Hz",
                ConfidenceWord(level, english)},
         "m"},
        {"zh", {"相关结果", "铸铁", "球墨铸铁", "输入泄漏距离", "Hill Street main", "信噪比", snr, "相干性", "低频截止 100 Hz",
                ConfidenceWord(level, !english)},
         "米"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        const fs::path pdf = Path(std::string("hill-street-") + c.lang + ".pdf");
        const ProgramRun run = Program({"report", Path("hill-street.kcd"), "--pdf", pdf.string(), "--lang", c.lang},
                                Path("err.txt"));
        ASSERT_EQ(run.status, EXIT_OK) << run.err;
        EXPECT_EQ(run.err, "") << "nothing on standard error when all went well";
        const std::string head = ReadText(pdf).substr(0, 5);
        EXPECT_EQ(head, "%PDF-");
        const std::string text = PdfText(pdf);
        EXPECT_NE(text.find("hill-street.kcd"), std::string::npos) << text;
        // Number and unit are joined without a blank because the page text has been squeezed: 30.0
        // m is looked for as "30.0m".
        EXPECT_NE(text.find(Fixed(fromRed, 1) + c.metres), std::string::npos) << text;
        EXPECT_NE(text.find(Fixed(fromBlue, 1) + c.metres), std::string::npos) << text;
        for (const auto& word : c.words)
            EXPECT_NE(text.find(Squeezed(word)), std::string::npos) << word << "\n" << text;
    }
    // Without a pipe there is no position, and the page says why.
    Json({"correlate", "--blocks", Path("run.cap"), "--combination", "RED_BLUE", "--depth", "0", "--json", "--save",
          Path("no-pipe.kcd")});
    const fs::path noPipe = Path("no-pipe.pdf");
    ASSERT_EQ(Program({"report", Path("no-pipe.kcd"), "--pdf", noPipe.string(), "--lang", "en"}, Path("err.txt"))
                  .status,
              EXIT_OK);
    const std::string text = PdfText(noPipe);
    EXPECT_NE(text.find(Squeezed("No pipe sections defined.")), std::string::npos) << text;
    // The distance known from the run with a pipe must not turn up here: without lengths and
    // speeds the delay cannot be made into metres.
    EXPECT_EQ(text.find(Fixed(fromRed, 1) + "m"), std::string::npos) << text;

    // Chinese is the instrument's first language and the default.
    const fs::path byDefault = Path("default.pdf");
    ASSERT_EQ(Program({"report", Path("hill-street.kcd"), "--pdf", byDefault.string()}, Path("err.txt")).status,
              EXIT_OK);
    // The stored name is itself Chinese and would read "Ductile iron" on an English page, so
    // finding it shows which language was used.
    EXPECT_NE(PdfText(byDefault).find("球墨铸铁"), std::string::npos);
}

// Distance and velocity are read from the JSON of the same file and looked for on the page at its
// precision: one decimal for metres, none for the velocity.
TEST_F(KcdtoolReportTest, AThreeStationReportShowsThePairsTheVelocityFoundAndTheLeak)
{
    ASSERT_FALSE(threeStation_.is_null());
    const auto& result = threeStation_["result"];
    ASSERT_TRUE(result["valid"].get<bool>());
    const double fromRed = result["leak_from_red_m"].get<double>();
    ASSERT_NEAR(fromRed, 70.0, 3.0);  // max(0.5 m, 1 % of 300 m)
    const std::string velocity = Fixed(result["velocity_mps"].get<double>(), 0);
    struct Case {
        const char* lang;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"en", {"Three-station", "Red & Blue", "Blue & Yellow", "Red & Yellow", "Calculated velocity",
                velocity + " m/s", Fixed(fromRed, 1) + " m", "mill-lane.kc3"}},
        {"zh", {"三点相关", "红 & 蓝", "蓝 & 黄", "红 & 黄", "计算声速为", velocity + " 米/秒",
                Fixed(fromRed, 1) + " 米", "mill-lane.kc3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        const fs::path pdf = Path(std::string("mill-lane-") + c.lang + ".pdf");
        const ProgramRun run = Program({"report", Path("mill-lane.kc3"), "--pdf", pdf.string(), "--lang", c.lang},
                                Path("err.txt"));
        ASSERT_EQ(run.status, EXIT_OK) << run.err;
        const std::string text = PdfText(pdf);
        for (const auto& word : c.words)
            EXPECT_NE(text.find(Squeezed(word)), std::string::npos) << word << "\n" << text;
    }
}

TEST_F(KcdtoolReportTest, BadInputIsRefusedAndLeavesTheTargetAsItWas)
{
    std::vector<std::uint8_t> kcd(ReadText(Path("hill-street.kcd")).size());
    {
        const std::string bytes = ReadText(Path("hill-street.kcd"));
        // The assignment replaces the earlier contents, so the vector ends with exactly 1000
        // bytes, a results file cut off near its start.
        kcd.assign(bytes.begin(), bytes.begin() + 1000);
    }
    WriteBytes(Path("short.kcd"), kcd);
    // The same bytes under the other extension must be refused with the three-station message, so
    // the two names lead to different checks.
    WriteBytes(Path("short.kc3"), kcd);
    const std::string target = Path("out.pdf");
    // Opening a named pipe for writing waits until somebody reads it. Nobody does here, so the
    // program has to see what kind of file it is before it opens it, or the test would hang.
    ASSERT_EQ(::mkfifo(Path("pipe.pdf").c_str(), 0600), 0);
    struct Case {
        const char* why;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // EXIT_REFUSED is expected where a file cannot be read or written, EXIT_USAGE where the
    // command line itself is wrong. Naming the input as the output counts as the second kind.
    const Case cases[] = {
        {"missing file", {"report", Path("missing.kcd"), "--pdf", target}, EXIT_REFUSED, "missing.kcd: "},
        {"cut-off file", {"report", Path("short.kcd"), "--pdf", target}, EXIT_REFUSED, "short.kcd: "},
        {"not a three-station file", {"report", Path("short.kc3"), "--pdf", target}, EXIT_REFUSED,
         "is not a three-station results file"},
        {"output in a folder that is a file", {"report", Path("hill-street.kcd"), "--pdf", Path("run.cap/x.pdf")},
         EXIT_REFUSED, "run.cap/x.pdf: cannot be written"},
        {"output over a named pipe", {"report", Path("hill-street.kcd"), "--pdf", Path("pipe.pdf")}, EXIT_REFUSED,
         "pipe.pdf: cannot be written: not a regular file"},
        {"output in a missing folder", {"report", Path("hill-street.kcd"), "--pdf", Path("nowhere/x.pdf")},
         EXIT_REFUSED, "nowhere/x.pdf: cannot be written"},
        {"unknown language", {"report", Path("hill-street.kcd"), "--pdf", target, "--lang", "fr"}, EXIT_USAGE,
         "--lang: 'fr' is not zh or en"},
        {"no output", {"report", Path("hill-street.kcd")}, EXIT_USAGE, "give one results file and --pdf OUT.pdf"},
        {"no file", {"report", "--pdf", target}, EXIT_USAGE, "give one results file and --pdf OUT.pdf"},
        {"two files", {"report", Path("hill-street.kcd"), Path("mill-lane.kc3"), "--pdf", target}, EXIT_USAGE,
         "give one results file"},
        {"output over the results file", {"report", Path("mill-lane.kc3"), "--pdf", Path("mill-lane.kc3")},
         EXIT_USAGE, "would replace the results file"},
        {"missing value", {"report", Path("hill-street.kcd"), "--pdf"}, EXIT_USAGE, "--pdf needs a value"},
        {"unknown option", {"report", Path("hill-street.kcd"), "--pdf", target, "--png"}, EXIT_USAGE,
         "unknown option --png"},
    };
    const std::string before = "an earlier report";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        {
            // Each case starts with the same old report in place. The temporary stream is closed
            // at the end of this statement, so the text is in the file before the program starts.
            std::ofstream(target, std::ios::trunc) << before;
        }
        const ProgramRun run = Program(c.args, Path("err.txt"));
        EXPECT_EQ(run.status, c.status);
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the message begins with the program's name.
        EXPECT_EQ(run.err.rfind("kcdtool", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(ReadText(target), before);
        // No refused run may leave a half-written temporary file in the folder.
        for (const auto& entry : fs::directory_iterator(folder_))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
    EXPECT_FALSE(fs::exists(Path("nowhere")));
    EXPECT_EQ(fs::file_size(Path("mill-lane.kc3")), THREE_STATION_FILE_SIZE);
    // The pipe must still be a pipe: a finished report moved over its name would have turned it
    // into a regular file.
    EXPECT_TRUE(fs::is_fifo(Path("pipe.pdf")));
}

// The English page as a picture for the documentation (tools/README.md).
TEST_F(KcdtoolReportTest, TheEnglishPageRendersAsAPicture)
{
    // This folder lies outside the fixture's own, so the picture is still there after the suite
    // has cleaned up.
    const fs::path shots = VEX2_BINARY_DIR "/screenshots";
    fs::create_directories(shots);
    const fs::path pdf = shots / "report_en.pdf";
    ASSERT_EQ(Program({"report", Path("hill-street.kcd"), "--pdf", pdf.string(), "--lang", "en"}, Path("err.txt"))
                  .status,
              EXIT_OK);
    // With -singlefile pdftoppm adds ".png" but no page number, so the name is given without an
    // extension and the result is report_en.png.
    const std::string command = "pdftoppm -png -r 80 -singlefile " + Quote(pdf.string()) + " " +
                                Quote((shots / "report_en").string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_GT(fs::file_size(shots / "report_en.png"), 10000u);
}

}  // namespace
}  // namespace vex2::tools
