// Firmware compatibility: the hand-held accepts base-unit and outstation
// firmware of one family ("FW-517-02-") from a minimum revision up.
//
// CheckVersionString is pure (any thread). FirmwareCheck and
// RequestFirmwareVersionNumbers queue requests for the comms thread and run on
// the screens' thread; FirmwareCheck waits for the version as steps that its
// owner's timer drives (every POLL_MS), so nothing blocks while the comms thread
// fetches it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/clock.h"

namespace vex2 {

class CThreadMessageExchange;

inline constexpr char kMinimumFirmwareVersion[] = "FW-517-02-200C";
inline constexpr char kHandHeldSoftwareVersion[] = "SW-517-14-119H";  // the text of message 63261

// Compatible when the text has the minimum's length and family, and its
// number (characters 10..12) and letter (character 13) are not below the minimum's.
bool CheckVersionString(std::string_view version);

// The base unit's firmware check ("DSPRevisionCheck"): Begin() asks the comms
// thread for the base unit's version at priority; Poll(), every POLL_MS, takes
// it when it has come and gives up when more than 9 s of calendar time (or 10 s
// of tick count) have passed: incompatible when nothing came. A request the comms
// thread could not get to the base unit at all ends the wait at once with
// NoAnswer: no unit answered, so there is no firmware to check. The refreshed
// text stays in the exchange. A Begin() while waiting starts over.
class FirmwareCheck {
public:
    static constexpr std::uint32_t POLL_MS = 100;
    enum class State { Idle, Waiting, Compatible, Incompatible, NoAnswer };

    FirmwareCheck(CThreadMessageExchange& exchange, platform::IClock& clock);
    void Begin();
    State Poll();
    State Current() const { return m_State; }
    bool Waiting() const { return m_State == State::Waiting; }

private:
    CThreadMessageExchange& m_Exchange;
    platform::IClock& m_Clock;
    State m_State = State::Idle;
    std::int64_t m_nStartSecond = 0;
    std::uint32_t m_nStartTick = 0;
};

// Clears the four version-received flags and queues the interface version and
// the three outstation versions, in that order, for the system information screen.
void RequestFirmwareVersionNumbers(CThreadMessageExchange& exchange);

}  // namespace vex2
