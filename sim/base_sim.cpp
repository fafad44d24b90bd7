#include "base_sim.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>

#include "base_unit.h"
#include "comms/link_layer.h"
#include "fault_port.h"
#include "platform/clock.h"
#include "pty_port.h"
#include "record_file.h"

namespace vex2::sim {

namespace {

constexpr int kIdleWaitMs = 20;
// Requests the base unit keeps while it is busy; the hand-held sends one at a
// time, so more means stale repeats.
constexpr std::size_t kMaxQueuedRequests = 16;
constexpr std::uint32_t kQueueRetryMs = 100;

}  // namespace

struct BaseSim::Impl {
    SimOptions options;
    platform::RealClock clock;
    std::unique_ptr<PtyPort> pty;
    std::unique_ptr<FaultPort> line;
    std::unique_ptr<CLinkLayer> link;
    std::unique_ptr<BaseUnit> unit;
    RecordWriter record;
    DeviceLink deviceLink;

    std::deque<std::vector<std::uint8_t>> requests;
    std::optional<PendingReply> pending;
    std::uint32_t nextQueueTick = 0;

    mutable std::mutex countsMutex;  //!< Protects counts
    SimCounts counts;

    void log(const char* format, auto... args) const
    {
        if (options.verbose) {
            std::fprintf(stderr, "basesim: ");
            std::fprintf(stderr, format, args...);
            std::fputc('\n', stderr);
        }
    }

    void pass(int waitMs);
};

std::unique_ptr<BaseSim> BaseSim::Create(const SimOptions& options, std::string& error)
{
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->pty = PtyPort::Create(options.baud, error);
    if (!impl->pty) {
        return nullptr;
    }
    const FaultSpec& f = options.scenario.faults;
    impl->line = std::make_unique<FaultPort>(
        *impl->pty, impl->clock, LineFaults{f.byte_corruption_rate, f.dropped_byte_rate, f.link_outages},
        options.scenario.seed * 7919u + 1u);
    LinkOptions linkOptions;
    linkOptions.role = LinkRole::BaseUnit;
    // The link's timers count from when its bytes have left the wire, at this
    // speed. It must be the line's own: at --baud 0 the bytes leave at once, and
    // a link still reckoning 57600 bit/s fell further behind the clock with
    // every block served fast (27 s behind five seconds into a run), so a lost
    // frame was not sent again until then and the hand-held's request timed out.
    linkOptions.lineBitsPerSecond = static_cast<std::uint32_t>(options.baud);
    impl->link = std::make_unique<CLinkLayer>(*impl->line, impl->clock, linkOptions);
    if (impl->link->OpenPort(impl->pty->SlavePath()) != 0) {
        error = "the link layer cannot use the pseudo-terminal";
        return nullptr;
    }
    impl->unit = std::make_unique<BaseUnit>(options.scenario, impl->clock, BaseUnitOptions{options.fast});
    if (!options.record.empty() && !impl->record.Open(options.record, error)) {
        return nullptr;
    }
    if (!options.link.empty() && !impl->deviceLink.Create(options.link, impl->pty->SlavePath(), error)) {
        return nullptr;
    }
    return std::unique_ptr<BaseSim>(new BaseSim(std::move(impl)));
}

BaseSim::BaseSim(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BaseSim::~BaseSim()
{
    Stop();
}

const std::string& BaseSim::DevicePath() const
{
    return impl_->pty->SlavePath();
}

SimCounts BaseSim::Counts() const
{
    std::lock_guard lock(impl_->countsMutex);
    return impl_->counts;
}

void BaseSim::Impl::pass(int waitMs)
{
    pty->WaitReadable(waitMs);
    if (!options.scenario.units[0].present) {
        // A base unit that is switched off hears nothing and says nothing.
        std::uint8_t sink[1024];
        while (pty->Read(sink) > 0) {
        }
        return;
    }
    link->Service();

    std::vector<std::uint8_t> message;
    while (link->TryGetMessage(message)) {
        if (requests.size() >= kMaxQueuedRequests) {
            requests.pop_front();
        }
        requests.push_back(message);
    }

    if (!pending && !requests.empty()) {
        std::vector<std::uint8_t> request = std::move(requests.front());
        requests.pop_front();
        std::string why;
        pending = unit->Handle(request, &why);
        std::lock_guard lock(countsMutex);
        ++counts.requests;
        counts.startAttempts = unit->Counts().startAttempts;
        counts.radioModeSets = unit->Counts().radioModeSets;
        counts.radioMode = unit->RadioMode();
        if (!pending) {
            ++counts.rejectedRequests;
            log("request ignored: %s", why.c_str());
        } else {
            log("request type %u (%zu bytes)", request.empty() ? 0u : request[0], request.size());
        }
    }

    const std::uint32_t now = clock.GetTickCount();
    if (pending && static_cast<std::int32_t>(now - pending->readyTick) >= 0 &&
        static_cast<std::int32_t>(now - nextQueueTick) >= 0) {
        if (link->QueueMessage(pending->bytes.data(), pending->bytes.size())) {
            // The reply's frames are on the wire now, so a block-counted outage
            // starts after the block that completes its count.
            if (line->BlocksSent(unit->Counts().blocksServed) > 0) {
                log("link outage begins after %llu blocks",
                    static_cast<unsigned long long>(unit->Counts().blocksServed));
            }
            std::string error;
            bool recorded = pending->isDataBlock && record.IsOpen() && record.Append(pending->bytes, error);
            if (pending->isDataBlock && record.IsOpen() && !recorded) {
                log("%s", error.c_str());
            }
            log("reply type %u (%zu bytes)", pending->bytes[0], pending->bytes.size());
            std::lock_guard lock(countsMutex);
            ++counts.replies;
            counts.blocksRecorded += recorded ? 1 : 0;
            counts.blocksServed = unit->Counts().blocksServed;
            counts.bytesCorrupted = line->Counts().corrupted;
            counts.bytesDropped = line->Counts().dropped;
            counts.linkOutagesBegun = static_cast<std::uint64_t>(line->OutagesBegun());
            pending.reset();
        } else {
            // The transmit window is still full of unacknowledged frames; later
            // passes release them. Not every pass: each refusal is traced.
            nextQueueTick = now + kQueueRetryMs;
        }
    }
}

void BaseSim::Run(const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        int wait = kIdleWaitMs;
        if (impl_->pending) {
            auto left = static_cast<std::int32_t>(impl_->pending->readyTick - impl_->clock.GetTickCount());
            wait = std::clamp(left, 0, kIdleWaitMs);
        }
        impl_->pass(wait);
    }
}

void BaseSim::Start()
{
    if (thread_.joinable()) {
        return;
    }
    stop_ = false;
    thread_ = std::thread([this] { Run(stop_); });
}

void BaseSim::Stop()
{
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace vex2::sim
