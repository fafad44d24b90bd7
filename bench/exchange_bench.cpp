// The exchange's lock is taken by both threads for every request and slot; the
// trace log is written for most steps of the comms thread. Both should cost
// far less than the 100 ms pass of the comms loop.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>

#include "app/settings.h"
#include "comms/thread_message_exchange.h"
#include "platform/trace.h"

using namespace vex2;

static void ExchangeAddAndTake(benchmark::State& state)
{
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange(poster);
    CThreadMessage request = MakeThreadMessage(TM_GET_DATA_BLOCK);
    CThreadMessage served;
    for (auto _ : state) {
        exchange.AddMessage(request);
        exchange.TakeMessage(served);
        benchmark::DoNotOptimize(served);
    }
}
BENCHMARK(ExchangeAddAndTake);

// The comms thread takes while the screens' thread adds: the cost with the lock contended.
static void ExchangeContended(benchmark::State& state)
{
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange(poster);
    std::atomic<bool> stop{false};
    std::thread comms([&] {
        CThreadMessage m;
        while (!stop.load(std::memory_order_relaxed))
            exchange.TakeMessage(m);
    });
    const CThreadMessage request = MakeThreadMessage(TM_GET_SENSOR_STATUS);
    for (auto _ : state)
        exchange.AddMessage(request);
    stop = true;
    comms.join();
}
BENCHMARK(ExchangeContended)->UseRealTime();

static void NewDataBlockHandOver(benchmark::State& state)
{
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange(poster);
    DataBlockRecord block{};
    block.block_size = 2800;
    DataBlockRecord out{};
    for (auto _ : state) {
        exchange.SetNewDataBlockFlag(false);
        exchange.SetNewDataBlock(block);
        exchange.TakeNewDataBlock(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(NewDataBlockHandOver);

static void TraceLineToLog(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path() / "vex2_trace_bench";
    std::filesystem::create_directories(dir);
    platform::SetTraceFile(dir / "VEX2Trace.log", 1u << 20);
    for (auto _ : state)
        platform::Trace("TM_GET_SENSOR_STATUS - start");
    platform::SetTraceFile({});
    std::filesystem::remove_all(dir);
}
BENCHMARK(TraceLineToLog);

static void SettingsLineRoundTrip(benchmark::State& state)
{
    const std::u16string line = u"1,1,10,COM2,5,60,200,2,1,2,";
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatSettingsLine(ParseSettingsLine(line)));
}
BENCHMARK(SettingsLineRoundTrip);
