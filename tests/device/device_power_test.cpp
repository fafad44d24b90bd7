// The power periods on the virtual clock, the keypad, its power saving and the
// device power together: never off during a run, backlight then device off
// when idle, and keys that only wake it.
#include "device/device_power.h"

#include <gtest/gtest.h>

#include "comms/thread_message.h"
#include "device/keypad_rig.h"
#include "platform/window_post.h"

namespace vex2::test {
namespace {

struct NoWindows final : platform::IWindowPoster {
    bool PostMessage(platform::WindowHandle, std::uint32_t, platform::WPARAM, platform::LPARAM) override
    {
        return false;
    }
};

struct Lcd final : ICommsThreadHost {
    LcdSettings GetLcdSettings() const override { return {contrast, 1, 9}; }
    void RequestContinueCorrelation() override {}
    int contrast = 100;
};

struct RecordingPanel final : platform::IDisplayPanel {
    void SetLcd(int level, int, int) override
    {
        backlightOn = true;
        lastLevel = level;
    }
    void BacklightOff() override { backlightOn = false; }
    void SetPower(platform::PanelPower p) override
    {
        power = p;
        if (p == platform::PanelPower::On)
            backlightOn = true;
    }
    double Brightness() const { return platform::PanelBrightness(lastLevel, backlightOn, power); }
    bool backlightOn = true;
    int lastLevel = 127;
    platform::PanelPower power = platform::PanelPower::On;
};

// The keypad with its 2-second power-saving timer, on one virtual clock.
struct PoweredKeypad {
    platform::VirtualClock clock{0};
    NoWindows windows;
    CThreadMessageExchange exchange{windows};
    Lcd lcd;
    RecordingPanel panel;
    CDevicePower power{exchange, lcd, panel};
    TimedKeyMatrix matrix{clock};
    RecordingHost host{clock};
    KeypadText text;
    MultiTap multiTap{text, host};
    PowerSavingWatch watch{power, power.State()};
    KeypadScanner scanner{matrix, multiTap, text, host, watch};
    std::uint32_t nextScan = 10;
    std::uint32_t nextPowerTick = 2000;
    bool running = false;  // a correlation in progress

    PoweredKeypad() { host.watch = &watch; }

    // Both timers until virtual time `until` (1 minute backlight, 2 minutes power off).
    void RunUntil(std::uint32_t until)
    {
        while (std::min(nextScan, nextPowerTick) <= until) {
            if (nextScan <= nextPowerTick) {
                clock.Advance(nextScan - clock.GetTickCount());
                nextScan += scanner.Tick();
            } else {
                clock.Advance(nextPowerTick - clock.GetTickCount());
                watch.OnTwoSecondTick(1, 2, running);
                nextPowerTick += 2000;
            }
        }
    }
    std::vector<std::int32_t> Queued()
    {
        std::vector<std::int32_t> out;
        CThreadMessage m;
        while (exchange.TakeMessage(m))
            out.push_back(m.MessageType);
        return out;
    }
};

TEST(DevicePower, NeverOffDuringARunThenDarkWhenIdleAndKeysOnlyWakeIt)
{
    PoweredKeypad k;
    k.exchange.SetPollingEnabled(true);
    k.running = true;
    k.RunUntil(10 * 60 * 1000);  // ten unattended minutes of a run
    EXPECT_TRUE(k.Queued().empty()) << "neither backlight nor power goes off during a run";
    EXPECT_EQ(k.panel.Brightness(), 1.0);

    k.running = false;  // stopped by a key: the idle time counts from it
    k.matrix.Hold('5', 600010, 150);
    k.RunUntil(600500);
    EXPECT_EQ(k.host.KeyMessages(), (std::vector<std::uint32_t>{WM_KEY_5}));
    k.Queued();

    k.RunUntil(600500 + 59000);
    EXPECT_TRUE(k.Queued().empty()) << "not before a minute";
    k.RunUntil(600500 + 61000);
    EXPECT_EQ(k.Queued(), (std::vector<std::int32_t>{TM_DSP_BACKLIGHT_OFF}));
    EXPECT_FALSE(k.panel.backlightOn);
    EXPECT_GT(k.panel.Brightness(), 0.0) << "without the backlight the screen is dark but not black";
    EXPECT_LT(k.panel.Brightness(), 0.5);

    k.RunUntil(600500 + 121000);
    const auto off = k.Queued();
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(off.front(), TM_DSP_POWER_TURNOFF);
    EXPECT_TRUE(k.power.State().GLOBAL_IS_DEVICE_OFF);
    EXPECT_EQ(k.panel.Brightness(), 0.0) << "the device is off: the window is black";

    // Off is asked again at every tick until a key: the queue is emptied
    // just before one.
    k.RunUntil(730050);
    EXPECT_EQ(k.Queued().size(), 5u) << "722, 724, 726, 728 and 730 s";

    // First key: the device comes on, polling resumes; the screen sees nothing.
    k.exchange.SetPollingEnabled(false);
    k.matrix.Hold('5', 730100, 150);
    k.RunUntil(730500);
    EXPECT_EQ(k.Queued(), (std::vector<std::int32_t>{TM_DSP_POWER_TURNON}));
    EXPECT_TRUE(k.exchange.GetPollingEnabled());
    EXPECT_FALSE(k.power.State().GLOBAL_IS_DEVICE_OFF);
    // Second key: the backlight (the display settings again); still no key message.
    k.matrix.Hold('5', 731000, 150);
    k.RunUntil(731500);
    EXPECT_EQ(k.Queued(), (std::vector<std::int32_t>{TM_DSP_SET_LCD}));
    EXPECT_EQ(k.panel.lastLevel, 100) << "the display is sent the application's level";
    EXPECT_EQ(k.panel.Brightness(), 1.0);
    EXPECT_EQ(k.host.KeyMessages(), (std::vector<std::uint32_t>{WM_KEY_5}));
    // Third key reaches the screen.
    k.matrix.Hold('5', 732000, 150);
    k.RunUntil(732500);
    EXPECT_EQ(k.host.KeyMessages(), (std::vector<std::uint32_t>{WM_KEY_5, WM_KEY_5}));
}

TEST(DevicePower, StandbyWakesOnAKeyAndTheChargingScreenTakesKeysAsKeys)
{
    PoweredKeypad k;
    // Standby as the power-key dialog leaves it.
    k.power.SetPollingEnabled(false);
    k.power.State().GLOBAL_IS_DEVICE_POWERSAVING = true;
    k.power.AddPriorityMessage(TM_DSP_POWER_LOW);
    EXPECT_EQ(k.panel.power, platform::PanelPower::Standby);
    k.Queued();
    k.matrix.Hold('2', 100, 150);
    k.RunUntil(600);
    EXPECT_EQ(k.Queued(), (std::vector<std::int32_t>{TM_DSP_POWER_TURNON}));
    EXPECT_TRUE(k.exchange.GetPollingEnabled());
    EXPECT_EQ(k.panel.power, platform::PanelPower::On);
    EXPECT_TRUE(k.host.KeyMessages().empty());

    // Off behind the charging screen: a key is a key for the screen, not a wake-up.
    k.power.State().GLOBAL_IS_DEVICE_OFF = true;
    k.power.State().m_bChargingScreenShown = true;
    k.matrix.Hold('2', 1000, 150);
    k.RunUntil(1500);
    EXPECT_TRUE(k.Queued().empty());
    EXPECT_EQ(k.host.KeyMessages(), (std::vector<std::uint32_t>{WM_KEY_2}));
}

TEST(DisplayPanel, BrightnessFollowsLevelBacklightAndPower)
{
    using platform::PanelBrightness;
    using platform::PanelPower;
    EXPECT_EQ(PanelBrightness(127, true, PanelPower::On), 1.0) << "the default level is full brightness";
    EXPECT_EQ(PanelBrightness(1, true, PanelPower::On), 1.0);
    EXPECT_LT(PanelBrightness(255, true, PanelPower::On), PanelBrightness(191, true, PanelPower::On));
    EXPECT_GT(PanelBrightness(255, true, PanelPower::On), 0.3) << "the dimmest level stays readable";
    EXPECT_EQ(PanelBrightness(127, true, PanelPower::OffBacklightOn), 1.0) << "the charging screen stays lit";
    EXPECT_EQ(PanelBrightness(127, true, PanelPower::Standby), 0.0);
    EXPECT_EQ(PanelBrightness(127, false, PanelPower::Off), 0.0);
    EXPECT_EQ(PanelBrightness(0, true, PanelPower::On), 1.0) << "a level never set reads as the brightest";
}

}  // namespace
}  // namespace vex2::test
