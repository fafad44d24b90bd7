/*
 * Tests the application object with a fake comms thread: start and exit, the settings and version
 * files, radio power, and the check of the clock's year. The fixture supplies a temporary flash
 * folder, a virtual clock and a fake thread the test can reach. Waiting runs on that clock: Sleep
 * advances it and then runs a hook, and in that hook a test plays the comms thread's part. Results
 * are read from file bytes, from the messages left in the exchange and from the milliseconds
 * slept.
 */
#include "app/vex2_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "app/fake_app_parts.h"
#include "platform/trace.h"

using namespace vex2;
namespace fs = std::filesystem;
using platform::LocalTime;
using platform::RecordingPoster;
using platform::VirtualClock;

namespace {

// Puts the low byte first whatever the host's byte order, so C (U+0043) gives 43 00. The result
// holds zero bytes, and its length, not a terminator, marks its end.
std::string utf16le(std::u16string_view text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// A file that cannot be opened gives an empty string, so a comparison with expected bytes fails
// instead of throwing.
std::string read_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Messages come out in the order the comms thread would be served, and the queue is empty
// afterwards, so a loop can start its next case with nothing waiting.
std::vector<CThreadMessage> drain(CThreadMessageExchange& exchange)
{
    std::vector<CThreadMessage> served;
    CThreadMessage m;
    while (exchange.TakeMessage(m))
        served.push_back(m);
    return served;
}

// A clock that runs a hook after each sleep, so a fake comms thread can act at a
// chosen moment of virtual time.
class HookedClock final : public platform::IClock {
public:
    std::uint32_t GetTickCount() const override { return clock.GetTickCount(); }
    void Sleep(std::uint32_t ms) override
    {
        // The time moves first, so the hook sees the moment at which the sleep ends and can act
        // before the caller looks again.
        clock.Sleep(ms);
        if (afterSleep)
            afterSleep();
    }
    LocalTime GetLocalTime() const override { return clock.GetLocalTime(); }
    bool SetLocalTime(const LocalTime& t) override { return clock.SetLocalTime(t); }

    VirtualClock clock{1000, LocalTime{2024, 5, 6, 7, 8, 9, 0, 1}};
    // Hooks here capture locals of a test loop by reference, so they are reset to null before
    // those locals go out of scope.
    std::function<void()> afterSleep;
};

struct FakeCommsThread final : ICommsThread {
    bool startSucceeds = true;
    bool running = false;
    // Points at a flag in the test; null means that the call is not watched. The same holds for
    // abandoned.
    bool* terminated = nullptr;
    CThreadMessageExchange* exchange = nullptr;
    bool Start(CThreadMessageExchange& e) override
    {
        // Kept so that a hook can take messages as the thread would; null until Start has been
        // called.
        exchange = &e;
        running = startSucceeds;
        return startSucceeds;
    }
    bool IsRunning() const override { return running; }
    bool* abandoned = nullptr;
    void AbandonWaits() override
    {
        if (abandoned)
            *abandoned = true;
    }
    void Terminate() override
    {
        running = false;
        if (terminated)
            *terminated = true;
    }
};

class AppTest : public ::testing::Test {
protected:
    AppTest()
    {
        flash = fs::temp_directory_path() / ("vex2_app_test_" + std::to_string(::getpid()));
        fs::remove_all(flash);
        fs::create_directories(flash);
        app = makeApp();
    }
    // An application whose comms thread is a fresh fake (`fake`).
    std::unique_ptr<CVEX2App> makeApp()
    {
        if (!materials)
            materials = std::make_unique<CPipeMaterialsDB>(platform::FlashFolder(flash));
        return std::make_unique<CVEX2App>(
            clock, poster, platform::FlashFolder(flash), strings,
            [this](ICommsThreadHost&) {
                // The application owns the thread and fake only points at it, so the pointer is
                // good until that application is replaced. Tests use fake right after makeApp,
                // which needs the factory to be called during construction.
                auto thread = std::make_unique<FakeCommsThread>();
                fake = thread.get();
                return thread;
            },
            fakes::Shows(screens), *materials);
    }
    ~AppTest() override { fs::remove_all(flash); }

    fs::path file(const char* name) const { return flash / name; }

    HookedClock clock;
    RecordingPoster poster;
    StringTable strings;
    fs::path flash;
    FakeCommsThread* fake = nullptr;
    fakes::IdleRunScreens screens;
    // Declared before app, so it is destroyed after the application that was given it.
    std::unique_ptr<CPipeMaterialsDB> materials;
    std::unique_ptr<CVEX2App> app;
};

TEST_F(AppTest, StartReadsNormalisesAndRewritesTheSettingsFile)
{
    struct Case {
        const char* why;
        std::optional<std::string> fileBytes;  // nothing: no settings file
        PersistedSettings loaded;              // after the start's normalisation
        std::uint8_t contrastByte;
        std::string writtenBytes;
    };
    const std::string defaults = utf16le(u"0,0,6,COM1,15,30,127,0,0,3,\n");
    // No file and an empty file differ: the first gives the defaults, the second reads as zeros.
    // Radio power then becomes 3 unless it was 2, so the 7 and the absent field both end as 3. A
    // contrast of 300 stays whole in the settings and the file, while the display gets 300 - 256 =
    // 44.
    const Case cases[] = {
        {"no file: defaults, and the default file is written", std::nullopt, PersistedSettings{}, 0, defaults},
        {"every field changed; low radio power is re-sent",
         utf16le(u"1,1,10,COM2,5,60,200,2,1,2,\n"),
         {1, 1, 10, "COM2", 5, 60, 200, 2, 1, 2},
         200,
         utf16le(u"1,1,10,COM2,5,60,200,2,1,2,\n")},
        {"a radio power of 7 becomes high and is written back",
         utf16le(u"0,0,6,COM1,15,30,127,0,0,7,\n"),
         PersistedSettings{},
         127,
         defaults},
        {"truncated line: zeros, empty port, high radio power",
         utf16le(u"1,0,\n"),
         {1, 0, 0, "", 0, 0, 0, 0, 0, 3},
         0,
         utf16le(u"1,0,0,,0,0,0,0,0,3,\n")},
        {"a CR before the LF is dropped and nothing after the line is read",
         utf16le(u"1,1,10,COM2,5,60,200,2,1,2,\r\n9,9,9,") + std::string("\x01", 1),
         {1, 1, 10, "COM2", 5, 60, 200, 2, 1, 2},
         200,
         utf16le(u"1,1,10,COM2,5,60,200,2,1,2,\n")},
        {"an empty file reads as all zeros", std::string(), {0, 0, 0, "", 0, 0, 0, 0, 0, 3}, 0,
         utf16le(u"0,0,0,,0,0,0,0,0,3,\n")},
        {"a contrast above 255 keeps its low byte for the display", utf16le(u"0,0,6,COM1,15,30,300,0,0,3,\n"),
         {0, 0, 6, "COM1", 15, 30, 300, 0, 0, 3}, 44, utf16le(u"0,0,6,COM1,15,30,300,0,0,3,\n")},
    };
    for (const auto& c : cases) {
        // The start of the case before wrote this file, so it has to go or the no-file case would
        // depend on its place in the table.
        fs::remove(file(SETTINGS_FILE_NAME));
        if (c.fileBytes)
            write_bytes(file(SETTINGS_FILE_NAME), *c.fileBytes);
        fakes::QuietApp quiet(clock, poster, flash, strings);
        CVEX2App& fresh = quiet.app;
        ASSERT_TRUE(fresh.InitInstanceCore()) << c.why;
        EXPECT_EQ(fresh.GetPersistedSettings(), c.loaded) << c.why;
        EXPECT_EQ(fresh.DisplayContrast(), c.contrastByte) << c.why;
        EXPECT_EQ(fresh.GetLcdSettings().contrastLevel, c.contrastByte) << c.why << ": what the display is sent";
        EXPECT_EQ(read_bytes(file(SETTINGS_FILE_NAME)), c.writtenBytes) << c.why;

        const auto queued = drain(fresh.Exchange());
        ASSERT_EQ(queued.size(), 1u) << c.why;
        EXPECT_EQ(queued[0].MessageType, TM_SET_RADIO_MODE) << c.why;
        EXPECT_EQ(queued[0].RadioMode, c.loaded.radioPower) << c.why;
    }
}

TEST_F(AppTest, DefaultSettingsFileBytesExactly)
{
    ASSERT_TRUE(app->InitInstanceCore());
    // Spelled out byte by byte, so the check does not depend on utf16le. 27 characters and a line
    // feed make 28 units, 56 bytes, with no byte order mark. The length is given because a plain
    // literal would end at its first zero byte, and the literal is split so that no digit follows
    // \0, which would read as a longer octal escape.
    const std::string expected("0\0,\0" "0\0,\0" "6\0,\0" "C\0O\0M\0" "1\0,\0" "1\0" "5\0,\0" "3\0" "0\0,\0"
                               "1\0" "2\0" "7\0,\0" "0\0,\0" "0\0,\0" "3\0,\0" "\x0A\0",
                               56);
    EXPECT_EQ(read_bytes(file(SETTINGS_FILE_NAME)), expected);
}

TEST_F(AppTest, VersionFileIsFifteenBytesAndReplacedEveryStart)
{
    // Longer than the new content, so a write that did not cut the old file short would leave x
    // bytes behind.
    write_bytes(file(VERSION_FILE_NAME), std::string(100, 'x'));
    ASSERT_TRUE(app->InitInstanceCore());
    // 14 characters and a closing zero byte, which the explicit length of 15 takes in.
    EXPECT_EQ(read_bytes(file(VERSION_FILE_NAME)), std::string("SW-517-01-119H\0", 15));
    EXPECT_FALSE(fs::exists(file("VEX2VerInfo.txt.tmp"))) << "no temporary file is left behind";
}

TEST_F(AppTest, StartEndsWhenTheVersionFileCannotBeWritten)
{
    fs::create_directory(file(VERSION_FILE_NAME));  // a folder in the way
    EXPECT_FALSE(app->InitInstanceCore());

    fakes::QuietApp quiet(clock, poster, flash / "missing" / "folder", strings);
    CVEX2App& nowhere = quiet.app;
    EXPECT_FALSE(nowhere.InitInstanceCore());
    EXPECT_EQ(nowhere.GetPersistedSettings(), PersistedSettings{}) << "defaults still apply";
}

TEST_F(AppTest, RadioPowerIsQueuedAheadOfOtherRequestsAndSaved)
{
    struct Case {
        const char* why;
        std::int32_t asked;
        std::int32_t stored;
    };
    const Case cases[] = {
        {"low", RADIO_POWER_LOW, 2},
        {"high", RADIO_POWER_HIGH, 3},
        {"anything else is high", 0, 3},
        {"a stray 7 is high", 7, 3},
    };
    for (const auto& c : cases) {
        // Queued first, so the radio request is served first only if it goes in ahead of what
        // already waits.
        app->Exchange().AddMessage(MakeThreadMessage(TM_GET_SENSOR_STATUS));
        app->SetRadioPower(c.asked);
        EXPECT_EQ(app->RadioPower(), c.stored) << c.why;
        const auto served = drain(app->Exchange());
        ASSERT_EQ(served.size(), 2u) << c.why;
        EXPECT_EQ(served[0].MessageType, TM_SET_RADIO_MODE) << c.why << ": served first";
        EXPECT_EQ(served[0].RadioMode, c.stored) << c.why;
        const std::u16string line = u"0,0,6,COM1,15,30,127,0,0," + std::u16string(1, u'0' + c.stored) + u",\n";
        EXPECT_EQ(read_bytes(file(SETTINGS_FILE_NAME)), utf16le(line)) << c.why;
    }
    // The last case above left the power high, so the first toggle gives low.
    app->ToggleRadioPower();
    EXPECT_EQ(app->RadioPower(), RADIO_POWER_LOW);
    app->ToggleRadioPower();
    EXPECT_EQ(app->RadioPower(), RADIO_POWER_HIGH);
}

TEST_F(AppTest, CommsThreadStartWaitsForItsReport)
{
    struct Case {
        const char* why;
        bool created;
        std::optional<std::uint32_t> reportsAfterMs;
        bool started;
        std::uint64_t waitedMs;
    };
    // Each look comes after a sleep of 500 ms. A report at 1200 ms is there at the look at 1500,
    // one at 4999 at the tenth and last look, at 5000.
    const Case cases[] = {
        {"reports at once: seen at the first look", true, 0, true, 500},
        {"reports after 1.2 s: seen at the third look", true, 1200, true, 1500},
        {"reports just in time", true, 4999, true, 5000},
        {"never reports: gives up after 5 s", true, std::nullopt, false, 5000},
        {"cannot be created: no wait", false, std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        app = makeApp();
        fake->startSucceeds = c.created;
        // The start has to clear this before it waits; otherwise the thread that never reports
        // would count as started at the first look.
        app->Exchange().SetThreadRunning(1);  // a stale value from an earlier thread
        const std::uint32_t start = clock.GetTickCount();
        const std::uint64_t sleptBefore = clock.clock.SleptMilliseconds();
        clock.afterSleep = [&] {
            if (c.reportsAfterMs && clock.GetTickCount() - start >= *c.reportsAfterMs)
                app->Exchange().SetThreadRunning(1);
        };
        EXPECT_EQ(app->StartCommsThread(), c.started) << c.why;
        EXPECT_EQ(clock.clock.SleptMilliseconds() - sleptBefore, c.waitedMs) << c.why;
        clock.afterSleep = nullptr;
    }
    // The thread is required: an application without one is never built.
    auto nothing = [](ICommsThreadHost&) { return std::unique_ptr<ICommsThread>(); };
    const auto shows = fakes::Shows(screens);
    // A factory that returns null and an empty factory object are both refused by the constructor.
    EXPECT_THROW(CVEX2App(clock, poster, platform::FlashFolder(flash), strings, nothing, shows, *materials),
                 std::invalid_argument);
    EXPECT_THROW(CVEX2App(clock, poster, platform::FlashFolder(flash), strings, CommsThreadFactory(), shows, *materials),
                 std::invalid_argument);
    // So are the run's screens.
    EXPECT_THROW(CVEX2App(clock, poster, platform::FlashFolder(flash), strings,
                          fakes::MakesCommsThread<fakes::SilentCommsThread>(), RunScreensFactory(), *materials),
                 std::invalid_argument);
}

TEST_F(AppTest, ExitStopsTheCommsThreadWithinFifteenSecondsThenSaves)
{
    struct Case {
        const char* why;
        std::optional<std::uint32_t> endsAfterMs;
        bool terminated;
        std::uint64_t waitedMs;
    };
    // The thread is looked at after each 100 ms sleep, so even one that ends at once costs 100 ms.
    const Case cases[] = {
        {"ends at once", 0, false, 100},
        {"ends after 3 s", 3000, false, 3000},
        {"never ends: terminated after 15 s", std::nullopt, true, 15000},
    };
    for (const auto& c : cases) {
        // Removed so that the file found at the end was written in this case, not in the one
        // before.
        fs::remove(file(SETTINGS_FILE_NAME));
        bool terminated = false;
        bool abandoned = false;
        app = makeApp();
        fake->terminated = &terminated;
        fake->abandoned = &abandoned;
        clock.afterSleep = [&] { app->Exchange().SetThreadRunning(1); };
        ASSERT_TRUE(app->StartCommsThread());
        // A request already waiting, which the end request has to overtake.
        app->Exchange().AddMessage(MakeThreadMessage(TM_GET_DATA_BLOCK));

        const std::uint32_t start = clock.GetTickCount();
        const std::uint64_t sleptBefore = clock.clock.SleptMilliseconds();
        bool tookFirst = false;
        clock.afterSleep = [&] {
            CThreadMessage first;
            // The end request must be the next one served.
            if (!tookFirst && fake->exchange->TakeMessage(first)) {
                tookFirst = true;
                EXPECT_EQ(first.MessageType, TM_END_THREAD) << c.why;
            }
            if (c.endsAfterMs && clock.GetTickCount() - start >= *c.endsAfterMs)
                fake->running = false;
        };
        // The result tells a thread that ended itself (true) from one that had to be terminated
        // (false).
        EXPECT_EQ(app->ExitInstanceCore(), !c.terminated) << c.why;
        clock.afterSleep = nullptr;
        EXPECT_EQ(terminated, c.terminated) << c.why;
        EXPECT_TRUE(abandoned) << c.why << ": an exchange in progress is not waited out";
        EXPECT_EQ(clock.clock.SleptMilliseconds() - sleptBefore, c.waitedMs) << c.why;
        EXPECT_TRUE(fs::exists(file(SETTINGS_FILE_NAME))) << c.why << ": settings saved on exit";
    }
}

TEST(ClockSanity, ResetsOnlyYearsOutsideTheRange)
{
    struct Case {
        const char* why;
        int year;
        bool reset;
    };
    // The check is given 2099 as its upper year, and both ends are inside the range: 2008 and 2099
    // are kept, 2007 and 2100 are reset.
    const Case cases[] = {
        {"before the first valid year", 2007, true},
        {"far in the past (a flat clock battery)", 1980, true},
        {"the first valid year", 2008, false},
        {"an ordinary year", 2026, false},
        {"the old fixed bound", 2027, false},
        {"past the old fixed bound: must not be reset", 2028, false},
        {"the upper bound itself", 2099, false},
        {"past the upper bound", 2100, true},
    };
    for (const auto& c : cases) {
        VirtualClock clock(0, LocalTime{c.year, 6, 15, 10, 30, 0, 0, 0});
        EXPECT_EQ(CheckClockSanity(clock, 2099), c.reset) << c.why;
        const LocalTime now = clock.GetLocalTime();
        if (c.reset) {
            // The last field is the weekday with Sunday as 0; 1 January 2008 was a Tuesday, so 2.
            EXPECT_EQ(now, (LocalTime{2008, 1, 1, 0, 0, 0, 0, 2})) << c.why;
        } else {
            EXPECT_EQ(now.year, c.year) << c.why;
            EXPECT_EQ(now.month, 6) << c.why;
        }
    }
}

}  // namespace
