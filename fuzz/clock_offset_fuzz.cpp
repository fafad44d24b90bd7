// "ClockOffset.txt" in the flash folder holds the operator's clock setting as
// seconds from this machine's clock. Whatever it holds, the clock must read as
// a calendar time (the start-up then judges whether it is believable).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vex2::platform;
    static const std::string file = "/tmp/vex2-clock-offset-fuzz." + std::to_string(getpid());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    RealClock clock(file);
    const LocalTime t = clock.GetLocalTime();
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
        t.minute > 59 || t.second < 0 || t.second > 59 || t.milliseconds < 0 || t.milliseconds > 999)
        std::abort();
    return 0;
}
