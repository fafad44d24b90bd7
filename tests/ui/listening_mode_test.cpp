/*
 * Runs the listening screen through scripted keys and timer ticks and checks what it shows and
 * which requests it queues for the comms thread. The rig's helpers only append steps to a feeder;
 * nothing happens until Run() plays the script, so results collected by reference are checked
 * after it. Each sleep on the virtual clock also lets the fake comms side answer queued requests,
 * so waits and replies unfold on one thread without real delays. A test normally opens the screen,
 * chooses a unit, ticks seconds by hand, presses Esc and plays out any countdown screen before
 * Run().
 */
#include "screens/comms/listening_mode_dlg.h"

#include <gtest/gtest.h>

#include <QPointer>

#include "platform/trace.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// A virtual clock that lets the base unit answer while the screen sleeps in a wait.
class ServingClock final : public platform::IClock {
public:
    std::uint32_t GetTickCount() const override { return inner.GetTickCount(); }
    void Sleep(std::uint32_t ms) override
    {
        // Time moves first and the answer comes after it, so a reply becomes visible only once the
        // sleep that awaited it has passed.
        inner.Sleep(ms);
        // The callback is empty until the rig has set it, and calling an empty std::function would
        // throw.
        if (onSleep)
            onSleep();
    }
    platform::LocalTime GetLocalTime() const override { return inner.GetLocalTime(); }
    bool SetLocalTime(const platform::LocalTime& t) override { return inner.SetLocalTime(t); }

    // Public so that a test can read how many milliseconds were slept in total.
    platform::VirtualClock inner{1000, platform::LocalTime{2026, 12, 15, 10, 0, 0, 0, 2}};
    std::function<void()> onSleep;
};

// Silent differs from No: the request is still taken and recorded, but no flag is stored, so the
// screen has to run into its own timeout.
enum class Answer { Yes, No, Silent };

// Gives the string table's text in the same type as ListenRig::Status(), so the two compare
// directly.
std::string Text(std::uint32_t id) { return Str(TestStrings(), id).toStdString(); }

// The comms thread's side: takes every queued request and answers headphone,
// start and stop requests the way the comms thread sets the exchange's flags.
struct FakeComms {
    Answer headphones = Answer::Yes;
    Answer listening = Answer::Yes;
    std::vector<CThreadMessage> served;

    void Serve(CThreadMessageExchange& ex)
    {
        CThreadMessage m;
        // Drains the whole queue, so a request queued while the previous one was being answered is
        // handled in the same call.
        while (ex.TakeMessage(m)) {
            // Recorded before the answer is decided, so unanswered requests are counted too.
            served.push_back(m);
            if (m.MessageType == TM_GET_HEADPHONE_STATUS && headphones != Answer::Silent) {
                ex.Store<cmd::GetHeadphoneStatus>(headphones == Answer::Yes);
            } else if (m.MessageType == TM_START_LISTENING_MODE && listening != Answer::Silent) {
                ex.Store<cmd::StartListening>(listening == Answer::Yes);
            } else if (m.MessageType == TM_STOP_LISTENING_MODE && listening != Answer::Silent) {
                // The value is inverted compared with a start: Yes stores false because listening
                // has ended, No stores true because it goes on.
                ex.Store<cmd::StopListening>(listening != Answer::Yes);
            }
        }
    }
};

// An application on the serving clock whose units answer and carry sensors as
// the masks say (bit 0 base unit .. bit 3 Yellow).
struct ListenRig {
    std::filesystem::path folder;
    ServingClock clock;
    std::unique_ptr<fakes::QuietApp> quiet;
    // Points into `quiet` and is valid only as long as that object lives.
    CVEX2App* app = nullptr;
    FakeComms comms;
    KeyFeeder feeder;
    // A QPointer turns null when the dialog is destroyed, which lets Settle() stop if a step
    // closes the screen.
    QPointer<CListeningModeDlg> screen;

    ListenRig(const std::string& name, int respondedMask, int sensorMask)
    {
        // The test's name and the process id keep rigs of different cases and parallel test
        // processes out of each other's files.
        folder = std::filesystem::temp_directory_path() / ("vex2_listen_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        quiet = std::make_unique<fakes::QuietApp>(clock, TestUi().Registry(), folder, TestStrings());
        app = &quiet->app;
        for (int u = 0; u < UNIT_COUNT; ++u) {
            // Shifts the unit's bit down to bit 0: with a mask of 0b0101, units 0 and 2 get true
            // and units 1 and 3 get false.
            Exchange().SetUnitResponded(u, (respondedMask >> u) & 1);
            Exchange().SetSensorConnected(u, (sensorMask >> u) & 1);
        }
        // Set last because the callback reaches the exchange through `app`. It captures `this`, so
        // the rig has to stay where it was built.
        clock.onSleep = [this] { comms.Serve(Exchange()); };
    }
    ~ListenRig()
    {
        // The application goes before its folder is deleted; from here on `app` must not be used.
        quiet.reset();
        std::filesystem::remove_all(folder);
    }
    CThreadMessageExchange& Exchange() { return app->Exchange(); }

    // Opens the screen; its one-second timer is replaced by Tick() so that no
    // real second decides anything.
    void Open()
    {
        feeder.Do([this] { RunListeningMode(TestUi(), *app, nullptr); });
        // A step of its own, run after the opening step, picks up the screen as the active dialog.
        // A failed ASSERT leaves only this lambda, not the test.
        feeder.Do([this] {
            screen = dynamic_cast<CListeningModeDlg*>(TestUi().ActiveDialog());
            ASSERT_NE(screen, nullptr);
            EXPECT_TRUE(screen->HasTimer(CListeningModeDlg::TIMER_ID));
            screen->KillTimer(CListeningModeDlg::TIMER_ID);
        });
    }
    // One-second ticks, each followed by the steps it starts (a renewal).
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i) {
            // Each second is one step followed by a Settle(), so a renewal started by one tick has
            // finished before the next tick counts.
            feeder.Do([this] { screen->OnTimer(CListeningModeDlg::TIMER_ID); });
            Settle();
        }
    }
    // Runs the screen's steps as its step timer would, until none is under way:
    // the virtual clock advances a poll at a time and the comms side answers as
    // it goes.
    void Settle()
    {
        feeder.Do([this] {
            // The limit of 500 rounds keeps a screen that stays busy from hanging the test.
            // `screen` is checked again each round because a step can close it.
            for (int i = 0; i < 500 && screen && screen->Busy(); ++i) {
                // Sleeping comes before the step: it advances the clock and serves the requests,
                // so the step that follows can find the reply.
                clock.Sleep(CListeningModeDlg::REPLY_POLL_MS);
                screen->OnTimer(CListeningModeDlg::STEP_TIMER_ID);
            }
        });
    }
    // Sends the key and then completes whatever it started. A test that needs to look into the
    // middle of a wait calls feeder.Key() directly instead.
    void Key(std::uint32_t key)
    {
        feeder.Key(key);
        Settle();
    }
    // Runs the countdown screen in front to its end; `startCount` receives the
    // count it opened with (-99 when none was shown).
    void FinishCountdown(int& startCount)
    {
        feeder.Do([&startCount] {
            // The marker cannot be confused with a real count, since the loop below ends as soon
            // as the count drops under zero.
            startCount = -99;
            auto* progress = dynamic_cast<CProgressDlg*>(TestUi().ActiveDialog());
            if (!progress)
                return;
            startCount = progress->Count();
            // With the real timer gone, only the loop below moves the count.
            progress->KillTimer(CProgressDlg::TIMER_ID);
            progress->OnEsc();    // ignored: the slice cannot be cut short
            progress->OnEnter();  // ignored as well
            while (progress->Count() >= 0)
                progress->OnTimer(CProgressDlg::TIMER_ID);
        });
    }
    void Run() { ASSERT_TRUE(feeder.RunAll()) << "the key script did not finish"; }

    // The requests of one type served or still queued since the last call.
    std::vector<CThreadMessage> Taken(std::int32_t type)
    {
        // Serving first brings requests still in the queue into the record. Nothing is removed
        // here: results add up over several calls until Forget() clears them.
        comms.Serve(Exchange());
        std::vector<CThreadMessage> out;
        for (const auto& m : comms.served)
            if (m.MessageType == type)
                out.push_back(m);
        return out;
    }
    void Forget()
    {
        // The queue is emptied before the record is cleared; otherwise an older request would turn
        // up in the next Taken().
        comms.Serve(Exchange());
        comms.served.clear();
    }
    // As std::string, so that a failure prints the text.
    std::string Status() const { return screen->GetDlgItemText(IDC_LISTEN_STATUS).toStdString(); }
};

// Availability is read from the exchange on each tick, while the status request goes out on
// opening and then on every tenth tick.
TEST(ListeningMode, OnlyAnsweringUnitsCanBeChosenAndTheUnitsArePolled)
{
    ListenRig r("answering", 0b0101, 0b1111);  // base unit and Blue answer
    r.Open();
    r.feeder.Do([&] {
        // The mask 0b0101 leaves units 1 and 3 without an answer, so both expect picture 374 and a
        // disabled button.
        const int pictures[] = {PIC_UNIT_BASE, 374, PIC_UNIT_BLUE, 374};
        const bool enabled[] = {true, false, true, false};
        for (int u = 0; u < UNIT_COUNT; ++u) {
            EXPECT_EQ(r.screen->Item<CPictureCtrl>(IDC_LISTEN_PICTURE[u])->Picture(), pictures[u]) << "unit " << u;
            EXPECT_EQ(r.screen->GetDlgItem(IDC_LISTEN_BUTTON[u])->isEnabled(), enabled[u]) << "unit " << u;
        }
        EXPECT_TRUE(r.Status().empty()) << "the template text is cleared on opening";
        const auto polls = r.Taken(TM_GET_SENSOR_STATUS);
        ASSERT_EQ(polls.size(), 1u) << "one status request on opening";
        // 15 is 0b1111: silent units are asked as well, which is how one that starts answering can
        // be noticed.
        EXPECT_EQ(polls[0].UnitMask, 15);
        r.Forget();
    });
    // The key's number is the unit's index plus one, so this is key 2 for unit 1.
    r.Key(WM_KEY_1 + 1);  // Red and Yellow do not answer
    r.Key(WM_KEY_1 + 3);
    r.feeder.Do([&] {
        EXPECT_FALSE(r.screen->Listening());
        EXPECT_TRUE(r.Status().empty());
        EXPECT_TRUE(r.Taken(TM_GET_HEADPHONE_STATUS).empty()) << "a unit that does not answer is not chosen";
        // Red starts answering and the base unit stops: the next tick shows it.
        r.Exchange().SetUnitResponded(1, true);
        // Only the exchange's flags change here; the screen takes them up with the ticks that
        // follow.
        r.Exchange().SetUnitResponded(0, false);
    });
    r.Tick(9);
    r.feeder.Do([&] {
        EXPECT_TRUE(r.screen->GetDlgItem(IDC_LISTEN_BUTTON[1])->isEnabled());
        EXPECT_EQ(r.screen->Item<CPictureCtrl>(IDC_LISTEN_PICTURE[1])->Picture(), PIC_UNIT_RED);
        EXPECT_FALSE(r.screen->GetDlgItem(IDC_LISTEN_BUTTON[0])->isEnabled());
        EXPECT_EQ(r.screen->Item<CPictureCtrl>(IDC_LISTEN_PICTURE[0])->Picture(), 375);
        EXPECT_TRUE(r.Taken(TM_GET_SENSOR_STATUS).empty()) << "no poll before the tenth tick";
    });
    r.Tick(1);
    r.feeder.Do([&] {
        const auto polls = r.Taken(TM_GET_SENSOR_STATUS);
        ASSERT_EQ(polls.size(), 1u) << "the tenth tick polls the units again";
        EXPECT_EQ(polls[0].UnitMask, 15);
    });
    // Nothing is being listened to, so Esc closes the screen without a countdown.
    r.Key(WM_KEY_ESC);
    r.Run();
    EXPECT_EQ(TestUi().ActiveDialog(), nullptr) << "Esc closed the screen";
}

// The rows follow the order of the screen's checks: sensor first, then headphones, then the start
// request. A failure at one stage means that the later requests are not sent.
TEST(ListeningMode, ChoosingAUnitShowsTheOutcome)
{
    struct Case {
        int unit;
        bool sensor;
        Answer headphones;
        Answer listening;
        std::uint32_t status;
        bool startSent;
        const char* why;
    };
    const Case cases[] = {
        {0, true, Answer::Yes, Answer::Yes, IDS_LISTEN_BASE_UNIT, true, "the base unit"},
        {1, true, Answer::Yes, Answer::Yes, IDS_LISTEN_RED, true, "Red"},
        {2, true, Answer::Yes, Answer::Yes, IDS_LISTEN_BLUE, true, "Blue"},
        {3, true, Answer::Yes, Answer::Yes, IDS_LISTEN_YELLOW, true, "Yellow"},
        {1, false, Answer::Yes, Answer::Yes, IDS_LISTEN_NO_SENSOR, false, "no sensor: nothing is asked"},
        {2, true, Answer::No, Answer::Yes, IDS_LISTEN_NO_HEADPHONES, false, "headphones not plugged in"},
        {2, true, Answer::Silent, Answer::Yes, IDS_LISTEN_NO_HEADPHONES, false, "no headphone reply in the wait"},
        {3, true, Answer::Yes, Answer::No, IDS_LISTEN_FAILED, true, "the base unit refuses to listen"},
        {3, true, Answer::Yes, Answer::Silent, IDS_LISTEN_FAILED, true, "no listening reply in the wait"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A row without a sensor clears just its own unit's bit: for unit 1, 0b1111 & ~(1 << 1)
        // gives 0b1101. The running number gives each row a folder of its own.
        ListenRig r("choose" + std::to_string(n++), 0b1111, c.sensor ? 0b1111 : 0b1111 & ~(1 << c.unit));
        r.comms.headphones = c.headphones;
        r.comms.listening = c.listening;
        r.Open();
        std::uint64_t sleptBefore = 0;
        r.feeder.Do([&] {
            // The opening status request is dropped and the slept time noted, so the checks below
            // cover only the key press.
            r.Forget();
            sleptBefore = r.clock.inner.SleptMilliseconds();
        });
        r.Key(DigitKey(c.unit + 1));
        // Sending a start is not enough: in the rows where it is refused or unanswered, startSent
        // is true but the status is the failure text, so listening is false.
        const bool listening = c.status != IDS_LISTEN_FAILED && c.startSent;
        r.feeder.Do([&] {
            EXPECT_EQ(r.Status(), Text(c.status));
            EXPECT_EQ(r.screen->CurrentUnit(), c.unit);
            EXPECT_EQ(r.screen->Listening(), listening);
            EXPECT_EQ(r.Taken(TM_GET_HEADPHONE_STATUS).size(), c.sensor ? 1u : 0u);
            const auto starts = r.Taken(TM_START_LISTENING_MODE);
            ASSERT_EQ(starts.size(), c.startSent ? 1u : 0u);
            if (c.startSent) {
                EXPECT_EQ(starts[0].Unit, c.unit);
            }
            if (c.headphones == Answer::Silent) {
                // Counts all virtual sleep since the key, including the polls made by Settle().
                const auto waited = r.clock.inner.SleptMilliseconds() - sleptBefore;
                EXPECT_GT(waited, 5000u) << "more than five whole seconds";
                EXPECT_LE(waited, 6100u);
            }
            // The buttons are greyed during a wait, so every outcome, failures included, has to
            // enable them again.
            for (int u = 0; u < UNIT_COUNT; ++u)
                EXPECT_TRUE(r.screen->GetDlgItem(IDC_LISTEN_BUTTON[u])->isEnabled()) << "buttons back on";
            EXPECT_TRUE(r.screen->GetDlgItem(IDC_LISTEN_CANCEL)->isEnabled());
        });
        r.Key(WM_KEY_ESC);
        int countdown = 0;
        // Does nothing in rows where no countdown screen opens; the count itself is checked in
        // other tests.
        r.FinishCountdown(countdown);
        r.Settle();
        r.Run();
        EXPECT_EQ(TestUi().ActiveDialog(), nullptr);
    }
}

// The count drops by one per tick from 15: it is -1 after sixteen ticks, and the seventeenth
// renews the slice and sets the count back.
TEST(ListeningMode, TheSliceIsRenewedUntilARenewalFails)
{
    ListenRig r("renew", 0b1111, 0b1111);
    r.Open();
    r.Key(DigitKey(2));
    r.feeder.Do([&] {
        ASSERT_TRUE(r.screen->Listening());
        EXPECT_EQ(r.screen->Countdown(), CListeningModeDlg::SLICE_SECONDS);
        // Drops the first start request, so the ones counted later are renewals.
        r.Forget();
    });
    r.Tick(16);
    r.feeder.Do([&] {
        EXPECT_EQ(r.screen->Countdown(), -1);
        EXPECT_TRUE(r.Taken(TM_START_LISTENING_MODE).empty()) << "no renewal within the slice";
        EXPECT_TRUE(r.Taken(TM_GET_SENSOR_STATUS).empty()) << "no unit polls while listening";
    });
    r.Tick(1);
    r.feeder.Do([&] {
        const auto starts = r.Taken(TM_START_LISTENING_MODE);
        ASSERT_EQ(starts.size(), 1u) << "the slice is renewed";
        EXPECT_EQ(starts[0].Unit, 1);
        EXPECT_EQ(r.Status(), Text(IDS_LISTEN_RED)) << "a renewal keeps the status text";
        EXPECT_EQ(r.screen->Countdown(), CListeningModeDlg::SLICE_SECONDS);
        EXPECT_TRUE(r.screen->Listening());
        // The exchange still says "active" from this slice: an unanswered renewal
        // must fail all the same.
        r.comms.listening = Answer::Silent;
    });
    r.Tick(17);
    r.feeder.Do([&] {
        // The record was not cleared after the first renewal, so two means that one plus the
        // unanswered one.
        EXPECT_EQ(r.Taken(TM_START_LISTENING_MODE).size(), 2u);
        EXPECT_FALSE(r.screen->Listening());
        EXPECT_EQ(r.Status(), Text(IDS_LISTEN_FAILED));
    });
    r.Key(WM_KEY_ESC);
    int countdown = 0;
    r.FinishCountdown(countdown);
    r.Settle();
    r.Run();
    EXPECT_EQ(countdown, -99) << "nothing to count down once listening has ended";
    EXPECT_EQ(TestUi().ActiveDialog(), nullptr);
}

// An outstation is not told to stop. The screen shows a countdown of the seconds left and asks for
// the next unit only when that has run out.
TEST(ListeningMode, SwitchingFromRedToBlueWaitsOutRedsSlice)
{
    ListenRig r("switch", 0b1111, 0b1111);
    r.Open();
    r.Key(DigitKey(2));
    // Five ticks bring the count from 15 down to 10, a value that sets the rest of the slice apart
    // from a full one.
    r.Tick(5);
    r.feeder.Do([&] {
        ASSERT_TRUE(r.screen->Listening());
        EXPECT_EQ(r.screen->Countdown(), 10);
        r.Forget();
    });
    r.Key(DigitKey(3));
    // The feeder step writes to this variable during Run(), so it has to outlive the script and
    // can be checked only afterwards.
    int redCountdown = 0;
    r.FinishCountdown(redCountdown);
    r.Settle();
    r.feeder.Do([&] {
        EXPECT_TRUE(r.Taken(TM_STOP_LISTENING_MODE).empty()) << "an outstation's slice just runs out";
        const auto starts = r.Taken(TM_START_LISTENING_MODE);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].Unit, 2);
        EXPECT_EQ(r.screen->CurrentUnit(), 2);
        EXPECT_TRUE(r.screen->Listening());
        EXPECT_EQ(r.Status(), Text(IDS_LISTEN_BLUE));
    });
    r.Key(WM_KEY_ESC);
    int blueCountdown = 0;
    r.FinishCountdown(blueCountdown);
    r.Settle();
    r.Run();
    EXPECT_EQ(redCountdown, 10) << "the countdown starts at Red's remaining seconds";
    // No tick passes between Blue's start and Esc, so its countdown opens with the full slice.
    EXPECT_EQ(blueCountdown, CListeningModeDlg::SLICE_SECONDS);
}

// Esc takes one of two ways: the base unit gets a stop request and no countdown, while an
// outstation gets no request and its remaining slice is counted down.
TEST(ListeningMode, ClosingEndsListening)
{
    struct Case {
        int unit;
        bool stopSent;
        int countdown;
        const char* why;
    };
    const Case cases[] = {
        {0, true, -99, "the base unit is told to stop"},
        {3, false, CListeningModeDlg::SLICE_SECONDS, "an outstation is left to run out, with the countdown"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ListenRig r("close" + std::to_string(n++), 0b1111, 0b1111);
        r.Open();
        r.Key(DigitKey(c.unit + 1));
        r.feeder.Do([&] {
            ASSERT_TRUE(r.screen->Listening());
            r.Forget();
            // Capturing starts after the unit was chosen, so the trace holds only what closing
            // writes.
            platform::SetTraceCapture(50);
        });
        r.Key(WM_KEY_ESC);
        int countdown = 0;
        r.FinishCountdown(countdown);
        r.Settle();
        r.Run();
        const auto lines = platform::CapturedTraceLines();
        platform::SetTraceCapture(0);
        EXPECT_EQ(countdown, c.countdown);
        EXPECT_EQ(r.Taken(TM_STOP_LISTENING_MODE).size(), c.stopSent ? 1u : 0u);
        EXPECT_TRUE(r.Taken(TM_START_LISTENING_MODE).empty());
        EXPECT_EQ(TestUi().ActiveDialog(), nullptr);
        // Both cases must give exactly these lines in this order, with or without a countdown in
        // between. Lines that do not name this class are filtered out below.
        const std::vector<std::string> expected = {"CListeningModeDlg::OnEsc Start", "CListeningModeDlg::OnClose Start",
                                                   "CListeningModeDlg::OnClose End"};
        std::vector<std::string> ours;
        for (const auto& line : lines)
            if (line.find("CListeningModeDlg") != std::string::npos)
                ours.push_back(line);
        EXPECT_EQ(ours, expected);
    }
}

// Nothing blocks while the screen waits for the base unit: a unit key that
// comes during a wait is ignored (the buttons are greyed), and an Esc is acted
// on as soon as the wait has ended, never lost.
TEST(ListeningMode, KeysDuringAWaitAreIgnoredOrActedOnWhenItEnds)
{
    ListenRig r("mid_step", 0b1111, 0b1111);
    r.comms.headphones = Answer::Silent;  // a wait of five seconds
    r.Open();
    r.feeder.Do([&] { r.Forget(); });
    // Queued without Settle(), which would play the wait to its end before the next keys arrive.
    r.feeder.Key(DigitKey(2));  // Red: the headphone wait begins
    r.feeder.Do([&] {
        EXPECT_TRUE(r.screen->Busy());
        EXPECT_FALSE(r.screen->GetDlgItem(IDC_LISTEN_BUTTON[2])->isEnabled());
    });
    r.feeder.Key(DigitKey(3));  // Blue, mid-wait
    r.feeder.Key(WM_KEY_ESC);   // Esc, mid-wait
    r.feeder.Do([&] {
        // Esc was pressed mid-wait, so the screen has to be still there before it is used.
        ASSERT_TRUE(r.screen);
        EXPECT_TRUE(r.screen->Busy()) << "the keys did not cut the wait short";
        EXPECT_EQ(r.screen->CurrentUnit(), 1);
    });
    r.Settle();
    r.Run();
    EXPECT_EQ(TestUi().ActiveDialog(), nullptr) << "the Esc closed the screen after the wait";
    // The single request is the one for Red, made before the other keys came.
    EXPECT_EQ(r.Taken(TM_GET_HEADPHONE_STATUS).size(), 1u) << "Blue was never asked for";
    EXPECT_TRUE(r.Taken(TM_START_LISTENING_MODE).empty());
}

}  // namespace
}  // namespace vex2::ui::test
