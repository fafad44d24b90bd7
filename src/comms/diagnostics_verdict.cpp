/*
 * Turns diagnostics copied out of the exchange into verdicts, keeping nothing between calls.
 * Readings are classified one by one and the first bad one is reported; radio counts are summed
 * over both patterns and tested from the gravest finding down.
 */
#include "comms/diagnostics_verdict.h"

namespace vex2 {

AdcReadingState JudgeAdcReading(std::uint16_t reading)
{
    // Full scale is tested first because 1024 also exceeds the upper limit and would otherwise be
    // called AboveLimit. The limits themselves pass: 3 and 1020 are InLimits.
    if (reading > ADC_FULL_SCALE)
        return AdcReadingState::OutOfRange;
    if (reading < ADC_LIMIT_LOW)
        return AdcReadingState::BelowLimit;
    if (reading > ADC_LIMIT_HIGH)
        return AdcReadingState::AboveLimit;
    return AdcReadingState::InLimits;
}

AdcVerdict JudgeAdcReadings(const std::optional<DiagnosticsReadings>& readings)
{
    AdcVerdict verdict;
    if (!readings)
        return verdict;
    verdict.kind = AdcVerdict::Kind::Pass;
    for (std::size_t i = 0; i < readings->size(); ++i) {
        const AdcReadingState state = JudgeAdcReading((*readings)[i]);
        if (state == AdcReadingState::InLimits)
            continue;
        // Only the first failure sets the details; later ones just count. Readings of 2 at index 4
        // and 1023 at index 7 give firstFailing 4, BelowLimit, failingCount 2.
        if (verdict.failingCount++ == 0) {
            verdict.kind = AdcVerdict::Kind::Fail;
            verdict.firstFailing = static_cast<int>(i);
            verdict.state = state;
        }
    }
    return verdict;
}

RadioVerdict JudgeRadioTest(const RadioTestCounts& prbs, const RadioTestCounts& zero)
{
    if (prbs.unanswered + zero.unanswered > 0)
        return RadioVerdict::NoAnswer;
    if (prbs.invalid + zero.invalid > 0)
        return RadioVerdict::InvalidCounts;
    if (prbs.errors + zero.errors > 0)
        return RadioVerdict::Errors;
    return prbs.passed + zero.passed > 0 ? RadioVerdict::Pass : RadioVerdict::NotTested;
}

}  // namespace vex2
