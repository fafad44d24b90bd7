/*
 * Decides whether a firmware version text is new enough and runs the timed wait for the base
 * unit's text. Begin queues the request and notes two clocks; each Poll then takes and judges a
 * reply or checks the time limits. Once an outcome is reached, Poll repeats it until the next
 * Begin.
 */
#include "comms/firmware_check.h"

#include <optional>
#include <string>

#include "comms/command_set.h"
#include "comms/thread_message_exchange.h"
#include "platform/trace.h"

namespace vex2 {

namespace {

// sizeof counts the terminating null, hence the minus 1.
constexpr std::size_t kVersionLength = sizeof kMinimumFirmwareVersion - 1;  // 14
constexpr std::size_t kPrefixLength = sizeof kFirmwarePrefix - 1;           // 10
constexpr std::size_t kNumberLength = 3;
constexpr std::int64_t kVersionWaitSeconds = 9;
constexpr std::uint32_t kVersionWaitLimitMs = 10000;

static_assert(kVersionLength == 14 && kPrefixLength == 10);

// The major digit and two minor digits read as one number; reading stops at the
// first non-digit, as a C number conversion would.
unsigned read_number(std::string_view version)
{
    unsigned value = 0;
    // The text must hold at least the prefix, or substr throws; check compares lengths before
    // calling this. "200" gives 200, while "2x0" gives 2 and so ranks below the minimum.
    for (char c : version.substr(kPrefixLength, kNumberLength)) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

bool check(std::string_view version)
{
    const std::string_view minimum = kMinimumFirmwareVersion;
    if (version.size() != minimum.size()) {
        return false;
    }
    if (version.substr(0, kPrefixLength) != minimum.substr(0, kPrefixLength)) {
        return false;
    }
    const unsigned number = read_number(version);
    const unsigned minimumNumber = read_number(minimum);
    // The number outranks the letter, which matters only on a tie: against 200C, 201A passes, 199Z
    // fails and 200B fails.
    if (number != minimumNumber) {
        return number > minimumNumber;
    }
    // Compared as unsigned so that a byte above 0x7F does not turn negative where char is signed.
    return static_cast<unsigned char>(version.back()) >= static_cast<unsigned char>(minimum.back());
}

std::int64_t calendar_seconds(const platform::IClock& clock)
{
    return platform::ToEpochSeconds(clock.GetLocalTime());
}

}  // namespace

bool CheckVersionString(std::string_view version)
{
    platform::Trace("CSystemInfoDlg::CheckVersionString - Start");
    const bool compatible = check(version);
    platform::Trace("CSystemInfoDlg::CheckVersionString - End");
    return compatible;
}

FirmwareCheck::FirmwareCheck(CThreadMessageExchange& exchange, platform::IClock& clock)
    : m_Exchange(exchange), m_Clock(clock)
{
}

void FirmwareCheck::Begin()
{
    platform::Trace("DSPRevisionCheck Called");
    m_Exchange.Request<cmd::GetInterfaceFirmwareVersion>(CThreadMessageExchange::Queue::Priority);
    m_nStartSecond = calendar_seconds(m_Clock);
    // The tick count bounds the wait too: a calendar clock set back meanwhile
    // must not stretch it.
    m_nStartTick = m_Clock.GetTickCount();
    m_State = State::Waiting;
}

FirmwareCheck::State FirmwareCheck::Poll()
{
    // An outcome is final, so later timer calls neither take another reply nor trace again.
    if (m_State != State::Waiting)
        return m_State;
    // The text is taken with its freshness, in one step.
    const auto version = m_Exchange.Take<cmd::GetInterfaceFirmwareVersion>(0);
    if (version && version->answered) {
        m_State = CheckVersionString(version->text) ? State::Compatible : State::Incompatible;
    } else if (version) {
        platform::Trace("DSPRevisionCheck - the base unit did not answer: nothing to check");
        m_State = State::NoAnswer;
        // Returns here because the trace below would report NoAnswer as "not compatible".
        return m_State;
    } else {
        const std::int64_t waited = calendar_seconds(m_Clock) - m_nStartSecond;
        // Reached only when no reply was taken, so a reply found on a late poll is still judged.
        // The unsigned tick difference survives a counter wrap: from 0xFFFFFF00 to 0x100 is 512
        // ms.
        if (waited > kVersionWaitSeconds || m_Clock.GetTickCount() - m_nStartTick > kVersionWaitLimitMs)
            m_State = State::Incompatible;
    }
    if (m_State != State::Waiting)
        platform::TraceF("DSPRevisionCheck - %s", m_State == State::Compatible ? "compatible" : "not compatible");
    return m_State;
}

void RequestFirmwareVersionNumbers(CThreadMessageExchange& exchange)
{
    platform::Trace("CSystemInfoDlg::RequestFirmwareVersionNumbers - Start");
    exchange.Request<cmd::GetInterfaceFirmwareVersion>();
    for (int unit = 1; unit <= 3; ++unit) {
        CThreadMessage m = MakeThreadMessage(TM_GET_OUTSTATION_VERSION);
        // The three requests share one command; only Unit tells the outstations apart.
        m.Unit = unit;
        exchange.Request<cmd::GetOutstationVersion>(m);
    }
    platform::Trace("CSystemInfoDlg::RequestFirmwareVersionNumbers - End");
}

}  // namespace vex2
