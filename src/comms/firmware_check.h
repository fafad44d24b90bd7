// Firmware compatibility: the hand-held accepts base-unit and outstation
// firmware of one family ("FW-517-02-") from a minimum revision up.
//
// CheckVersionString is pure (any thread). DSPRevisionCheck and
// RequestFirmwareVersionNumbers queue requests for the comms thread and run on
// the screens' thread; DSPRevisionCheck blocks its caller (up to about 10 s of
// calendar time on the given clock) while the comms thread fetches the version,
// so it must never run on the comms thread itself.
#pragma once

#include <string_view>

#include "platform/clock.h"

namespace vex2 {

class CThreadMessageExchange;

inline constexpr char kMinimumFirmwareVersion[] = "FW-517-02-200C";
inline constexpr char kHandHeldSoftwareVersion[] = "SW-517-14-119H";  // the text of message 63261

// Compatible when the text has the minimum's length and family, and its
// number (characters 10..12) and letter (character 13) are not below the minimum's.
bool CheckVersionString(std::string_view version);

// Asks the comms thread (priority request) for the base unit's version and waits
// for it; false when it does not arrive within about 10 s or is incompatible.
// The refreshed text stays in the exchange.
bool DSPRevisionCheck(CThreadMessageExchange& exchange, platform::IClock& clock);

// Clears the four version-received flags and queues the interface version and
// the three outstation versions, in that order, for the system information screen.
void RequestFirmwareVersionNumbers(CThreadMessageExchange& exchange);

}  // namespace vex2
