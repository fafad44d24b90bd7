// kcdtool: describe, recorrelate and export results files on a PC; report
// draws the office's PDF (the only command that needs Qt).
#include <iostream>
#include <string>
#include <vector>

#include "kcd_tool.h"
#include "report_page.h"
#include "platform/installation.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "report")
        return vex2::tools::RunReport(args, std::cout, std::cerr);
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "kcdtool " << vex2::platform::ProgramVersion() << "\n";
        return 0;
    }
    return vex2::tools::RunKcdtool(args, std::cout, std::cerr);
}
