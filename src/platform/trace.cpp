/*
 * Sends trace lines to standard error or to a size-capped file, and also keeps the latest ones in
 * memory while capture is on. TraceF formats and hands over to Trace; the setters change the same
 * shared sink under its mutex. When VEX2_TRACE is set, standard error takes the place of the file.
 */
#include "platform/trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>

namespace vex2::platform {

namespace {

struct TraceSink {
    std::mutex mutex;  //!< Protects every member below
    std::filesystem::path file;
    std::ofstream out;  // kept open: the comms thread traces every request
    std::size_t maxBytes = 0;
    std::size_t written = 0;
    std::size_t captureLines = 0;
    std::deque<std::string> captured;
};

// Built on first use, so tracing also works during static initialisation.
TraceSink& sink()
{
    static TraceSink s;
    return s;
}

bool to_stderr()
{
    // Read once; an empty value also counts as set.
    static const bool on = std::getenv("VEX2_TRACE") != nullptr;
    return on;
}

// VEX2_TRACE=time: each line on standard error begins with the seconds since
// the first line, for the time budgets of bench/ (where the milliseconds go).
bool timed()
{
    static const bool on = [] {
        const char* v = std::getenv("VEX2_TRACE");
        return v && std::string_view(v) == "time";
    }();
    return on;
}

double seconds_since_first_line()
{
    // Set before the second clock reading, so the first line shows about zero.
    static const auto first = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
}

}  // namespace

void Trace(std::string_view line)
{
    TraceSink& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.captureLines) {
        s.captured.emplace_back(line);
        while (s.captured.size() > s.captureLines)
            s.captured.pop_front();
    }
    if (to_stderr()) {
        if (timed())
            std::fprintf(stderr, "%10.4f ", seconds_since_first_line());
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        return;
    }
    if (s.file.empty())
        return;
    // The 1 is the line feed: with a cap of 100 and 90 written, 9 characters fit and 10 rotate the
    // file first.
    if (s.written + line.size() + 1 > s.maxBytes) {
        s.out.close();
        std::error_code ec;
        std::filesystem::path old = s.file;
        old += ".1";
        std::filesystem::rename(s.file, old, ec);
        s.written = 0;
    }
    if (!s.out.is_open()) {
        // Drops the fail state left by closing an unopened stream or by a failed open, which is
        // retried at the next line.
        s.out.clear();
        s.out.open(s.file, std::ios::app | std::ios::binary);
    }
    // Flushed per line, so that the lines before a crash are on the disk.
    s.out << line << '\n';
    s.out.flush();
    s.written += line.size() + 1;
}

void TraceF(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the untruncated length, so a 2000-character line is cut to 1023.
    Trace(std::string_view(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1)));
}

void SetTraceFile(const std::filesystem::path& file, std::size_t maxBytes)
{
    TraceSink& s = sink();
    std::lock_guard lock(s.mutex);
    s.out.close();
    s.file = file;
    s.maxBytes = maxBytes;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // The file is appended to, so what it already holds counts towards the cap.
    s.written = ec ? 0 : static_cast<std::size_t>(size);
}

void SetTraceCapture(std::size_t lines)
{
    TraceSink& s = sink();
    std::lock_guard lock(s.mutex);
    s.captureLines = lines;
    s.captured.clear();
}

std::vector<std::string> CapturedTraceLines()
{
    TraceSink& s = sink();
    std::lock_guard lock(s.mutex);
    return {s.captured.begin(), s.captured.end()};
}

}  // namespace vex2::platform
