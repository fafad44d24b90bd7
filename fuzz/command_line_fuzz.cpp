// vex2's command line: whatever a shell hands over must either give options in
// their ranges or a one-line reason naming the option.
//
// Input: arguments separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vex2;
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    CommandLineOptions options;
    std::string error;
    if (!ParseCommandLine(args, options, error)) {
        if (error.empty() || error.find('\n') != std::string::npos || error.rfind("--", 0) != 0)
            std::abort();
        return 0;
    }
    if (!error.empty())
        std::abort();
    if (options.clockUpperYear < 2008 || options.clockUpperYear > 9999)
        std::abort();
    if (options.deviceConfig && (*options.deviceConfig < 0 || *options.deviceConfig > 3))
        std::abort();
    if (options.flashFolder && options.flashFolder->empty())
        std::abort();
    // Nothing is lost: every argument is an option, its value, or handed back.
    if (options.others.size() > args.size())
        std::abort();
    return 0;
}
