// The radio test (TM_GET_RADIO_DIAGNOSTICS_INFO) and the signal meter
// (TM_REQUEST_SSM_STATS): their unit rotation, counts and report, kept from one
// request to the next. Run only on the comms thread, which serves their
// requests; the RadioStats exchange itself is the comms thread's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "comms/command_set.h"
#include "comms/link_layer.h"
#include "comms/thread_message_exchange.h"
#include "platform/clock.h"

namespace vex2 {

// One RadioStats exchange; false when it failed (the link's last error says why).
using RadioStatsExchange = std::function<bool(int patternMode, int unit, RadioStatsRecord& stats)>;

class CRadioDiagnostics {
public:
    static constexpr std::uint32_t kRadioTestStepSleepMs = 300;
    static constexpr std::size_t kRadioReportLines = 20;

    // noYellowUnit: the hardware variant without Yellow, which the test neither
    // tests nor reports.
    CRadioDiagnostics(CThreadMessageExchange& exchange, platform::IClock& clock, const CLinkLayer& link,
                      RadioStatsExchange ask, bool noYellowUnit);

    // One step of each; each ends with its notification, whatever the exchange did.
    void TestStep();
    void SignalMeterStep();

private:
    void StartRadioTest();
    void LogRadioFailure(bool exchanged, RadioLinkOutcome outcome, const RadioStatsRecord& stats);
    std::string RadioTestSummary() const;
    // Moves the current unit on to the next enabled one, past Yellow to the base
    // unit; true when it went past Yellow. It stays when no other unit is enabled.
    bool NextEnabledUnit();
    bool NoYellowUnit() const { return m_bNoYellowUnit; }

    CThreadMessageExchange& m_Exchange;
    platform::IClock& m_Clock;
    const CLinkLayer& m_Link;
    RadioStatsExchange m_Ask;
    bool m_bNoYellowUnit;

    // The unit rotation is shared by the test and the meter.
    std::array<bool, 4> m_bUnitEnabled{};  // base unit (never), Red, Blue, Yellow
    int m_nCurrentUnit = 1;
    int m_nRadioMode = 1;      // 1 both patterns, 2 PRBS only, 3 zero only
    int m_nPattern = 0;        // the RadioStats pattern code: 0 PRBS, 2 zero
    int m_nWrapCount = 0;      // rotations past Yellow not yet booked
    int m_nPatternToggle = 0;  // signal meter: 1 asks for PRBS, 0 for zero
    // Per unit, [0] PRBS and [1] zero: the summary's passed and failed counts,
    // and the kinds of failure the screen tells apart.
    RadioTestTally m_RadioTally{};
    std::deque<std::string> m_RadioReportLines;
};

}  // namespace vex2
