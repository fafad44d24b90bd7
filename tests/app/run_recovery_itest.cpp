// A comms failure in the middle of a two-station run, with the real comms
// thread on its own thread, the real run control on this one (standing in for
// the screens' thread: it handles the posted messages, the view's status timer
// and the step timer), and a scripted base unit on a real pseudo-terminal that
// goes silent for a while.
#include "app/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "comms/comms_thread.h"
#include "comms/fake_comms_host.h"
#include "comms/pty_master_port.h"
#include "comms/scripted_base_unit.h"
#include "platform/clock.h"
#include "platform/window_post.h"

namespace vex2 {
namespace {

using namespace std::chrono_literals;

constexpr platform::WindowHandle kView = 0x4242;

// The screens as far as a running two-station run needs them; the progress
// dialog's and the step timer's waits pass in real time, as on the device.
class Screens final : public IAppScreens {
public:
    explicit Screens(platform::IClock& clock) : m_Clock(clock) {}
    void DisplayErrorMessage(int id, int, const MessageArgument&) override { messages.push_back(id); }
    bool AskOkCancel(int id, int, const MessageArgument&) override
    {
        questions.push_back(id);
        return true;
    }
    bool RunStartSamplingProgress(StartSamplingWait& wait) override
    {
        wait.Lead();
        std::this_thread::sleep_for(std::chrono::milliseconds(StartSamplingWait::FIRST_DELAY_MS));
        wait.Begin();
        while (wait.Poll() == StartSamplingWait::State::Waiting) {
            std::this_thread::sleep_for(std::chrono::milliseconds(StartSamplingWait::POLL_MS));
        }
        return wait.Succeeded();
    }
    bool OpenCorrelationSetup(std::int32_t&, std::int32_t&) override { return true; }
    std::optional<std::string> AskResultsFileName(std::string_view) override { return std::nullopt; }
    void OpenSystemFileList(int) override {}
    void UpdateView(int) override {}
    void ShowRunStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void RepaintView() override {}
    void SetWaitCursor(bool) override {}
    platform::WindowHandle TwoStationViewWindow() const override { return kView; }
    void ScheduleRunStep(std::uint32_t ms) override { stepDue = m_Clock.GetTickCount() + ms; }
    void StartSupervision(std::uint32_t) override {}

    std::optional<std::uint32_t> stepDue;
    std::vector<int> messages;
    std::vector<int> questions;
    std::vector<std::string> statusTexts;

private:
    platform::IClock& m_Clock;
};

// Records every block handed over, and forms a pair of every two.
class RecordingEngine final : public IRunEngine {
public:
    void StartNewRun() override { ++starts; }
    bool ProcessNewDataBlock(const DataBlockRecord& block) override
    {
        blocks.push_back({block.source, block.block_number});
        if (++m_Pending < 2) {
            return false;
        }
        m_Pending = 0;
        ++m_Pairs;
        ++pairs;
        return true;
    }
    std::uint32_t BlockPairsSinceSync() const override { return m_Pairs; }
    void SensorsResynchronised() override
    {
        m_Pairs = 0;
        m_Pending = 0;
    }
    std::uint32_t SNR() const override { return 20; }
    void StoreRunInDocument() override {}
    void SetSensorCombination(std::int32_t) override {}

    struct Block {
        int source;
        int number;
    };
    std::vector<Block> blocks;
    int starts = 0;
    int pairs = 0;

private:
    std::uint32_t m_Pairs = 0;
    int m_Pending = 0;
};

TEST(RunRecovery, APeerSilentMidRunIsReportedOnceAndTheRunGoesOnWithoutLosingABlock)
{
    test::PtyMasterPort wire;
    ASSERT_TRUE(wire.IsOpen());
    platform::RealClock baseClock;
    test::ScriptedBaseUnit base(wire, baseClock);
    std::atomic<bool> silent{false};
    std::atomic<bool> stopBase{false};
    std::thread baseThread([&] {
        while (!stopBase) {
            base.SetSilent(silent);
            base.Service();
            std::this_thread::sleep_for(2ms);
        }
    });

    test::PtySlavePort handHeldPort(wire.SlavePath());
    platform::RealClock clock;
    LinkOptions linkOptions;
    linkOptions.lineBitsPerSecond = 0;
    CLinkLayer link(handHeldPort, clock, linkOptions);
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange(poster);
    exchange.SetPollingEnabled(true);
    test::FakeCommsHost host;

    DocumentRecord document;
    std::memset(&document, 0, sizeof document);
    document.SensorCombination = 6;
    document.Pipe[0].bInUse = 1;  // a pipe: no setup screen
    RecordingEngine engine;
    Screens screens(clock);
    CRunControl run(RunControlParts{exchange, clock, screens, engine, document, {}, {}, {}});

    constexpr int kPairsBefore = 4;
    constexpr int kPairsAfter = 25;  // past a resynchronisation (every 20 pairs)
    int failurePosts = 0;
    int deadSeen = 0;
    int pairsAtFailure = -1;
    {
        CCommsThread thread(exchange, link, clock, host);
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(test::WaitFor([&] { return exchange.GetThreadRunning() == 1; }));
        ASSERT_TRUE(run.StartCorrelation(6));

        // The screens' thread: the posted messages, the view's status timer and
        // the step timer, until the run has gone on well past the failure.
        std::size_t handled = 0;
        std::uint32_t nextStatus = clock.GetTickCount();
        const bool finished = test::WaitFor(
            [&] {
                const auto posts = poster.Posts();
                for (; handled < posts.size(); ++handled) {
                    const auto& post = posts[handled];
                    if (post.message == WM_NEW_DATA_BLOCK) {
                        run.OnRetrieveNewDataBlock();
                    } else if (post.message == WM_COMMS_FAILURE && post.wParam == 0) {
                        ++failurePosts;
                        pairsAtFailure = engine.pairs;
                        silent = false;  // the peer is back
                        run.OnCommsFailure(false);
                    }
                }
                if (static_cast<std::int32_t>(clock.GetTickCount() - nextStatus) >= 0) {
                    nextStatus = clock.GetTickCount() + 500;
                    bool alive = false;
                    if (exchange.GetCommsStatus(alive)) {
                        if (!alive) {
                            ++deadSeen;
                        }
                        if (alive) {
                            run.CheckFirmware();
                        } else if (!run.m_bCorrelationInProgress) {
                            run.OnCommsFailure(false);
                        }
                    }
                    run.CheckRunProgress(false);
                }
                if (screens.stepDue && static_cast<std::int32_t>(clock.GetTickCount() - *screens.stepDue) >= 0) {
                    screens.stepDue.reset();
                    run.OnStepTimer();
                }
                if (engine.pairs == kPairsBefore && failurePosts == 0) {
                    silent = true;
                }
                return pairsAtFailure >= 0 && engine.pairs >= pairsAtFailure + kPairsAfter;
            },
            120s);
        EXPECT_TRUE(finished) << "pairs " << engine.pairs << ", failures reported " << failurePosts;
        run.StopCorrelation();
        exchange.AddPriorityMessage(MakeThreadMessage(TM_END_THREAD));
        link.AbandonWaits();
        EXPECT_TRUE(thread.WaitForExit(60000));
    }
    stopBase = true;
    baseThread.join();

    EXPECT_EQ(failurePosts, 1) << "the comms thread gave up once";
    EXPECT_LE(deadSeen, 1) << "the link was declared dead more than once";
    EXPECT_TRUE(screens.questions.empty()) << "the first resume succeeded: nobody was asked";
    EXPECT_TRUE(screens.messages.empty());
    EXPECT_EQ(run.ResumeAttempt(), 0u);
    EXPECT_EQ(engine.starts, 1) << "the run was resumed, not started afresh";

    // Every block the comms thread announced reached the engine, once, in the
    // units' turn, each unit's numbers rising; the one exception is a Red
    // block whose Blue partner the silence took (the resumed run starts a new
    // pair).
    int announced = 0;
    for (const auto& post : poster.Posts()) {
        announced += post.message == WM_NEW_DATA_BLOCK ? 1 : 0;
    }
    const int used = static_cast<int>(engine.blocks.size());
    EXPECT_TRUE(announced == used || announced == used + 1) << announced << " announced, " << used << " used";
    std::map<int, int> lastNumber;
    for (std::size_t i = 0; i < engine.blocks.size(); ++i) {
        const auto& block = engine.blocks[i];
        EXPECT_EQ(block.source, i % 2 == 0 ? 1 : 2) << "block " << i;
        if (lastNumber.count(block.source) != 0) {
            EXPECT_GT(block.number, lastNumber[block.source]) << "block " << i << " of unit " << block.source;
        }
        lastNumber[block.source] = block.number;
    }
}

}  // namespace
}  // namespace vex2
