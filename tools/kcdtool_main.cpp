// kcdtool: describe, recorrelate and export results files on a PC.
#include <iostream>
#include <string>
#include <vector>

#include "kcd_tool.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return vex2::tools::RunKcdtool(args, std::cout, std::cerr);
}
