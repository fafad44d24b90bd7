/*
 * Turns the program's start-up arguments into a CommandLineOptions. ParseCommandLine walks the
 * arguments once, left to right, splits off or fetches the value of each option it knows, checks
 * it and stores it; other arguments pass through to the caller. The first bad option ends the walk
 * with a reason in error, when the options before it are already stored.
 */
#include "app/settings_command_line.h"

#include <charconv>

#include "platform/hardware_variant.h"

namespace vex2 {

namespace {

// The whole text must be the number: from_chars takes no leading space or plus sign, stops early
// on "2050x" (so end falls short) and reports an error for a value too large for int.
std::optional<int> whole_number(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A value as a message shows it: control bytes as \xNN, so that a line feed or a
// terminal escape in an argument cannot split or restyle the one-line reason.
std::string printable(std::string_view value)
{
    std::string out;
    for (const char c : value) {
        // Through unsigned char, since a plain char may be signed: UTF-8 bytes from 0x80 up would
        // then compare below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            // High half first: a line feed, 0x0A, gives hex[0] and hex[10], shown as \x0A.
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool ParseCommandLine(std::span<const std::string> args, CommandLineOptions& options, std::string& error)
{
    static constexpr std::string_view kOptions[] = {"--flash", "--port", "--device-config", "--clock-upper-year"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        // Only the first '=' splits, so "--port=COM1=/dev/ttyS0" gives the name --port and the
        // value COM1=/dev/ttyS0.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        bool ours = false;
        for (auto option : kOptions)
            ours = ours || name == option;
        if (!ours) {
            options.others.emplace_back(arg);
            continue;
        }
        std::string_view value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Advancing i consumes the value, so the loop does not look at it again as an option.
            value = args[++i];
        } else {
            error = std::string(name) + " needs a value";
            return false;
        }
        const std::string shown = std::string(name) + " '" + printable(value) + "'";

        if (name == "--flash") {
            if (value.empty()) {
                error = "--flash needs a folder";
                return false;
            }
            options.flashFolder = std::string(value);
        } else if (name == "--port") {
            if (!options.ports.Add(value)) {
                error = shown + ": expected COMn=PATH, n from 1 to 99";
                return false;
            }
        } else if (name == "--device-config") {
            const auto config = platform::ParseDeviceConfig(std::string(value));
            if (!config) {
                error = shown + ": expected 0, 1, 2 or 3";
                return false;
            }
            options.deviceConfig = config;
        } else {
            const auto year = whole_number(value);
            if (!year || *year < 2008 || *year > 9999) {
                error = shown + ": expected a year from 2008 to 9999";
                return false;
            }
            options.clockUpperYear = *year;
        }
    }
    return true;
}

}  // namespace vex2
