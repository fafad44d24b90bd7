#include "ui/keypad.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include "ui/desktop_key_matrix.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// The PC keyboard through the keypad scanner to the screen in front: a key
// event becomes one key message, and no widget sees the event itself.
TEST(KeypadWiring, KeyboardKeysReachTheScreenInFrontAsKeyMessages)
{
    struct Recorder : CVexDialog {
        Recorder() : CVexDialog(TestUi()) {}
        std::vector<std::uint32_t> keys;
        void On5() override { keys.push_back(WM_KEY_5); }
        void OnEnter() override { keys.push_back(WM_KEY_ENTER); }
        void OnEsc() override
        {
            keys.push_back(WM_KEY_ESC);
            EndDialog(IDCANCEL);
        }
    };
    struct Owner final : IKeypadOwner {
        std::uint32_t BackLightMinutes() const override { return 15; }
        std::uint32_t DevicePowerMinutes() const override { return 30; }
        bool CorrelationInProgress() const override { return false; }
        void OpenPowerKeyDialog() override {}
    } owner;
    DesktopKeyMatrix keyboard{TestUi()};
    CKeypad keypad(TestUi(), keyboard, owner, nullptr);
    keypad.Start();
    Recorder screen;
    struct Tap {
        int key;
        std::size_t expected;  // messages seen once it is handled
    };
    const std::vector<Tap> taps = {{Qt::Key_5, 1}, {Qt::Key_Return, 2}, {Qt::Key_Escape, 3}};
    std::size_t next = 0;
    QTimer driver;
    bool down = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (next >= taps.size())
            return;
        // The next key goes down only once the scanner has seen the last one go up.
        if (!down && keypad.Scanner().CurrentState() == KeypadScanner::IDLE_POLL) {
            keyboard.Press(taps[next].key);
            down = true;
        } else if (screen.keys.size() == taps[next].expected) {
            keyboard.Release(taps[next].key);
            down = false;
            ++next;
        }
    });
    driver.start(20);
    screen.DoModal();
    keypad.Stop();
    EXPECT_EQ(screen.keys, (std::vector<std::uint32_t>{WM_KEY_5, WM_KEY_ENTER, WM_KEY_ESC}));
}

TEST(KeypadWiring, DesktopMatrixCells)
{
    struct Case {
        int key;
        std::pair<int, int> cell;
    };
    const Case cases[] = {
        {Qt::Key_1, {0, 0}},     {Qt::Key_Minus, {0, 3}}, {Qt::Key_Escape, {0, 3}}, {Qt::Key_Up, {0, 4}},
        {Qt::Key_Period, {1, 3}}, {Qt::Key_Plus, {1, 4}},  {Qt::Key_Enter, {1, 4}},  {Qt::Key_0, {2, 3}},
        {Qt::Key_Down, {2, 4}},  {Qt::Key_P, {3, 0}},     {Qt::Key_A, {-1, -1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopKeyMatrix::CellOf(c.key), c.cell) << c.key;

    DesktopKeyMatrix keys{TestUi()};
    keys.Press(Qt::Key_2);
    keys.Press(Qt::Key_9);
    EXPECT_EQ(keys.ScanRows(), (platform::RowCodes{29, 31, 27, 31}));
    EXPECT_FALSE(keys.PowerKeyPressed());
    keys.Press(Qt::Key_P);
    EXPECT_TRUE(keys.PowerKeyPressed());
    keys.ReleaseAll();
    EXPECT_EQ(keys.ScanRows(), platform::NO_KEYS);

    // Key events are taken from the application before any widget sees them.
    QWidget target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(keys.ScanRows(), (platform::RowCodes{27, 31, 31, 31}));
    EXPECT_TRUE(press.isAccepted());
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_3, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&target, &repeat);
    EXPECT_EQ(keys.ScanRows(), (platform::RowCodes{27, 31, 31, 31})) << "a system repeat is not a release";
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_3, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &release);
    EXPECT_EQ(keys.ScanRows(), platform::NO_KEYS);
}

// A tap that is over before the scanner looks (a loaded machine scans late)
// still shows for the two scans that decode it, and the next key waits until
// the scanner has seen the keypad empty.
TEST(KeypadWiring, ATapShorterThanTheScanIsNotLost)
{
    DesktopKeyMatrix keys{TestUi()};
    EXPECT_TRUE(keys.ReadyForNextKey());
    keys.Press(Qt::Key_5);
    keys.Release(Qt::Key_5);
    EXPECT_FALSE(keys.ReadyForNextKey());
    const platform::RowCodes five{31, 29, 31, 31};
    EXPECT_EQ(keys.ScanRows(), five) << "first scan";
    EXPECT_EQ(keys.ScanRows(), five) << "debounce scan";
    EXPECT_EQ(keys.ScanRows(), platform::NO_KEYS);
    EXPECT_FALSE(keys.ReadyForNextKey()) << "one empty scan is not yet a release";
    EXPECT_EQ(keys.ScanRows(), platform::NO_KEYS);
    EXPECT_TRUE(keys.ReadyForNextKey());

    // Pressed again before the pending release: one longer press, not two.
    keys.Press(Qt::Key_Up);
    keys.Release(Qt::Key_Up);
    keys.Press(Qt::Key_Up);
    keys.ScanRows();
    keys.ScanRows();
    EXPECT_EQ(keys.ScanRows(), (platform::RowCodes{15, 31, 31, 31})) << "still held";
    keys.Release(Qt::Key_Up);
    EXPECT_EQ(keys.ScanRows(), platform::NO_KEYS) << "seen long enough: let go at once";
}

}  // namespace
}  // namespace vex2::ui::test
