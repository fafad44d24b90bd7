// Shared helpers of the results-file tests: records full of recognisable bytes and
// a scratch folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "files/document_record.h"

namespace vex2::test {

// Every byte different from its neighbours, so that a shifted copy is caught.
inline std::unique_ptr<DocumentRecord> PatternRecord(std::uint32_t seed)
{
    auto record = std::make_unique<DocumentRecord>();
    auto* bytes = reinterpret_cast<std::uint8_t*>(record.get());
    // A nonzero start matters: the xor-shift steps below turn 0 into 0 for ever. Adding 1 gives
    // seed 0 the state 1. The product wraps modulo 2^32, and a given seed yields the same bytes on
    // each call, so a test can rebuild a record instead of keeping it.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < sizeof(DocumentRecord); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<std::uint8_t>(x);
    }
    return record;
}

// A pattern record a run could have written: the fields an open checks (the
// pipe, filters, depth, spectra and sums, the materials copy) hold sound values
// of their own pattern; every other byte is the pattern.
inline std::unique_ptr<DocumentRecord> SoundPatternRecord(std::uint32_t seed)
{
    auto r = PatternRecord(seed);
    // Odd indexes are in use and even ones are not. With seed 21, index 1 gets length 11, diameter
    // 121 and velocity 1201, all within the ranges an open accepts.
    for (int i = 0; i < MAX_PIPE_SEGMENTS; ++i)
        r->Pipe[i] = PipeSegment{static_cast<std::int16_t>((seed + i) % MAX_MATERIALS), {}, 10.0f + i,
                                 100.0f + seed, 1200.0f + i, static_cast<std::uint8_t>(i % 2), {}};
    // Cleared first so that the notch values are not pattern bytes, which could read as NaN or
    // huge numbers.
    r->Filters = FilterInfo{};
    r->Filters.flLowCutoff = 100.0f + static_cast<float>(seed);
    r->Filters.flHighCutoff = 900.0f;
    // Gives 0, 1 or 2, the depths that pass; 3 and -1 are refused. Seed 23 gives 2.
    r->m_nDetectionRange = static_cast<std::int32_t>(seed % 3);
    // The two parts repeat with different periods, 97 and 89, so swapped or shifted bins show up.
    // With seed 21, bin 100 holds 3 + 21 = 24 and -11.
    auto fill = [seed](ComplexBin* bins) {
        for (int k = 0; k < SPECTRUM_BINS; ++k)
            bins[k] = {static_cast<float>(k % 97) + static_cast<float>(seed), -static_cast<float>(k % 89)};
    };
    fill(r->Spectrum1);
    fill(r->Spectrum2);
    for (AccumulatorSlot& slot : r->Accumulators)
        fill(slot.Bins);
    // Zeroes the velocities too, since pattern bytes there could form a NaN and make the record
    // unsound.
    std::memset(r->Materials, 0, sizeof r->Materials);
    for (int m = 0; m < MAX_MATERIALS; ++m) {
        r->Materials[m].bDefined = m < 12 ? 1 : 0;
        std::snprintf(r->Materials[m].chMaterialName, sizeof r->Materials[m].chMaterialName, "M%u-%d", seed, m);
    }
    return r;
}

// A smaller count compares only the start of a record, as needed for the older, shorter form.
inline std::vector<std::uint8_t> Bytes(const DocumentRecord& record, std::size_t count = sizeof(DocumentRecord))
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return {p, p + count};
}

// A file that cannot be opened reads as an empty vector.
inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test an empty folder of its own. The name joins suite, test and process id, so tests
// running in parallel processes do not meet.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  ("vex2-files-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                   std::to_string(::getpid()));
        // A crashed run skips TearDown, and process ids are reused, so an old folder of the same
        // name may still be there.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path Path(const std::string& name) const { return folder_ / name; }
    // Sorted because directory iteration has no fixed order; tests can then compare the whole
    // list.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path folder_;
};

}  // namespace vex2::test
