/*
 * Runs two radio link checks, a pass/fail test and a signal meter, one exchange per call, and
 * passes results to the other threads through m_Exchange. Each step asks one unit for statistics
 * with one bit pattern, has JudgeRadioStats class the reply, books the result and posts a
 * notification. TestStep first sets up a run when the initialised flag is 0, then books and logs
 * the exchange before it moves the rotation on, because the log reads the current unit and
 * pattern. SignalMeterStep moves the rotation before it asks. Both work on the same enabled units
 * and current unit, so a change to either affects the other.
 */
#include "comms/radio_diagnostics.h"

#include <cstdio>

#include "platform/trace.h"

namespace vex2 {

using platform::Trace;
using platform::TraceF;

// The exchange, the clock and the link are kept as references and must outlive this object; the
// callback is moved in and owned.
CRadioDiagnostics::CRadioDiagnostics(CThreadMessageExchange& exchange, platform::IClock& clock, const CLinkLayer& link,
                                     RadioStatsExchange ask, bool noYellowUnit)
    : m_Exchange(exchange), m_Clock(clock), m_Link(link), m_Ask(std::move(ask)), m_bNoYellowUnit(noYellowUnit)
{
}

namespace {

// These codes go to m_Ask unchanged. They are not tally indexes: code 2 maps to column 1 through
// pattern_index.
constexpr int kPatternPrbs = 0;
constexpr int kPatternZero = 2;
// A signal meter exchange whose radio link carried fewer packets than this is
// counted as failed, errors or not.
constexpr std::uint16_t kSignalMeterMinimumPackets = 13;

const char* radio_unit_name(int unit)
{
    static constexpr const char* kNames[] = {"Interface", "RED Unit", "BLUE Unit", "YELLOW Unit"};
    return unit >= 0 && unit < 4 ? kNames[unit] : "Interface";
}

// Counter column of a pattern code.
std::size_t pattern_index(int pattern) { return pattern == kPatternZero ? 1 : 0; }

// The text is cut at 159 characters, as snprintf keeps room for the terminator. The values pass
// through C varargs, so each must match its format specifier and a std::string can't be passed
// directly.
std::string format_line(const char* format, auto... values)
{
    char line[160];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

}  // namespace

void CRadioDiagnostics::StartRadioTest()
{
    // The emptied tally and summary are published at once, so the last run's figures don't stay up
    // while the first exchange is under way.
    m_RadioTally = {};
    m_Exchange.SetRadioTestTally(m_RadioTally);
    m_Exchange.SetRadioDiagnosticsReport(std::string());
    const RadioTestSettings settings = m_Exchange.GetRadioTestSettings();
    m_bUnitEnabled = {false, settings.testRed, settings.testBlue, settings.testYellow};
    if (NoYellowUnit()) {
        Trace("GLOBAL_DEVICE_CONFIG == CVEX2App::DEVICE_CONFIG1");
        // Overrides the setting before the first unit is chosen below, so a request for Yellow
        // alone leaves no unit enabled and the current unit stays at 1.
        m_bUnitEnabled[3] = false;
    }
    m_nCurrentUnit = 1;
    for (int unit = 1; unit <= 3; ++unit) {
        if (m_bUnitEnabled[unit]) {
            m_nCurrentUnit = unit;
            break;
        }
    }
    // The screen starts no test without a pattern; were one started, both run.
    m_nRadioMode = settings.testPrbs == settings.testZero ? 1 : (settings.testPrbs ? 2 : 3);
    m_RadioReportLines.clear();
    // Mode 1 has to begin with PRBS, because TestStep takes the end of a zero rotation as the end
    // of the whole cycle.
    m_nPattern = m_nRadioMode == 3 ? kPatternZero : kPatternPrbs;
    m_nWrapCount = 0;
    m_Exchange.SetRadioTestInitialised(1);
}

// The search goes upwards through 0 to 3 and round again. With Red and Blue enabled, going on from
// Blue passes 3 and 0 to reach Red and returns true; from Red to Blue it returns false. With a
// single unit enabled, every call returns true.
bool CRadioDiagnostics::NextEnabledUnit()
{
    bool wrapped = false;
    int unit = m_nCurrentUnit;
    // At most one round: back at the current unit when it is the only one enabled.
    for (int step = 0; step < 4; ++step) {
        if (++unit > 3) {
            unit = 0;
            wrapped = true;
        }
        if (m_bUnitEnabled[static_cast<std::size_t>(unit)]) {
            m_nCurrentUnit = unit;
            break;
        }
    }
    return wrapped;
}

void CRadioDiagnostics::LogRadioFailure(bool exchanged, RadioLinkOutcome outcome, const RadioStatsRecord& stats)
{
    const char* unitName = radio_unit_name(m_nCurrentUnit);
    const bool zero = m_nPattern == kPatternZero;
    if (exchanged && outcome != RadioLinkOutcome::NoPackets) {
        // A partial failure takes three lines: room is made for all three. Counts
        // no link can give are logged the same way, under their own heading.
        while (m_RadioReportLines.size() > kRadioReportLines - 3) {
            // With 19 lines held, two are dropped to leave 17, and the three new ones fill the
            // list to its limit of 20.
            m_RadioReportLines.pop_front();
        }
        const char* failureText = outcome == RadioLinkOutcome::Implausible
                                      ? (zero ? "ZERO Invalid Counts;" : "PRBS Invalid Counts;")
                                      : (zero ? "ZERO Partial Failure;" : "PRBS Partial Failure;");
        m_RadioReportLines.push_back(format_line("%s %s:\r\n", failureText, unitName));
        m_RadioReportLines.push_back(
            format_line("BitErrors : %d; TotalBits : %d; ByteErrors : %d; TotalBytes : %d\r\n", stats.BitErrors,
                        stats.TotalBits, stats.ByteErrors, stats.TotalBytes));
        m_RadioReportLines.push_back(format_line("PacketErrors : %d; TotalPackets : %d; UncorrectablePackets : %d\r\n",
                                                 stats.PacketErrors, stats.TotalPackets, stats.UncorrectablePackets));
        return;
    }
    if (m_RadioReportLines.size() >= kRadioReportLines) {
        m_RadioReportLines.pop_front();
    }
    const char* failureText = zero ? "ZERO Failed" : "PRBS Failed";
    if (exchanged) {
        // The base unit answered for an outstation that sent nothing.
        m_RadioReportLines.push_back(format_line("%s; Failure: %s; No Answer\r\n", failureText, unitName));
        return;
    }
    // Only a failed exchange gets here, so the link's last error belongs to it. The one code fills
    // both fields of the line.
    const int error = m_Link.GetLastError();
    m_RadioReportLines.push_back(
        format_line("%s; Failure: %s; DSP_Err = %d; Trans_Err = %d\r\n", failureText, unitName, error, error));
}

std::string CRadioDiagnostics::RadioTestSummary() const
{
    // Builds one row for one pattern, with units 1 to 3 as columns. Without Yellow the third
    // column is left out of the text, though its tally still exists.
    auto line = [this](const char* label, bool passed, std::size_t pattern) {
        auto count = [&](int unit) {
            const RadioTestCounts& c = m_RadioTally[static_cast<std::size_t>(unit)][pattern];
            return passed ? c.passed : c.Failed();
        };
        if (NoYellowUnit()) {
            return format_line("%s-> R: %5u B: %5u\r\n", label, count(1), count(2));
        }
        return format_line("%s-> R: %5u B: %5u Y: %5u\r\n", label, count(1), count(2), count(3));
    };
    return line("PRBS Passed    ", true, RADIO_PATTERN_PRBS) + line("PRBS Failed     ", false, RADIO_PATTERN_PRBS)
           + line("ZERO Passed    ", true, RADIO_PATTERN_ZERO) + line("ZERO Failed     ", false, RADIO_PATTERN_ZERO);
}

void CRadioDiagnostics::TestStep()
{
    if (m_Exchange.GetRadioTestInitialised() == 0) {
        StartRadioTest();
    }
    TraceF("Before calling testStatus - OutStation Under Test - %d", m_nCurrentUnit);
    RadioStatsRecord stats;
    // The exchange is made with the unit and pattern that the previous step, or the start, left
    // ready.
    const bool exchanged = m_Ask(m_nPattern, m_nCurrentUnit, stats);
    const std::size_t unit = static_cast<std::size_t>(m_nCurrentUnit);
    const std::size_t pattern = pattern_index(m_nPattern);
    // A reply without packets or with impossible counts fails the step: neither
    // may pass for a clean link.
    const RadioLinkOutcome outcome = exchanged ? JudgeRadioStats(stats) : RadioLinkOutcome::NoPackets;
    // An exchange that failed and a reply without packets both count as unanswered; only the log
    // tells them apart, by the exchanged flag.
    RadioTestCounts& counts = m_RadioTally[unit][pattern];
    switch (outcome) {
    case RadioLinkOutcome::Clean: ++counts.passed; break;
    case RadioLinkOutcome::Errors: ++counts.errors; break;
    case RadioLinkOutcome::Implausible: ++counts.invalid; break;
    case RadioLinkOutcome::NoPackets: ++counts.unanswered; break;
    }
    if (outcome != RadioLinkOutcome::Clean) {
        if (!exchanged) {
            Trace("testStatus=FALSE");
        }
        // The variant without Yellow keeps its counts but never shows its failures.
        if (!(NoYellowUnit() && m_nCurrentUnit == 3)) {
            LogRadioFailure(exchanged, outcome, stats);
        }
    }
    m_Exchange.SetRadioTestTally(m_RadioTally);
    std::string report;
    for (const std::string& line : m_RadioReportLines) {
        report += line;
    }
    m_Exchange.SetRadioTestFailureReport(report);

    m_Clock.Sleep(kRadioTestStepSleepMs);
    if (NextEnabledUnit()) {
        ++m_nWrapCount;
    }
    // A rotation has ended: the next pattern, or the cycle is complete.
    if (m_nWrapCount == 1) {
        // Cleared as soon as it is booked, so the count never goes beyond 1.
        m_nWrapCount = 0;
        const bool zeroDone = m_nPattern == kPatternZero;
        // With both patterns and Red and Blue enabled, the steps are Red PRBS, Blue PRBS, Red
        // zero, Blue zero. The fourth sets cycle complete and the pattern returns to PRBS. In the
        // single-pattern modes the pattern stays put and each rotation completes a cycle.
        if (m_nRadioMode == 1) {
            if (zeroDone) {
                m_Exchange.SetRadioTestCycleComplete(1);
            }
            m_nPattern = zeroDone ? kPatternPrbs : kPatternZero;
        } else if ((m_nRadioMode == 2 && !zeroDone) || (m_nRadioMode == 3 && zeroDone)) {
            m_Exchange.SetRadioTestCycleComplete(1);
        }
    }
    // The summary and the done flag are stored before the message is posted, so whoever handles it
    // finds this step's results.
    m_Exchange.SetRadioDiagnosticsReport(RadioTestSummary());
    m_Exchange.SetRadioDiagnosticsDone(1);
    m_Exchange.Post(CThreadMessageExchange::Target::Diagnostics, WM_RADIO_DIAGNOSTICS_DONE, 0, 0);
}

void CRadioDiagnostics::SignalMeterStep()
{
    // Changed settings restart the rotation without advancing it, so the first unit found is not
    // skipped. The toggle goes back to 0, which makes the first request a zero pattern.
    if (m_Exchange.GetSignalMeterSettingsChanged() != 0) {
        const auto units = m_Exchange.GetSignalMeterUnits();
        for (std::size_t unit = 0; unit < units.size(); ++unit) {
            m_bUnitEnabled[unit] = units[unit] != 0;
        }
        // The rotation starts again at the first unit found.
        for (int unit = 0; unit <= 3; ++unit) {
            if (m_bUnitEnabled[static_cast<std::size_t>(unit)]) {
                m_nCurrentUnit = unit;
                break;
            }
        }
        m_nPatternToggle = 0;
        m_Exchange.SetSignalMeterSettingsChanged(0);
    } else {
        NextEnabledUnit();
        m_nPatternToggle ^= 1;
    }
    RadioStatsRecord stats;
    const bool exchanged = m_Ask(m_nPatternToggle == 1 ? kPatternPrbs : kPatternZero, m_nCurrentUnit, stats);
    const RadioLinkOutcome outcome = exchanged ? JudgeRadioStats(stats) : RadioLinkOutcome::NoPackets;
    // The counts are trusted only for these two outcomes; after a failed exchange or impossible
    // figures the tests below are not reached.
    const bool plausible = outcome == RadioLinkOutcome::Clean || outcome == RadioLinkOutcome::Errors;
    const bool good = plausible && stats.UncorrectablePackets == 0 && stats.TotalPackets >= kSignalMeterMinimumPackets;
    // Bit errors alone don't make an exchange bad. 13 packets with none uncorrectable and 2 bit
    // errors count as good but not error-free, while 12 faultless packets count as neither.
    m_Exchange.CountSignalExchange(m_nCurrentUnit, good, good && stats.BitErrors == 0);
    m_Exchange.Post(CThreadMessageExchange::Target::SignalMeter, WM_SIGNAL_STATS_READY, 0, 0);
}

}  // namespace vex2
