// Recorded sound at the outstations' sampling rate: any file libsndfile reads
// (WAV, FLAC, AIFF, ...), at any rate, resampled by libsamplerate with every
// channel kept. Read by basesim for a scenario's recordings and by kcdtool for
// `correlate --wav`; both then code it a block at a time as a unit does.
//
// Plain functions, no shared state: callable from any thread. A file is read
// whole at start-up, so the length is bounded (kMaxRecordingSeconds, and
// kMaxRecordingChannelSeconds for all channels together).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vex2::sim {

inline constexpr double kMaxRecordingSeconds = 3600.0;
inline constexpr int kMaxRecordingChannels = 64;
// Channels times seconds: an hour of four channels (about 280 MB at the
// outstations' rate), so that many channels cannot multiply the memory.
inline constexpr double kMaxRecordingChannelSeconds = 4 * kMaxRecordingSeconds;
// A played part whose every sample lies below this (-100 dB of full scale)
// carries nothing the outstations could code.
inline constexpr float kSilenceFloor = 1e-5f;

struct Recording {
    double rateHz = 0.0;                     // the rate the channels are at
    int sourceRateHz = 0;                    // the file's own rate
    std::vector<std::vector<float>> channels;  // equal lengths; full scale is 1.0

    std::size_t Frames() const { return channels.empty() ? 0 : channels.front().size(); }
    double Seconds() const { return rateHz > 0 ? static_cast<double>(Frames()) / rateHz : 0.0; }
};

// Reads `file` and resamples it to `rateHz`. On failure returns nothing and
// sets `error` to `cannot read "FILE": why` (missing, not a regular file, not a
// sound file libsndfile knows, no samples, too long, a rate the resampler cannot
// take, values that are not numbers). The path is only ever opened, never
// handed to a shell.
std::optional<Recording> ReadRecording(const std::filesystem::path& file, double rateHz, std::string& error);

// Writes mono or multi-channel 16-bit PCM WAV (for the shipped example and the
// tests' generated recordings); false with `error` set when it cannot.
bool WriteWav(const std::filesystem::path& file, int rateHz, const std::vector<std::vector<float>>& channels,
              std::string& error);

// True when no sample reaches kSilenceFloor.
bool IsSilent(std::span<const float> samples);
double Rms(std::span<const float> samples);

// Leak-like hiss for the examples and tests: Gaussian noise band-passed to
// `lowHz`..`highHz` (second-order sections), swelling slowly by a few dB as a
// real leak's noise does, peak about 0.5 of full scale. The same seed gives the
// same sound.
std::vector<float> LeakLikeNoise(double rateHz, double seconds, double lowHz, double highHz, std::uint32_t seed);

}  // namespace vex2::sim
