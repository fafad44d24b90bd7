// basesim's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vex2::sim {

struct CommandLine {
    std::string scenario = "quiet-main";
    int baud = 57600;
    bool fast = false;
    std::string record;
    std::string link;
    std::optional<std::uint32_t> seed;
    bool verbose = false;
    bool check = false;          // validate the scenario, describe it and exit
    bool listScenarios = false;
    bool help = false;
    bool version = false;
};

// Nothing, with one line naming the option and the problem in `error`.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

const char* UsageText();

}  // namespace vex2::sim
