// The noise that the units' sensors pick up on a pipe with leaks: leak noise
// travelling along the pipe (delay per segment, frequency-dependent attenuation
// exp(-beta*f*x)), the sensor's response (accelerometer ~ f^2, hydrophone flat),
// independent sensor noise, mains hum and bursts of traffic noise.
//
// One continuous signal per unit, produced a block at a time: consecutive
// blocks are consecutive stretches of the same signal, so blocks lagged by one or
// two blocks still correlate. All units are sampled at the same instants.
//
// Used by the simulated base unit on its own thread; not thread-safe. The
// models and figures are described in sim/README.md.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "correlation/noise_synth.h"
#include "fft.h"
#include "scenario.h"

namespace vex2::sim {

inline constexpr std::size_t kBlockSamples = 4096;
inline constexpr double kBlockSeconds = 0.8388608;
inline constexpr double kSampleRate = kBlockSamples / kBlockSeconds;  // 4882.8125 Hz
inline constexpr std::size_t kSpectrumBins = 1024;                    // bins sent per block

static_assert(kBlockSamples == UNIT_BLOCK_SAMPLES && kSpectrumBins == UNIT_SPECTRUM_BINS);

using TimeBlock = UnitBlock;

class LeakPhysics {
public:
    explicit LeakPhysics(const Scenario& scenario);
    ~LeakPhysics();
    LeakPhysics(const LeakPhysics&) = delete;
    LeakPhysics& operator=(const LeakPhysics&) = delete;

    // The next block of every unit (index 0 base unit .. 3 Yellow). A unit
    // without a sensor gets only its sensor noise.
    std::array<TimeBlock, kUnitCount> NextBlocks();
    std::uint64_t BlocksProduced() const { return blocks_; }

    // Travel time (s) of leak noise between two points of the pipe.
    double TravelTime(double from_m, double to_m) const;
    // Sum of beta * length (s) between two points: the amplitude at f Hz falls by
    // exp(-f * PathBeta).
    double PathBeta(double from_m, double to_m) const;
    // Arrival time at unit b minus arrival time at unit a of leak `leak`'s
    // noise; nothing when either unit is not on the pipe.
    std::optional<double> ArrivalDifference(int unitA, int unitB, std::size_t leak = 0) const;
    // The inverse: where on the pipe between units a and b a single leak must be
    // for that arrival difference.
    std::optional<double> PositionFromArrivalDifference(int unitA, int unitB, double difference) const;

    // A segment's velocity and attenuation factor: its own, else its material's.
    static double SegmentVelocity(const PipeSegmentSpec& segment);
    static double SegmentBeta(const PipeSegmentSpec& segment);

    // Frequency response of a sensor type (magnitude, 1 at 300 Hz for both).
    static double SensorResponse(SensorType type, double hz);
    // Leak source spectrum shape (magnitude, peak about 1).
    static double LeakShapeResponse(const LeakSpec& leak, double hz);

private:
    struct Path;  // one leak heard at one unit

    // Plays the part of a recording from its start offset on, scaled, looping or
    // falling silent at its end.
    class Player {
    public:
        Player() = default;
        Player(std::span<const float> part, double gain, bool loop) : part_(part), gain_(gain), loop_(loop) {}
        double Next()
        {
            if (next_ >= part_.size()) {
                if (!loop_ || part_.empty()) {
                    return 0.0;
                }
                next_ = 0;
            }
            return gain_ * part_[next_++];
        }

    private:
        std::span<const float> part_;
        double gain_ = 0.0;
        bool loop_ = false;
        std::size_t next_ = 0;
    };

    void build_paths();
    void add_hum(int unit, std::uint64_t firstSample, TimeBlock& out) const;
    void add_traffic(int unit, TimeBlock& out);

    Scenario scenario_;
    std::uint64_t blocks_ = 0;
    std::size_t fftSize_ = 0;
    std::unique_ptr<Fft> fft_;
    std::mt19937_64 rng_;
    // Per leak: the last fftSize_ samples of its source: white noise, or its
    // recording (played by sourcePlayers_, with a player per leak).
    std::vector<std::vector<double>> sourceHistory_;
    std::vector<std::optional<Player>> sourcePlayers_;
    std::array<std::optional<Player>, kUnitCount> backgrounds_;
    std::array<std::optional<Player>, kUnitCount> loggerChannels_;
    std::vector<Path> paths_;
    std::array<std::vector<double>, kUnitCount> humPhases_;
    struct Traffic {
        std::uint64_t nextStart = 0;  // sample index
        std::uint64_t end = 0;
        std::uint64_t start = 0;
        double state = 0.0;           // low-pass filter memory
    };
    std::array<Traffic, kUnitCount> traffic_;
};

}  // namespace vex2::sim
