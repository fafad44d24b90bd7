/*
 * Turns the command-line arguments into a CommandLine value and holds the help text that describes
 * the options. Parsing is one pass from left to right: a switch sets a flag, while an option with
 * a value also consumes the argument after it. The first problem ends the pass with a one-line
 * error and no result, so a caller never gets a half-filled CommandLine. Options that are not
 * given keep the defaults of the struct.
 */
#include "sim_options.h"

#include <charconv>

namespace vex2::sim {

namespace {

// Succeeds only when the whole text is one decimal number within lo..hi. On a range failure `out`
// already holds the rejected number, so use it only after true.
bool parse_int(const std::string& text, long long lo, long long hi, long long& out)
{
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no plus sign. It stops at the first character that does
    // not fit, so "96k" parses as 96 with p at the 'k', and the p == end test refuses it. Empty
    // text and a number too big for long long come back as an error in ec.
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && out >= lo && out <= hi;
}

}  // namespace

// The program's own name must not be in `args`, since it would be refused as an unknown option.
// When an option is repeated the last one wins. `error` is written only on failure.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error)
{
    CommandLine cl;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + ": needs a value";
                return false;
            }
            // Advancing the loop's own index keeps the value from being read as an option next
            // time round. It is taken as it stands, even with a leading dash: "--link --fast" sets
            // the link to "--fast" and leaves fast off.
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            // Parsing goes on after this, so a bad option later in the line still fails despite
            // --help.
            cl.help = true;
        } else if (a == "--version") {
            cl.version = true;
        } else if (a == "--fast") {
            cl.fast = true;
        } else if (a == "--verbose" || a == "-v") {
            cl.verbose = true;
        } else if (a == "--check") {
            cl.check = true;
        } else if (a == "--list-scenarios") {
            cl.listScenarios = true;
        } else if (a == "--scenario") {
            if (!value(cl.scenario)) {
                return std::nullopt;
            }
        } else if (a == "--record") {
            if (!value(cl.record)) {
                return std::nullopt;
            }
        } else if (a == "--link") {
            if (!value(cl.link)) {
                return std::nullopt;
            }
        } else if (a == "--baud") {
            long long n = 0;
            if (!value(v)) {
                return std::nullopt;
            }
            if (!parse_int(v, 0, 4000000, n)) {
                error = "--baud: must be a whole number from 0 to 4000000 (got \"" + v + "\")";
                return std::nullopt;
            }
            // The range check above keeps the number within an int, so the cast loses nothing.
            cl.baud = static_cast<int>(n);
        } else if (a == "--seed") {
            long long n = 0;
            if (!value(v)) {
                return std::nullopt;
            }
            // The upper limit is the largest 32-bit unsigned value, which is why the number is
            // parsed as long long. Zero is a seed like any other, because the optional tells it
            // from no seed given.
            if (!parse_int(v, 0, 4294967295LL, n)) {
                error = "--seed: must be a whole number from 0 to 4294967295 (got \"" + v + "\")";
                return std::nullopt;
            }
            cl.seed = static_cast<std::uint32_t>(n);
        } else {
            // Names are compared whole, so "--baud=9600" and a bare scenario name both end here.
            error = a + ": unknown option (see --help)";
            return std::nullopt;
        }
    }
    // Combinations are not checked: --help and --check together come back both set, and the caller
    // decides which counts.
    return cl;
}

const char* UsageText()
{
    // A raw string, printed exactly as laid out here. The defaults it quotes, quiet-main and
    // 57600, and the option names are written out by hand, so change them together with
    // CommandLine and the parser.
    return R"(Usage: basesim [OPTION]...
Stands in for the base unit and the Red, Blue and Yellow outstations on a
pseudo-terminal. The first line printed is the device to open as the hand-held's
serial port; then basesim serves the link until SIGINT or SIGTERM.

  --scenario NAME|FILE  the units, pipe, leaks, noise and faults (default
                        quiet-main); a bare name is looked up in the shipped
                        scenarios folder
  --baud N              pace the bytes as a wire of N bit/s would (default
                        57600); 0 delivers them at once
  --fast                serve data blocks as fast as they are asked for instead
                        of one per 0.8388608 s of sampling
  --record FILE         append every data-block reply (2808 bytes each) to FILE
  --link PATH           also make a symbolic link PATH to the device, with
                        PATH.owner beside it, locked while basesim runs (both
                        removed on exit); a link left by a killed basesim is
                        replaced, one a running basesim serves is refused, an
                        existing file that is not a link is kept
  --seed N              override the scenario's random seed
  --check               read the scenario, describe it and exit
  --list-scenarios      list the shipped scenarios and exit
  -v, --verbose         one line per request and reply on standard error
  -h, --help            this text
  --version             the version and exit

Recordings: a scenario may play recorded sound (any file libsndfile reads, any
rate; resampled to the outstations' 4882.8125 Hz). A relative path is taken
from the scenario file's folder.
  "leaks": [{"position_m": 41, "recording": {"file": "leak.wav", "channel": 1,
             "start_s": 0, "loop": true, "level_db": 0}}]
                        the leak's sound, carried to each sensor by the pipe
                        (delay, attenuation, sensor response); level_db is the
                        RMS of the played part, as a synthetic leak's level
  "units": {"red": {"background": {"file": "street.wav", "level_db": -20}}}
                        added at that unit's sensor as it is
  "logger": {"file": "field.wav", "channels": {"red": 1, "blue": 2},
             "start_s": 0, "loop": false, "gain_db": 0}
                        a synchronised multi-channel recording replayed at the
                        units as recorded (no pipe, no added noise); full scale
                        times gain_db is the simulator's unit amplitude
  The part played (from start_s) must last at least one block (0.8388608 s);
  without loop it falls silent at its end. A missing, unreadable, silent or
  too short file is refused naming its field. See sim/README.md and the
  scenario recorded-leak.

Exit status: 0 after a clean stop, 1 on a bad scenario or set-up failure, 2 on a
bad command line.
)";
}

}  // namespace vex2::sim
