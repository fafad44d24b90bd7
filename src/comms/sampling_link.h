// The start of sampling (TM_START_SAMPLING, TM_START_SAMPLING_RESTART) and the
// data blocks of a run (TM_GET_DATA_BLOCK): their retries, the ride-out of a
// radio dropout and the comms failure, with the run's unit rotation kept from
// one request to the next. Run only on the comms thread, which serves these
// requests and owns the link; the base-unit exchange itself is the thread's.
//
// A data-block exchange that failed on a lost link resynchronises the link
// before it is retried, and is retried for as long as a short dropout lasts
// (kDropoutRideOutMs). After kDataBlockAttempts failed attempts otherwise, or a
// longer silence, the comms status is set dead and WM_COMMS_FAILURE is posted
// (see comms_thread.h for what the screen does with it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "comms/command_set.h"
#include "comms/link_layer.h"
#include "comms/thread_message_exchange.h"
#include "platform/clock.h"
#include "platform/trace.h"

namespace vex2 {

// Posted to m_hNotifyWnd when the data-block retries have run out; the comms
// status has just been set dead (changed flag set). wParam: the request's
// ThreeStationMode (0 two-station, 1 three-station); lParam 0.
// The screen runs its comms-failure handling on it (DSPRevisionCheck on its
// own thread, comms status back to alive, resume the run) - the firmware check
// waits for the comms thread, so it cannot run there.
// - Two-station: the notify window is cleared right after this post (the next
//   RequestDataBlock sets it again); nothing more is requested, so the view's
//   status timer also sees the dead status: the view must handle the failure once.
// - Three-station: the comms thread queues the next three-station block itself
//   ~200 ms later, and serving it consumes the changed flag, so the screen must
//   act on this message rather than wait to see the change.
inline constexpr std::uint32_t WM_COMMS_FAILURE = 33814;

// One base-unit exchange of the comms thread: the request sent and its reply
// read into `reply` (zeros past a short one); false when the link failed.
using BaseUnitExchange = std::function<bool(const BaseUnitRequestBytes& request, std::vector<std::uint8_t>& reply)>;

// An exchange read by `decode`: nothing when the link failed or the decoder
// refused the reply (it answers another request: traced and discarded). The
// link already refuses a reply whose type differs from the request's; the
// decoders check again, so no path can read a late answer to an earlier request
// as this one's.
template <class TransExchange, class Decode>
auto AskBaseUnit(TransExchange&& transExchange, const BaseUnitRequestBytes& request, Decode decode)
{
    using Decoded = decltype(decode(std::span<const std::uint8_t>()));
    std::vector<std::uint8_t> reply;
    if (!transExchange(request, reply)) {
        return Decoded();
    }
    Decoded decoded = decode(std::span<const std::uint8_t>(reply));
    if (!decoded) {
        platform::TraceF("CommsThread - reply of type %d does not answer request %d: discarded",
                         reply.empty() ? -1 : reply[0], request.bytes[0]);
    }
    return decoded;
}

class CSamplingLink {
public:
    // Sleeps of the data-block retries, in milliseconds.
    static constexpr std::uint32_t kDataBlockFailureSleepMs = 200;
    static constexpr std::uint32_t kDataBlockRetrySleepMs = 100;
    static constexpr int kStartSamplingAttempts = 4;
    static constexpr int kDataBlockAttempts = 3;
    // Block requests go on through a lost link for this long after the first
    // attempt it failed (silences of about 8 s); a longer outage is a comms failure.
    static constexpr std::uint32_t kDropoutRideOutMs = 7000;

    CSamplingLink(CThreadMessageExchange& exchange, CLinkLayer& link, platform::IClock& clock,
                  BaseUnitExchange transExchange);

    // Each returns the request's result code (a message catalogue id):
    // E_NO_ERROR when it succeeded or was not attempted, E_TRANS_ERROR when the
    // link failed, otherwise the base unit's refusal (E_RED_NO_SENSOR, ...).
    // currentSensors: the unit bits of the sensors selected for the run.
    int ServeStartSampling(std::int32_t id, int currentSensors);
    int ServeDataBlock(const CThreadMessage& message);
    // TM_STOP_CORRELATING: no more blocks are asked for until the next start.
    void StopCorrelating() { m_bContinueCorrelation = false; }

    // A run has started and no block failure or stop has ended it.
    bool ContinueCorrelation() const { return m_bContinueCorrelation; }
    // The unit bits of the run's sensors, then 0; the index of the unit whose
    // block comes next; the count of rounds through the list, from 1.
    const std::array<int, 5>& UnitList() const { return m_UnitList; }
    int ListIndex() const { return m_nListIndex; }
    int Cycle() const { return m_nCycle; }

private:
    void CommsFailureStep(std::uint8_t threeStationMode, std::uint32_t samplingEpoch);
    // Each sets m_nResult.
    bool StartSampling();
    bool GetDataBlock(std::uint8_t threeStationMode, std::uint32_t samplingEpoch);

    CThreadMessageExchange& m_Exchange;
    CLinkLayer& m_Link;
    platform::IClock& m_Clock;
    BaseUnitExchange m_TransExchange;

    bool m_bContinueCorrelation = false;
    std::array<int, 5> m_UnitList{};
    int m_nListIndex = 0;
    int m_nCycle = 0;
    int m_nResult = E_NO_ERROR;
};

}  // namespace vex2
