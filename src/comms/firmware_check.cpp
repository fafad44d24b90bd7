#include "comms/firmware_check.h"

#include <optional>
#include <string>

#include "comms/command_set.h"
#include "comms/thread_message_exchange.h"
#include "platform/trace.h"

namespace vex2 {

namespace {

constexpr std::size_t kVersionLength = sizeof kMinimumFirmwareVersion - 1;  // 14
constexpr std::size_t kPrefixLength = sizeof kFirmwarePrefix - 1;           // 10
constexpr std::size_t kNumberLength = 3;
constexpr std::int64_t kVersionWaitSeconds = 9;
constexpr std::uint32_t kVersionPollMs = 100;
constexpr std::uint32_t kVersionWaitLimitMs = 10000;

static_assert(kVersionLength == 14 && kPrefixLength == 10);

// The major digit and two minor digits read as one number; reading stops at the
// first non-digit, as a C number conversion would.
unsigned read_number(std::string_view version)
{
    unsigned value = 0;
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
    if (number != minimumNumber) {
        return number > minimumNumber;
    }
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

bool DSPRevisionCheck(CThreadMessageExchange& exchange, platform::IClock& clock)
{
    platform::Trace("DSPRevisionCheck Called");
    exchange.SetVersionReceived(0, false);
    exchange.AddPriorityMessage(MakeThreadMessage(TM_GET_INTERFACE_VERSION));

    const std::int64_t start = calendar_seconds(clock);
    // The tick count bounds the wait too: a calendar clock set back meanwhile
    // must not stretch it.
    const std::uint32_t startTick = clock.GetTickCount();
    std::optional<std::string> version;
    for (;;) {
        if (exchange.GetVersionReceived(0)) {
            // The flag is read before the text; the thread writes the text first.
            version = exchange.GetUnitVersion(0);
            exchange.SetVersionReceived(0, false);
            break;
        }
        clock.Sleep(kVersionPollMs);
        const std::int64_t waited = calendar_seconds(clock) - start;
        if (waited > kVersionWaitSeconds || clock.GetTickCount() - startTick > kVersionWaitLimitMs) {
            break;
        }
    }
    return version.has_value() && CheckVersionString(*version);
}

void RequestFirmwareVersionNumbers(CThreadMessageExchange& exchange)
{
    platform::Trace("CSystemInfoDlg::RequestFirmwareVersionNumbers - Start");
    for (int unit = 0; unit < UNIT_COUNT; ++unit) {
        exchange.SetVersionReceived(unit, false);
    }
    exchange.AddMessage(MakeThreadMessage(TM_GET_INTERFACE_VERSION));
    for (int unit = 1; unit <= 3; ++unit) {
        CThreadMessage m = MakeThreadMessage(TM_GET_OUTSTATION_VERSION);
        m.Unit = unit;
        exchange.AddMessage(m);
    }
    platform::Trace("CSystemInfoDlg::RequestFirmwareVersionNumbers - End");
}

}  // namespace vex2
