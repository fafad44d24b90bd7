#include "comms/sampling_link.h"

#include <optional>
#include <thread>

#include "platform/trace.h"

namespace vex2 {

namespace {

using platform::Trace;
using platform::TraceF;

platform::WPARAM expected_unit_progress(int unitBit)
{
    switch (unitBit) {
    case 1: return SAMPLING_EXPECT_BASE;
    case 2: return SAMPLING_EXPECT_RED;
    case 4: return SAMPLING_EXPECT_BLUE;
    case 8: return SAMPLING_EXPECT_YELLOW;
    default: return 0;
    }
}

platform::WPARAM failed_block_unit(int resultCode)
{
    switch (resultCode) {
    case E_INTERFACE_NO_SENSOR: return 0;
    case E_RED_NO_SENSOR: return 1;
    case E_BLUE_NO_SENSOR: return 2;
    case E_YELLOW_NO_SENSOR: return 3;
    default: return -1;
    }
}

}  // namespace

CSamplingLink::CSamplingLink(CThreadMessageExchange& exchange, CLinkLayer& link, platform::IClock& clock,
                             BaseUnitExchange transExchange)
    : m_Exchange(exchange), m_Link(link), m_Clock(clock), m_TransExchange(std::move(transExchange))
{
}

int CSamplingLink::ServeStartSampling(std::int32_t id, int currentSensors)
{
    const bool first = id == TM_START_SAMPLING;
    m_Exchange.PostToNotifyWnd(WM_SAMPLING_PROGRESS, first ? SAMPLING_STARTED : SAMPLING_RESTARTED, 1);

    m_nResult = E_NO_ERROR;
    int failures = 0;
    bool started = false;
    while (!started && failures < kStartSamplingAttempts) {
        started = StartSampling();
        if (!started) {
            ++failures;
        }
        TraceF("START_SAMPLING_RETRY - %d", failures);
        if (!started) {
            std::this_thread::yield();
        }
    }

    if (started) {
        m_bContinueCorrelation = true;
        m_UnitList.fill(0);
        int n = 0;
        for (int bit : {1, 2, 4, 8}) {
            if ((currentSensors & bit) != 0) {
                m_UnitList[n++] = bit;
            }
        }
        m_nListIndex = 0;
        if (first) {
            m_nCycle = 1;
        }
        return m_nResult;
    }
    m_Exchange.Store<cmd::StartSampling>(StartSamplingResult{false, m_nResult});
    Trace("ERROR_TM_START_SAMPLING");
    m_bContinueCorrelation = false;
    m_Exchange.PostToNotifyWnd(WM_SAMPLING_PROGRESS, first ? SAMPLING_START_FAILED : SAMPLING_RESTART_FAILED, 1);
    return m_nResult;
}

int CSamplingLink::ServeDataBlock(const CThreadMessage& message)
{
    m_nResult = E_NO_ERROR;
    int nDataBlockRetryCount = 0;
    std::optional<std::uint32_t> lostSince;  // the first attempt a lost link failed
    if (!m_bContinueCorrelation) {
        return m_nResult;
    }
    for (;;) {
        if (!m_Exchange.IsQueueEmpty()) {
            return m_nResult;  // a newer request comes first; the view asks again
        }
        if (GetDataBlock(message.ThreeStationMode, message.SamplingEpoch)) {
            return m_nResult;
        }
        if (m_Exchange.IsQueueEmpty()) {
            Trace("TM_GET_DATA_BLOCK Queue is Empty");
        }
        bool lost = false;
        if (m_nResult == E_TRANS_ERROR || m_nResult == E_CORRELATION_RESET) {
            // A lost link fails every exchange at once until it is resynchronised,
            // so three quick attempts would give up on a dropout of a second or
            // two. Resynchronise first, and keep asking while it may be one.
            bool ridingOut = false;
            lost = (m_Link.GetLinkState() & LINK_LOST) != 0;
            if (lost) {
                m_Link.ResyncLink();
                Trace("TM_GET_DATA_BLOCK - link lost: resynchronised before the retry");
                const std::uint32_t now = m_Clock.GetTickCount();
                if (!lostSince) {
                    lostSince = now;
                }
                ridingOut = now - *lostSince < kDropoutRideOutMs;
            }
            // An attempt the lost link failed has already waited out the link's
            // resends: no pause before the next, which may find the line back.
            if (!lost) {
                m_Clock.Sleep(kDataBlockFailureSleepMs);
            }
            ++nDataBlockRetryCount;
            if (nDataBlockRetryCount >= kDataBlockAttempts && !ridingOut) {
                Trace("TM_GET_DATA_BLOCK ----------------- nDataBlockRetryCount completed.");
                m_Exchange.SetCommsStatus(false);
                CommsFailureStep(message.ThreeStationMode, message.SamplingEpoch);
                return m_nResult;
            }
        } else {
            m_Exchange.PostToNotifyWnd(WM_DATA_BLOCK_FAILED, failed_block_unit(m_nResult), 0);
            m_bContinueCorrelation = false;
            return m_nResult;
        }
        TraceF("GET_DATA_BLOCK_RETRY - Count %d", nDataBlockRetryCount);
        Trace("bDataBlockRetry == true");
        if (m_Exchange.IsQueueEmpty()) {
            Trace("pExchange->IsQueueEmpty() == true");
        }
        if (!lost) {
            m_Clock.Sleep(kDataBlockRetrySleepMs);
        }
    }
}

// The firmware check of a comms failure waits for a version that only the
// comms thread can fetch, so it belongs to the screens' thread: tell the screen and go on.
void CSamplingLink::CommsFailureStep(std::uint8_t threeStationMode, std::uint32_t samplingEpoch)
{
    if (threeStationMode == 0) {
        m_Exchange.PostToNotifyWnd(WM_COMMS_FAILURE, 0, 0);
        m_Exchange.SetNotifyWnd(0);  // the next RequestDataBlock sets it again
        return;
    }
    Trace("OnTimer --************************-- On3ModeCommsFailure");
    m_Exchange.PostToNotifyWnd(WM_COMMS_FAILURE, 1, 0);
    m_Clock.Sleep(kDataBlockFailureSleepMs);
    CThreadMessage next = MakeThreadMessage(TM_GET_DATA_BLOCK);
    next.ThreeStationMode = 1;
    next.SamplingEpoch = samplingEpoch;  // the run's: its block is not taken as stale
    m_Exchange.AddMessage(next);
}

bool CSamplingLink::StartSampling()
{
    Trace("StartSampling - Method start");
    m_nResult = E_NO_ERROR;
    // The outcome is written only with the received flag: a start the screens
    // have not taken yet (they gave up waiting and queued another) must not
    // turn into a failure when the next attempt begins.
    const auto reply = AskBaseUnit(m_TransExchange, cmd::StartSampling::Request(), cmd::StartSampling::Decode);
    if (!reply) {
        TraceF("StartSampling - E_TRANS_ERROR %d", m_Link.GetLastError());
        m_Link.ResyncLink();
        m_nResult = E_TRANS_ERROR;
        Trace("StartSampling - Method End");
        return false;
    }
    const StartSamplingOutcome& outcome = *reply;
    if (outcome.synchronised) {
        m_Exchange.Store<cmd::StartSampling>(StartSamplingResult{true, E_NO_ERROR});
        Trace("StartSampling - sync was successful");
        Trace("StartSampling - Method End");
        return true;
    }
    m_nResult = outcome.resultCode;
    if (outcome.errorName != nullptr) {
        TraceF("StartSampling - %s", outcome.errorName);
    }
    Trace("StartSampling - Method End");
    return false;
}

bool CSamplingLink::GetDataBlock(std::uint8_t threeStationMode, std::uint32_t samplingEpoch)
{
    Trace("GetDataBlock");
    m_nResult = E_NO_ERROR;
    bool alive = false;
    m_Exchange.GetCommsStatus(alive);  // also clears the changed flag
    Trace(alive ? "Call to Exchange.GetCommsStatus(bStatus): Alive"
                : "Call to Exchange.GetCommsStatus(bStatus): Dead");

    const platform::WPARAM expected = expected_unit_progress(m_UnitList[static_cast<std::size_t>(m_nListIndex)]);
    if (expected != 0) {
        m_Exchange.PostToNotifyWnd(WM_SAMPLING_PROGRESS, expected, m_nCycle);
    }

    std::vector<std::uint8_t> reply;
    if (!m_TransExchange(cmd::GetDataBlock::Request(), reply)) {
        m_nResult = E_TRANS_ERROR;
        TraceF("GetDataBlock E_TRANS_ERROR %d", m_Link.GetLastError());
        return false;  // no resync: the retry loop decides
    }
    const DataBlockOutcome outcome = cmd::GetDataBlock::Decode(reply);
    if (!outcome.accepted) {
        // A refused block is asked for again like one that never came (the
        // retry rules); the list index stays on the unit expected.
        m_nResult = outcome.resultCode;
        switch (outcome.refusal) {
        case DataBlockRefusal::CorrelationReset:
            Trace("GetDataBlock E_CORRELATION_RESET");
            break;
        case DataBlockRefusal::GainOutOfRange:
            m_Exchange.CountRefusedDataBlock();
            TraceF("GetDataBlock E_BAD_GAIN %d (accepted %d..%d) - block refused", outcome.record.gain_exponent,
                   DataBlockRecord::kMinGainExponent, DataBlockRecord::kMaxGainExponent);
            break;
        case DataBlockRefusal::NotADataBlock:
            TraceF("CommsThread - reply of type %d does not answer request 7: discarded", reply[0]);
            break;
        default:
            Trace("GetDataBlock E_BAD_MESSAGE");
            break;
        }
        return false;
    }

    ++m_nListIndex;
    if (m_nListIndex >= static_cast<int>(m_UnitList.size()) || m_UnitList[static_cast<std::size_t>(m_nListIndex)] == 0) {
        m_nListIndex = 0;
        ++m_nCycle;
    }
    m_Exchange.SetNewDataBlock(outcome.record, samplingEpoch);  // stores it, sets the flag, updates the unit
    m_Exchange.PostToNotifyWnd(threeStationMode == 0 ? WM_NEW_DATA_BLOCK : WM_NEW_DATA_BLOCK_3STATION, 0, 0);
    return true;
}

}  // namespace vex2
