// What the service screens conclude from the units' diagnostics: the ADC test's
// eleven readings against their limits, and the radio test's counts per unit.
// A reading no 10-bit converter can give, or radio counts no link can give,
// fail like a fault: a damaged reply must never pass a unit.
//
// Pure functions, any thread. The screens call them with what they copied out
// of the exchange.
#pragma once

#include <cstdint>
#include <optional>

#include "comms/command_set.h"
#include "comms/thread_message_exchange.h"

namespace vex2 {

// The converter reads 0..2 V as 0..1023. A channel at either rail is shorted,
// open or saturated; a few counts of noise are allowed before that is said.
inline constexpr std::uint16_t ADC_FULL_SCALE = 1023;
inline constexpr std::uint16_t ADC_LIMIT_LOW = 3;      // 0.01 V
inline constexpr std::uint16_t ADC_LIMIT_HIGH = 1020;  // 1.99 V

enum class AdcReadingState {
    InLimits,
    BelowLimit,  // at the 0 V rail
    AboveLimit,  // at the 2 V rail
    OutOfRange,  // above full scale: not a reading, a damaged reply
};
AdcReadingState JudgeAdcReading(std::uint16_t reading);

struct AdcVerdict {
    enum class Kind { Pass, Fail, NoAnswer };
    Kind kind = Kind::NoAnswer;
    // Fail: the first reading (0..10) that failed, how it failed, and how many did.
    int firstFailing = -1;
    AdcReadingState state = AdcReadingState::InLimits;
    int failingCount = 0;
};
// Nothing (the unit did not answer) gives NoAnswer.
AdcVerdict JudgeAdcReadings(const std::optional<DiagnosticsReadings>& readings);

// One unit's radio test over both patterns. The worst finding decides: a silent
// outstation, then counts no link gives, then bit errors; a unit passes only
// when it passed at least one step and failed none.
enum class RadioVerdict { NotTested, Pass, Errors, InvalidCounts, NoAnswer };
RadioVerdict JudgeRadioTest(const RadioTestCounts& prbs, const RadioTestCounts& zero);

}  // namespace vex2
