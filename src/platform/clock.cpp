/*
 * Supplies tick counts, sleeping and local time in two forms, one moved by its caller and one read
 * from the machine. Both convert between calendar fields and a count of seconds through
 * ToEpochSeconds and FromEpochSeconds, which apply no time zone rules. VirtualClock derives local
 * time from a base plus the milliseconds elapsed since that base was set. RealClock adds a stored
 * offset to the machine's local time, and setting it changes only that offset.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "platform/file_replace.h"
#include "platform/trace.h"

namespace vex2::platform {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar (H. Hinnant).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down to their
    // 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February month 11; (153 * month + 2) / 5 is then the number of
    // days before the month, for example 31 for April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so 584388 + 135080 -
    // 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

}  // namespace

bool IsValidLocalTime(const LocalTime& t)
{
    // The month is tested before the day because days_in_month indexes its table with it.
    // dayOfWeek is not checked.
    return t.year >= 1601 && t.year <= 30827 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= days_in_month(t.year, t.month) && t.hour >= 0 && t.hour <= 23 &&
           t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
           t.milliseconds >= 0 && t.milliseconds <= 999;
}

std::int64_t ToEpochSeconds(const LocalTime& t)
{
    return days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

LocalTime FromEpochSeconds(std::int64_t seconds, int milliseconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t rem = seconds % 86400;
    // A time before 1970 leaves a negative remainder. For -1 second, day 0 and remainder -1 become
    // day -1 and 86399, which is 23:59:59 on 31 December 1969.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // civil_from_days (H. Hinnant)
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term keeps the final day of an era,
    // doe 146096, in year 399 instead of 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    LocalTime t;
    // January and February were counted with the previous year, so one is added back.
    t.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(rem / 3600);
    t.minute = static_cast<int>(rem % 3600 / 60);
    t.second = static_cast<int>(rem % 60);
    t.milliseconds = milliseconds;
    // Adding 7 keeps the result from going negative: day 0 gives 4, Thursday, and day -1 gives 3,
    // Wednesday.
    const std::int64_t wd = (days % 7 + 7 + 4) % 7;  // 1970-01-01 was a Thursday
    t.dayOfWeek = static_cast<int>(wd);
    return t;
}

// ---- VirtualClock ----

VirtualClock::VirtualClock(std::uint32_t startTick, LocalTime start) : tick_(startTick), base_(start) {}

std::uint32_t VirtualClock::GetTickCount() const { return tick_.load(); }

void VirtualClock::Sleep(std::uint32_t milliseconds)
{
    slept_ += milliseconds;
    // With auto-advance off, time stands still here and yielding lets another thread run and call
    // Advance.
    if (autoAdvance_.load())
        Advance(milliseconds);
    else
        std::this_thread::yield();
}

void VirtualClock::Advance(std::uint32_t milliseconds)
{
    // The tick wraps at 32 bits after about 49.7 days; elapsed_ has 64 bits, so local time does
    // not jump back with it.
    tick_ += milliseconds;
    elapsed_ += milliseconds;
}

LocalTime VirtualClock::GetLocalTime() const
{
    std::lock_guard lock(timeMutex_);
    // The base's own milliseconds are added before the split so that they carry: a base at .900
    // plus 250 ms elapsed gives 1150, one second and 150 ms.
    const std::uint64_t ms = elapsed_.load() - baseElapsed_ + static_cast<std::uint64_t>(base_.milliseconds);
    return FromEpochSeconds(ToEpochSeconds(base_) + static_cast<std::int64_t>(ms / 1000),
                            static_cast<int>(ms % 1000));
}

bool VirtualClock::SetLocalTime(const LocalTime& time)
{
    if (!IsValidLocalTime(time))
        return false;
    std::lock_guard lock(timeMutex_);
    base_ = time;
    // Time that passed before the setting must not be counted again on top of the new base.
    baseElapsed_ = elapsed_.load();
    return true;
}

// ---- RealClock ----

RealClock::RealClock(std::filesystem::path offsetFile) : offsetFile_(std::move(offsetFile))
{
    if (offsetFile_.empty())
        return;
    std::ifstream in(offsetFile_);
    long long value = 0;
    // No calendar time this clock accepts lies further from the machine's clock
    // than this; a larger value is a damaged file and would overflow the reading.
    constexpr long long kMaxOffsetSeconds = 1'000'000'000'000LL;
    // A file that is missing or does not start with a number leaves the offset at 0.
    if (in >> value) {
        if (value >= -kMaxOffsetSeconds && value <= kMaxOffsetSeconds)
            offset_ = value;
        else
            TraceF("Clock offset %lld in %s is out of range: ignored", value, offsetFile_.c_str());
    }
}

std::uint32_t RealClock::GetTickCount() const
{
    // The steady clock does not jump when the machine's calendar time is changed, so timeouts
    // measured with it hold.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void RealClock::Sleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

LocalTime RealClock::GetLocalTime() const
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    // The machine's local time as calendar fields, shifted by the operator's offset.
    const std::int64_t localSecs = ToEpochSeconds(LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                            local.tm_hour, local.tm_min, local.tm_sec, 0, 0});
    return FromEpochSeconds(localSecs + offset_.load(), static_cast<int>(ms % 1000));
}

bool RealClock::SetLocalTime(const LocalTime& time)
{
    if (!IsValidLocalTime(time))
        return false;
    LocalTime now = GetLocalTime();
    // Taking the old offset out first makes the new one replace it. If the machine says 10:00 and
    // the offset is 3600, the reading is 11:00; setting 12:00 stores 7200, not 3600.
    const std::int64_t machine = ToEpochSeconds(now) - offset_.load();
    const std::int64_t offset = ToEpochSeconds(time) - machine;
    // Kept only once it is stored: a clock that says it was set survives a restart.
    if (!offsetFile_.empty()) {
        const std::string line = std::to_string(offset) + "\n";
        // The call returns an error code, so a true condition means failure, and offset_ then
        // keeps its old value.
        if (WriteFileReplacing(offsetFile_, {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()})) {
            TraceF("Clock offset cannot be written to %s: the clock is not set", offsetFile_.c_str());
            return false;
        }
    }
    offset_ = offset;
    TraceF("Clock set to %04d/%02d/%02d %02d:%02d:%02d as an offset of %lld s to this machine's clock, which is not "
           "changed",
           time.year, time.month, time.day, time.hour, time.minute, time.second, static_cast<long long>(offset));
    return true;
}

}  // namespace vex2::platform
