/*
 * Runs the key scanner on the virtual clock and checks which window messages and device requests
 * come out. Tests schedule presses on the rig's matrix, run its timer to a later time and then
 * read what the host recorded. Debounce, repeat and decoding are covered first, then presses that
 * wake the device, the power key and the scan periods. The last tests take the parts around the
 * scanner: the idle counters, the choice between two key sources, and the GPIO matrix when its
 * memory block cannot be mapped.
 */
#include "device/keypad_rig.h"

#include <gtest/gtest.h>

#include "comms/thread_message.h"

namespace vex2::test {
namespace {

TEST(KeypadScanner, TappedKeyGivesOneMessage)
{
    struct Case {
        char key;
        std::uint32_t message;
        const char* why;
    };
    const Case cases[] = {
        {'1', WM_KEY_1, "row 0, column 0"},
        {'5', WM_KEY_5, "a key with letters in assert mode posts its digit"},
        {'0', WM_KEY_0, "row 2's zero/space key"},
        {'E', WM_KEY_ENTER, "Enter is row 1, column 4"},
        {'X', WM_KEY_ESC, "Esc is row 0, column 3"},
    };
    for (const auto& c : cases) {
        KeypadRig rig;
        rig.matrix.Hold(c.key, 100, 150);
        rig.RunUntil(2000);
        // Comparing the whole list also shows that nothing extra was posted, neither a repeat nor
        // a text input message.
        EXPECT_EQ(rig.host.Messages(), std::vector<std::uint32_t>{c.message}) << c.why;
        EXPECT_EQ(rig.scanner.CurrentState(), KeypadScanner::IDLE_POLL) << c.why;
    }
}

TEST(KeypadScanner, HeldDigitGivesOneMessageAndPointNone)
{
    KeypadRig rig;
    rig.matrix.Hold('7', 100, 3000);  // held for 3 s: digits do not repeat
    rig.matrix.Hold('.', 4000, 100);  // the point posts nothing in assert mode
    rig.RunUntil(6000);
    EXPECT_EQ(rig.host.Messages(), std::vector<std::uint32_t>{WM_KEY_7});
}

TEST(KeypadScanner, HeldUpRepeatsAfterHalfASecondThenEvery68ms)
{
    KeypadRig rig;
    rig.matrix.Hold('^', 100, 1000);
    rig.RunUntil(3000);
    const auto& posts = rig.host.posts;
    // Four posts make the indexing below valid and leave at least two repeat gaps to measure.
    ASSERT_GE(posts.size(), 4u);
    for (const auto& p : posts)
        EXPECT_EQ(p.message, WM_KEY_UP);
    // First message at the debounce; the first repeat 25 + 499 ms later.
    EXPECT_EQ(posts[1].tick - posts[0].tick, 25u + 499u);
    for (std::size_t i = 2; i < posts.size(); ++i)
        EXPECT_EQ(posts[i].tick - posts[i - 1].tick, 68u);
    // The train stops with the release at 1100 ms.
    EXPECT_LT(posts.back().tick, 1100u);
    // Repeats come 68 ms apart, so the last one must fall less than a full period before the
    // release, from 1032 to 1099.
    EXPECT_GE(posts.back().tick, 1100u - 68u);
}

TEST(KeypadScanner, BouncingOrDoubleKeysAreIgnored)
{
    struct Case {
        KeyRows rows;
        std::uint32_t duration;
        const char* why;
    };
    // A cleared bit is a pressed key: 31 is an empty row, 30 has column 0 down, and 28 has columns
    // 0 and 1 down. A duration of 0 schedules nothing.
    const Case cases[] = {
        {{31, 31, 31, 31}, 0, "nothing pressed"},
        {{30, 31, 31, 31}, 30, "released before the debounce scan: a bounce"},
        {{28, 31, 31, 31}, 500, "two keys in one row are not decoded"},
        {{31, 31, 31, 30}, 500, "row 3 only wakes the debounce step"},
    };
    for (const auto& c : cases) {
        KeypadRig rig;
        if (c.duration)
            rig.matrix.HoldRows(c.rows, 95, c.duration);
        // The rows appear at 95, between the idle scans at 90 and 100. The 30 ms bounce is
        // therefore seen at 100 but has ended at 125, before the debounce scan.
        rig.RunUntil(2000);
        EXPECT_TRUE(rig.host.posts.empty()) << c.why;
    }
}

TEST(KeypadScanner, RowsZeroAndTwoAlikeWithRowOneEmptyDecodeAsRowOne)
{
    struct Case {
        std::uint8_t code;
        std::uint32_t message;
    };
    // The cleared bit picks the column in row 1: 30 is column 0 and so '4', 29 is '5', 27 is '6',
    // and 15 is column 4, Enter. Column 3 would be 23, the point, which posts nothing in assert
    // mode.
    const Case cases[] = {{30, WM_KEY_4}, {29, WM_KEY_5}, {27, WM_KEY_6}, {15, WM_KEY_ENTER}};
    for (const auto& c : cases) {
        KeypadRig rig;
        rig.matrix.HoldRows({c.code, 31, c.code, 31}, 100, 200);
        rig.RunUntil(2000);
        EXPECT_EQ(rig.host.Messages(), std::vector<std::uint32_t>{c.message}) << int(c.code);
    }
}

TEST(KeypadScanner, WakeUpPressIsConsumed)
{
    struct Case {
        bool deviceOff, backlightOff, powerSaving, charging;
        std::vector<std::int32_t> priority;
        bool keyReaches;
        const char* why;
    };
    // The flags are device off, backlight off, standby and charging screen shown. The fourth row
    // differs from the first in the charging screen alone, and that is enough to turn a wake-up
    // press into an ordinary key.
    const Case cases[] = {
        {true, false, false, false, {TM_DSP_POWER_TURNON}, false, "device off: the press turns it on"},
        {false, true, false, false, {TM_DSP_SET_LCD}, false, "backlight off: the press restores the display"},
        {false, false, true, false, {TM_DSP_POWER_TURNON}, false, "standby: the press wakes"},
        {true, false, false, true, {}, true, "charging screen shown: a normal key"},
        {false, false, false, false, {}, true, "awake: a normal key"},
    };
    for (const auto& c : cases) {
        KeypadRig rig;
        // A reference, so the check after the run sees the flags as the press left them.
        auto& s = rig.power.State();
        s.GLOBAL_IS_DEVICE_OFF = c.deviceOff;
        s.GLOBAL_IS_BLACKLIGHT_OFF = c.backlightOff;
        s.GLOBAL_IS_DEVICE_POWERSAVING = c.powerSaving;
        rig.power.SetChargingScreenShown(c.charging);
        rig.matrix.Hold('3', 100, 100);
        rig.RunUntil(1000);
        EXPECT_EQ(rig.host.priorityRequests, c.priority) << c.why;
        EXPECT_EQ(!rig.host.posts.empty(), c.keyReaches) << c.why;
        // Matters for the backlight row, where the press must have cleared the flag; in the other
        // rows the second operand is already false.
        EXPECT_FALSE(s.GLOBAL_IS_BLACKLIGHT_OFF && c.backlightOff) << c.why;
        // The next press after waking is an ordinary key.
        rig.matrix.Hold('3', 1500, 100);
        // The host merely records wake-up requests, so the second press gets through only if the
        // first one cleared the flags itself.
        rig.RunUntil(3000);
        EXPECT_EQ(rig.host.Messages().back(), WM_KEY_3) << c.why;
    }
}

TEST(KeypadScanner, PowerKeyOpensItsDialogOnceOrGoesToTheChargingScreen)
{
    KeypadRig rig;
    rig.matrix.HoldPower(100, 600);
    rig.RunUntil(400);
    // The key is still down at 400, as it is held until 700. The request is raised during the
    // press, and taking it clears it, so the next call returns false.
    EXPECT_TRUE(rig.scanner.TakePowerKeyDialogRequest());
    EXPECT_FALSE(rig.scanner.TakePowerKeyDialogRequest());
    // Pressed again while the dialog is still open: not a second dialog.
    rig.matrix.HoldPower(1000, 300);
    rig.RunUntil(2000);
    EXPECT_FALSE(rig.scanner.TakePowerKeyDialogRequest());
    // Closing must be reported: while the dialog counts as open, further presses raise no request.
    rig.scanner.PowerKeyDialogClosed();
    rig.matrix.HoldPower(2500, 300);
    rig.RunUntil(3500);
    EXPECT_TRUE(rig.scanner.TakePowerKeyDialogRequest());
    EXPECT_TRUE(rig.host.posts.empty());

    KeypadRig charging;
    charging.power.SetChargingScreenShown(true);
    charging.matrix.HoldPower(100, 300);
    charging.RunUntil(1000);
    EXPECT_FALSE(charging.scanner.TakePowerKeyDialogRequest());
    EXPECT_EQ(charging.host.Messages(), std::vector<std::uint32_t>{WM_POWER_KEY});
}

TEST(KeypadScanner, PeriodsFollowTheState)
{
    KeypadRig rig;
    rig.matrix.Hold('2', 100, 600);
    rig.RunUntil(2000);
    // Idle 10, debounce 50, held 248 until the release, released 1, idle 10.
    std::vector<std::uint32_t> distinct;
    // Collapses runs of equal periods but keeps a value that returns later, which is why 10
    // appears at both ends of the expected list.
    for (auto p : rig.periods)
        if (distinct.empty() || distinct.back() != p)
            distinct.push_back(p);
    EXPECT_EQ(distinct, (std::vector<std::uint32_t>{10, 50, 248, 1, 10}));
}

TEST(PowerSaving, BacklightAndDeviceGoOffAfterTheirPeriodsButNotDuringACorrelation)
{
    KeypadRig rig;
    // The rig's clock does not drive the power watch, so its ticks are called by hand, each
    // standing for 2 seconds. The arguments are the backlight and power-off limits in minutes and
    // whether a correlation runs. After 29 ticks, 58 s, nothing is due yet.
    for (int i = 0; i < 29; ++i)
        rig.power.OnTwoSecondTick(1, 2, false);
    EXPECT_TRUE(rig.host.requests.empty());
    rig.power.OnTwoSecondTick(1, 2, false);  // 60 s
    EXPECT_EQ(rig.host.requests, std::vector<std::int32_t>{TM_DSP_BACKLIGHT_OFF});
    EXPECT_TRUE(rig.power.State().GLOBAL_IS_BLACKLIGHT_OFF);
    for (int i = 0; i < 30; ++i)
        rig.power.OnTwoSecondTick(1, 2, false);  // 120 s: device off, repeated every tick after
    rig.power.OnTwoSecondTick(1, 2, false);
    EXPECT_EQ(rig.host.requests,
              (std::vector<std::int32_t>{TM_DSP_BACKLIGHT_OFF, TM_DSP_POWER_TURNOFF, TM_DSP_POWER_TURNOFF}));
    EXPECT_TRUE(rig.power.State().GLOBAL_IS_DEVICE_OFF);

    KeypadRig busy;
    // 200 seconds, well past both one-minute limits, so the running correlation alone holds the
    // requests back.
    for (int i = 0; i < 100; ++i)
        busy.power.OnTwoSecondTick(1, 1, true);
    EXPECT_TRUE(busy.host.requests.empty());

    // A key press starts the count again.
    KeypadRig typed;
    // Stops one tick short of the backlight limit; the 60-minute power limit is out of reach. Had
    // the press not reset the counter, the tick after it would be the 30th and would ask for the
    // backlight to go off.
    for (int i = 0; i < 29; ++i)
        typed.power.OnTwoSecondTick(1, 60, false);
    typed.matrix.Hold('1', 100, 100);
    typed.RunUntil(500);
    typed.power.OnTwoSecondTick(1, 60, false);
    EXPECT_TRUE(typed.host.requests.empty());
    EXPECT_EQ(typed.power.State().GLOBAL_BK_LT_TURN_OFF_COUNTER, 1);
}

TEST(FirstKeySource, TheFirstSourceToShowAKeyIsKeptAndTheOtherIgnored)
{
    platform::VirtualClock clock{0};
    TimedKeyMatrix matrix(clock), keyboard(clock);
    FirstKeySource source(&matrix, &keyboard);
    EXPECT_EQ(source.ScanRows(), KEY_ROWS_NONE);
    EXPECT_EQ(source.KeySource(), 0);
    // The keyboard key shows at once, while the matrix key is not down until 20. The keyboard,
    // given second, is thus seen first and becomes source 2.
    keyboard.Hold('1', 0, 10);
    matrix.Hold('2', 20, 10);
    EXPECT_EQ(source.ScanRows()[0], 30);
    EXPECT_EQ(source.KeySource(), 2);
    // At 20 the keyboard key has been up since 10 and the matrix holds '2', so an empty reading
    // shows that the matrix is ignored.
    clock.Advance(20);
    EXPECT_EQ(source.ScanRows(), KEY_ROWS_NONE);  // the matrix is no longer read
}

}  // namespace
}  // namespace vex2::test

#include "device/gpio_key_matrix.h"

namespace vex2 {
namespace {

// A failed Open must report a reason and leave an object that can still be used, so callers can go
// on scanning without the hardware.
TEST(GpioKeyMatrix, FailsCleanlyWhereTheBlockCannotBeMapped)
{
    struct Case {
        const char* device;
        const char* why;
    };
    const Case cases[] = {
        {"/nonexistent/mem", "no such device"},
        {"/dev/null", "a device that cannot be mapped"},
    };
    for (const auto& c : cases) {
        // A new object and an empty error string for each row, so the message checked comes from
        // this call.
        GpioKeyMatrix gpio;
        std::string error;
        EXPECT_FALSE(gpio.Open(c.device, &error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
        EXPECT_FALSE(gpio.IsOpen());
        // Unmapped, it reads as a keypad with nothing pressed.
        EXPECT_EQ(gpio.ScanRows(), KEY_ROWS_NONE);
        EXPECT_FALSE(gpio.PowerKeyPressed());
        EXPECT_EQ(gpio.ReadDeviceConfig(), -1);
    }
}

}  // namespace
}  // namespace vex2
