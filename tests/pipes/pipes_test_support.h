// Shared helpers of the pipes tests: a fresh flash folder per test and small
// builders of segments and material records.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "pipes/material_record.h"
#include "pipes/pipe_segment.h"

namespace vex2::testing_pipes {

// Each instance owns one folder, named from the process id and a process-wide counter, so parallel
// test programs and several instances in one test don't share files.
class TempFolder {
public:
    TempFolder()
    {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("vex2-pipes-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids are reused, so a killed run may have left a folder of this name.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void Write(const std::string& name, const std::string& bytes) const
    {
        // The unnamed stream closes at the end of the statement, so the bytes can be read back at
        // once.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t FileCount() const
    {
        std::size_t n = 0;
        // Not recursive: a subfolder counts as one entry, whatever it holds.
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path_))
            ++n;
        return n;
    }

private:
    std::filesystem::path path_;
};

inline PipeSegment Segment(int material, float length, float diameter, float velocity)
{
    PipeSegment s{};
    s.nMaterialIndex = static_cast<std::int16_t>(material);
    s.flLength = length;
    s.flDiameter = diameter;
    s.flVelocity = velocity;
    s.bInUse = 1;
    return s;
}

// Slots beyond the list stay zeroed with bInUse 0. The list must not exceed MAX_PIPE_SEGMENTS, as
// nothing checks it here.
struct Pipe {
    PipeSegment segments[MAX_PIPE_SEGMENTS]{};
    Pipe(std::initializer_list<PipeSegment> list)
    {
        int i = 0;
        for (const auto& s : list)
            segments[i++] = s;
    }
};

// Fills from slot 0 and leaves later slots as they were, so start from an empty record.
inline void SetTable(MaterialRecord& m, std::initializer_list<std::pair<float, float>> entries)
{
    int i = 0;
    for (auto [d, v] : entries) {
        m.flDiameter[i] = d;
        m.flVelocity[i] = v;
        ++i;
    }
    m.bDefined = 1;
}

// The listed (diameter, velocity) entries of a material.
inline std::vector<std::pair<float, float>> Entries(const MaterialRecord& m)
{
    std::vector<std::pair<float, float>> out;
    // The index is tested first, so a full table isn't read past its end.
    for (int i = 0; i < MAX_DIAMETER_ENTRIES && m.flDiameter[i] >= 1.0f; ++i)
        out.emplace_back(m.flDiameter[i], m.flVelocity[i]);
    return out;
}

}  // namespace vex2::testing_pipes
