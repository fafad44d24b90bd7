// vex2's key scripts (--keys FILE): any text must give steps the runner can
// carry out - a known key, a wait within bounds, a file name of the right kind -
// or a reason that names the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "instrument/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vex2::ui;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto steps = ParseKeyScript(text, &error);
    if (!steps) {
        if (error.rfind("line ", 0) != 0)
            std::abort();
        return 0;
    }
    int lastLine = 0;
    for (const KeyScriptStep& step : *steps) {
        if (step.line < lastLine || step.line < 1)
            std::abort();
        lastLine = step.line;
        if (step.milliseconds < 0 || step.milliseconds > 600000)
            std::abort();
        switch (step.kind) {
        case KeyScriptStep::PRESS:
        case KeyScriptStep::HOLD:
            if (step.qtKey == 0)
                std::abort();
            break;
        case KeyScriptStep::SCREENSHOT:
        case KeyScriptStep::FIELDS:
            if (step.file.size() < 5 || step.file.find_first_of(" \t\n#") != std::string::npos)
                std::abort();
            break;
        case KeyScriptStep::WAIT_PAIRS:
            if (step.count < 1 || step.count > 100000)
                std::abort();
            break;
        case KeyScriptStep::WAIT_MESSAGE:
            if (step.count < 1)
                std::abort();
            break;
        default:
            break;
        }
    }
    return 0;
}
