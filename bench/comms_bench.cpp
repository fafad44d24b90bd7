// CPU time the comms thread burns while it has nothing to do: it must sleep
// between passes, not spin. Measured on the thread's own CPU clock over one
// second of wall time, reported as milliseconds of CPU per second.
//
//  - IdleLoop: no port (the open failed), so no status polls: the bare loop.
//  - IdlePolling: a base unit on a pseudo-terminal answers the status poll
//    (interface status, one outstation, charge) every two seconds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../tests/comms/scripted_base_unit.h"
#include "comms/comms_thread.h"
#include "comms/link_layer.h"
#include "comms/thread_message_exchange.h"
#include "platform/clock.h"
#include "platform/serial_port_posix.h"
#include "platform/window_post.h"

namespace {

using namespace vex2;
using namespace std::chrono_literals;

// A port that never opens.
class AbsentPort final : public platform::ISerialPort {
public:
    int Open(std::string_view) override { return -2; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    std::ptrdiff_t Read(std::span<std::uint8_t>) override { return -1; }
    std::ptrdiff_t Write(std::span<const std::uint8_t>) override { return -1; }
};

// The master side of a pseudo-terminal, for the base unit.
class PtyMaster final : public platform::ISerialPort {
public:
    PtyMaster()
    {
        fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd_ >= 0 && ::grantpt(fd_) == 0 && ::unlockpt(fd_) == 0) {
            slave_ = ::ptsname(fd_);
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyMaster() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int Open(std::string_view) override { return fd_ >= 0 ? 0 : -2; }
    void Close() override {}
    bool IsOpen() const override { return fd_ >= 0; }
    std::ptrdiff_t Read(std::span<std::uint8_t> b) override
    {
        const ssize_t n = ::read(fd_, b.data(), b.size());
        return n < 0 ? 0 : n;
    }
    std::ptrdiff_t Write(std::span<const std::uint8_t> d) override
    {
        std::size_t done = 0;
        while (done < d.size()) {
            const ssize_t n = ::write(fd_, d.data() + done, d.size() - done);
            if (n < 0) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<std::ptrdiff_t>(done);
    }
    const std::string& Slave() const { return slave_; }

private:
    int fd_ = -1;
    std::string slave_;
};

double thread_cpu_ms(pthread_t thread)
{
    clockid_t id;
    if (pthread_getcpuclockid(thread, &id) != 0) {
        return 0;
    }
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs the comms thread on `port` and measures its CPU over each second.
void measure(benchmark::State& state, platform::ISerialPort& port)
{
    platform::RealClock clock;
    CLinkLayer link(port, clock);
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange(poster);
    exchange.SetPollingEnabled(true);
    struct Host final : ICommsThreadHost {
        LcdSettings GetLcdSettings() const override { return {}; }
        void RequestContinueCorrelation() override {}
    } host;
    CCommsThread comms(exchange, link, clock, host);
    std::thread worker([&] { comms.Run(); });
    while (exchange.GetThreadRunning() == 0) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);  // past the first pass and its LCD request

    double cpuMs = 0;
    int seconds = 0;
    for (auto _ : state) {
        const double before = thread_cpu_ms(worker.native_handle());
        std::this_thread::sleep_for(1s);
        cpuMs += thread_cpu_ms(worker.native_handle()) - before;
        ++seconds;
    }
    state.counters["cpu_ms_per_s"] = seconds > 0 ? cpuMs / seconds : 0;
    exchange.AddPriorityMessage(MakeThreadMessage(TM_END_THREAD));
    worker.join();
}

void IdleLoop(benchmark::State& state)
{
    AbsentPort port;
    measure(state, port);
}
BENCHMARK(IdleLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void IdlePolling(benchmark::State& state)
{
    PtyMaster basePort;
    platform::RealClock baseClock;
    test::ScriptedBaseUnit base(basePort, baseClock);
    std::atomic<bool> stop{false};
    std::thread baseThread([&] {
        while (!stop) {
            base.Service();
            std::this_thread::sleep_for(5ms);
        }
    });
    platform::PortMap map;
    map.Set(1, basePort.Slave());
    platform::PosixSerialPort port(map, baseClock);
    measure(state, port);
    stop = true;
    baseThread.join();
    state.counters["base_requests"] = static_cast<double>(base.Requests().size());
}
BENCHMARK(IdlePolling)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
