// Recordings as the input of `kcdtool correlate --wav`: one two-channel file or
// two one-channel files (any format and rate libsndfile reads), resampled to the
// outstations' rate, cut to the shorter, cut into blocks and coded as the
// outstations code them. The result is a capture in the wire layout, so the
// recordings are correlated, saved and described exactly as a capture is.
//
// Single-threaded, called once per command line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vex2::tools {

// What was done to the recordings on their way to blocks.
struct WavInput {
    std::vector<std::string> files;
    std::vector<int> channelsUsed;        // per input channel: its file's channel, 1 the first
    std::vector<int> resampledFromHz;     // per input channel: its file's rate
    std::vector<double> seconds;          // per input channel: its length
    std::optional<double> cutToSeconds;   // when the lengths differed: the common length
    std::size_t blocks = 0;               // blocks per unit
    double unusedSeconds = 0;             // the end that did not fill a block
};

// Builds the capture for the sensor combination `combination` (its lower unit
// plays the first recording). An error text naming the file when a recording
// cannot be used (unreadable, the wrong number of channels, silent, shorter
// than a block); `usage` is set when it is the command line that is wrong.
std::optional<std::string> BuildWavCapture(const std::vector<std::string>& files, std::int32_t combination,
                                           std::vector<std::uint8_t>& capture, WavInput& input, bool& usage);

nlohmann::json DescribeWavInput(const WavInput& input);
void PrintWavInput(const WavInput& input, std::ostream& out);

}  // namespace vex2::tools
