/*
 * Turns one or two recordings into a byte capture of data block replies, and reports what was done
 * to them as JSON or as a text line. BuildWavCapture reads and checks the files, gathers exactly
 * two channels, cuts them to a common length, then codes them block by block. Along the way it
 * fills a WavInput, which DescribeWavInput and PrintWavInput only read, so they belong after a
 * successful build. Each error return comes before the first byte is appended, so a failed call
 * leaves the capture empty, though the WavInput may be partly filled.
 */
#include "wav_input.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "comms/command_set.h"
#include "correlation/noise_synth.h"
#include "files/text_field.h"
#include "recording.h"

namespace vex2::tools {

namespace {

std::string seconds_text(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

}  // namespace

std::optional<std::string> BuildWavCapture(const std::vector<std::string>& files, std::int32_t combination,
                                           std::vector<std::uint8_t>& capture, WavInput& input, bool& usage)
{
    usage = false;
    input = {};
    capture.clear();
    // The pair's two units, lower first: the order the hand-held processes them.
    std::vector<int> units;
    // Bits 0 to 3 stand for units 0 to 3 and higher bits are ignored: combination 5 (binary 0101)
    // gives units 0 and 2.
    for (int u = 0; u < 4; ++u)
        if (combination & (1 << u))
            units.push_back(u);
    if (units.size() != 2 || files.empty() || files.size() > 2) {
        usage = true;
        return "--wav: give one two-channel file or two one-channel files";
    }

    std::vector<std::vector<float>> channels;
    for (const std::string& file : files) {
        std::string error;
        auto recording = sim::ReadRecording(file, UNIT_SAMPLE_RATE, error);
        if (!recording)
            return error;
        // One file must bring two channels and two files one each, so `channels` ends with exactly
        // two entries; the indexing below relies on that.
        const std::size_t wanted = files.size() == 1 ? 2 : 1;
        if (recording->channels.size() != wanted)
            return "\"" + file + "\" has " + std::to_string(recording->channels.size()) + " channel(s); --wav takes " +
                   (files.size() == 1 ? "one two-channel file" : "two one-channel files");
        for (std::size_t c = 0; c < recording->channels.size(); ++c) {
            input.files.push_back(file);
            input.channelsUsed.push_back(static_cast<int>(c) + 1);
            input.resampledFromHz.push_back(recording->sourceRateHz);
            // The length is taken before the samples are moved out below, and counts them at the
            // units' rate, not the file's.
            input.seconds.push_back(static_cast<double>(recording->channels[c].size()) / UNIT_SAMPLE_RATE);
            channels.push_back(std::move(recording->channels[c]));
        }
    }
    // A two-channel file was pushed once per channel; adjacent equal names collapse to one. The
    // per-channel vectors keep two entries, so `files` can be shorter than they are.
    input.files.erase(std::unique(input.files.begin(), input.files.end()), input.files.end());

    const std::size_t frames = std::min(channels[0].size(), channels[1].size());
    if (channels[0].size() != channels[1].size())
        input.cutToSeconds = static_cast<double>(frames) / UNIT_SAMPLE_RATE;
    for (std::size_t c = 0; c < 2; ++c) {
        // Silence is judged on the common length only: a channel whose sound starts after the cut
        // counts as silent.
        const auto used = std::span<const float>(channels[c]).first(frames);
        const std::string which = "\"" + files[files.size() == 1 ? 0 : c] + "\"" +
                                  (files.size() == 1 ? " channel " + std::to_string(c + 1) : "");
        if (sim::IsSilent(used))
            return which + " is silent";
    }
    // Only whole blocks are used: frames worth 2.5 blocks give 2 blocks, and the remaining half
    // goes into unusedSeconds.
    input.blocks = frames / UNIT_BLOCK_SAMPLES;
    input.unusedSeconds = static_cast<double>(frames % UNIT_BLOCK_SAMPLES) / UNIT_SAMPLE_RATE;
    if (input.blocks == 0)
        return "\"" + files.front() + "\"" + (files.size() == 2 ? " and \"" + files.back() + "\"" : "") + ": " +
               seconds_text(static_cast<double>(frames) / UNIT_SAMPLE_RATE) +
               " in common; at least one block (0.8388608 s) is needed";

    capture.reserve(input.blocks * 2 * data_block_reply::kSize);
    UnitBlock samples;
    // Replies alternate by unit: block 0 of the lower unit, block 0 of the higher, then block 1 of
    // each. Both carry the same block number.
    for (std::size_t b = 0; b < input.blocks; ++b) {
        for (std::size_t c = 0; c < 2; ++c) {
            const float* from = channels[c].data() + b * UNIT_BLOCK_SAMPLES;
            std::copy(from, from + UNIT_BLOCK_SAMPLES, samples.begin());
            const CodedSpectrum coded = CodeUnitSpectrum(UnitBlockSpectrum(samples));
            DataBlockRecord block;
            block.source = static_cast<std::uint8_t>(units[c]);
            block.sensor_status = 1;
            block.battery_level = 200;
            // The number is 16 bits wide and wraps: block 65536 is numbered 0 again.
            block.block_number = static_cast<std::uint16_t>(b & 0xFFFF);
            block.gain_exponent = coded.gain_exponent;
            block.block_size = static_cast<std::uint16_t>(DataBlockRecord::kSampleBytes);
            block.samples = coded.samples;
            const auto reply = EncodeDataBlockReply(block, false);
            capture.insert(capture.end(), reply.begin(), reply.end());
        }
    }
    return std::nullopt;
}

nlohmann::json DescribeWavInput(const WavInput& input)
{
    std::vector<std::string> files;
    // File names can hold arbitrary bytes, while the JSON library by default throws on invalid
    // UTF-8 when it writes a string out.
    for (const auto& f : input.files)
        files.push_back(SanitiseUtf8(f));
    return {{"kind", "wav"},
            {"files", files},
            {"channels", input.channelsUsed},
            {"sampling_rate_hz", UNIT_SAMPLE_RATE},
            {"resampled_from_hz", input.resampledFromHz},
            {"lengths_s", input.seconds},
            {"cut_to_s", input.cutToSeconds ? nlohmann::json(*input.cutToSeconds) : nlohmann::json(nullptr)},
            {"blocks", input.blocks},
            {"unused_s", input.unusedSeconds}};
}

void PrintWavInput(const WavInput& input, std::ostream& out)
{
    out << "Recordings:   ";
    // Counts channels by the rates, not by `files`, which may have collapsed to one name.
    for (std::size_t c = 0; c < input.resampledFromHz.size(); ++c)
        out << (c ? ", " : "") << input.resampledFromHz[c] << " Hz " << seconds_text(input.seconds[c]);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.4f", UNIT_SAMPLE_RATE);
    out << "; resampled to " << rate << " Hz";
    if (input.cutToSeconds)
        out << ", cut to " << seconds_text(*input.cutToSeconds);
    out << "; " << input.blocks << " blocks each\n";
}

}  // namespace vex2::tools
