// The installed programs: their version and the data folder they carry.
//
// vex2, basesim and kcdtool find their shipped files (factory files, string
// table, scenarios) from their own location, <program's folder>/../share/vex2,
// so a package unpacked into any folder runs as installed. Run from a build
// tree there is no such folder and the callers fall back to the checkout's.
// Any thread; the answers never change while the program runs.
#pragma once

#include <filesystem>

namespace vex2::platform {

// The project's version (CMake's project(VERSION)), e.g. "0.1".
const char* ProgramVersion();

// <folder of the running program>/../share/vex2 when it is a folder; empty
// otherwise (a build tree, or /proc not mounted).
const std::filesystem::path& InstalledDataFolder();

}  // namespace vex2::platform
