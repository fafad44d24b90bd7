/*
 * Synthesises what the sensors hear, block by block, from a scenario of pipe segments, leaks and
 * noise. The constructor builds one frequency response per leak and sensor, holding delay,
 * attenuation, leak shape and sensor type, and fills the source histories. NextBlocks then
 * advances the sources, filters them through those responses and adds the local noise. Units share
 * a leak's source, which is what makes their signals correlate. One seeded generator feeds the
 * random parts, so the order of the draws is part of the result: moving one changes the signals
 * for the same seed.
 */
#include "leak_physics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "materials.h"
#include "recording.h"

namespace vex2::sim {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Samples kept on both sides of a path's delay for the spread of its impulse
// response (attenuation and leak shape are zero-phase filters).
constexpr std::size_t kGuardSamples = 1024;
// Frequency at which the accelerometer response is 1.
constexpr double kSensorReferenceHz = 300.0;
// Corner of the one-pole low-pass that gives traffic noise its rumble.
constexpr double kTrafficCornerHz = 60.0;

// Amplitude ratio, not power: 20 dB gives 10 and -20 dB gives 0.1.
double db_to_amplitude(double db)
{
    return std::pow(10.0, db / 20.0);
}

std::size_t next_power_of_two(std::size_t n)
{
    std::size_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

}  // namespace

// The filter from one leak to one sensor, applied by multiplying spectra in NextBlocks.
struct LeakPhysics::Path {
    std::size_t leak = 0;
    int unit = 0;
    std::vector<std::complex<double>> response;  // fftSize_ bins, two-sided
};

LeakPhysics::LeakPhysics(const Scenario& scenario) : scenario_(scenario), rng_(scenario.seed)
{
    std::uniform_real_distribution<double> phase(0.0, kTwoPi);
    for (int u = 0; u < kUnitCount; ++u) {
        // The fundamental plus its harmonics, each with a random starting phase per unit.
        int tones = scenario_.noise.hum.harmonics + 1;
        for (int h = 0; h < tones; ++h) {
            humPhases_[u].push_back(phase(rng_));
        }
    }
    // Sets fftSize_, which the histories below take as their length, so it has to run first.
    build_paths();
    // Start with full histories so the first block is already steady noise.
    std::normal_distribution<double> gauss(0.0, 1.0);
    sourceHistory_.assign(scenario_.leaks.size(), std::vector<double>(fftSize_));
    sourcePlayers_.resize(scenario_.leaks.size());
    for (std::size_t l = 0; l < scenario_.leaks.size(); ++l) {
        auto& h = sourceHistory_[l];
        const auto& rec = scenario_.leaks[l].recording;
        if (!rec) {
            for (double& v : h) {
                v = gauss(rng_);
            }
            continue;
        }
        const auto part = rec->Played(rec->channel);
        const double rms = Rms(part);
        // Scales the played part to the wanted RMS level: at 0 dB, an RMS of 0.25 gives a gain of
        // 4. A silent part gets gain 0 instead of a division by zero.
        sourcePlayers_[l].emplace(part, rms > 0 ? db_to_amplitude(rec->level_db) / rms : 0.0, rec->loop);
        // The nearest sensor (delay kGuardSamples) hears the recording's first
        // sample at the start of the first block; before it, silence.
        for (std::size_t n = fftSize_ - kGuardSamples; n < fftSize_; ++n) {
            h[n] = sourcePlayers_[l]->Next();
        }
    }
    for (int u = 0; u < kUnitCount; ++u) {
        if (const auto& bg = scenario_.units[u].background) {
            const auto part = bg->Played(bg->channel);
            const double rms = Rms(part);
            backgrounds_[u].emplace(part, rms > 0 ? db_to_amplitude(bg->level_db) / rms : 0.0, bg->loop);
        }
        if (scenario_.logger && scenario_.logger->channelOfUnit[u] > 0) {
            const RecordingSpec& r = scenario_.logger->recording;
            // Logger data gets its plain gain and is not normalised to a level, unlike the leak
            // and background recordings.
            loggerChannels_[u].emplace(r.Played(scenario_.logger->channelOfUnit[u]), db_to_amplitude(r.gain_db), r.loop);
        }
    }
    if (scenario_.noise.traffic.rate_per_min > 0) {
        // The rate is turned into events per second, so 6 per minute gives gaps of 10 s on
        // average, stored as sample counts.
        std::exponential_distribution<double> gap(scenario_.noise.traffic.rate_per_min / 60.0);
        for (auto& t : traffic_) {
            t.nextStart = static_cast<std::uint64_t>(gap(rng_) * kSampleRate);
        }
    }
}

// Defined here, where Path is a complete type, because destroying the stored paths needs its
// definition.
LeakPhysics::~LeakPhysics() = default;

// A velocity given for the segment wins, then the material model; an unknown material falls back
// to 1200 m/s.
double LeakPhysics::SegmentVelocity(const PipeSegmentSpec& s)
{
    if (s.velocity_mps > 0) {
        return s.velocity_mps;
    }
    const MaterialModel* m = FindMaterial(s.material);
    return m ? MaterialVelocity(*m, s.diameter_mm) : 1200.0;
}

// Zero is a valid value meaning no loss, so a negative one marks it as not given.
double LeakPhysics::SegmentBeta(const PipeSegmentSpec& s)
{
    if (s.beta_s_per_m >= 0) {
        return s.beta_s_per_m;
    }
    const MaterialModel* m = FindMaterial(s.material);
    return m ? m->beta_s_per_m : 1e-5;
}

// Adds up the time over the stretch of each segment that lies between the two points; the
// direction does not matter. From 50 m to 150 m, with the first 100 m at 1000 m/s and the rest at
// 500 m/s, it is 0.05 + 0.1 = 0.15 s. Distance outside the segments adds nothing.
double LeakPhysics::TravelTime(double from_m, double to_m) const
{
    double lo = std::min(from_m, to_m);
    double hi = std::max(from_m, to_m);
    double start = 0;
    double time = 0;
    for (const auto& s : scenario_.segments) {
        double end = start + s.length_m;
        double overlap = std::min(hi, end) - std::max(lo, start);
        if (overlap > 0) {
            time += overlap / SegmentVelocity(s);
        }
        start = end;
    }
    return time;
}

// Same walk as TravelTime, but sums loss times length. The result is in seconds and is used as
// exp(-beta * f): 100 m at 1e-5 gives 0.001, which leaves about 37 % of the amplitude at 1000 Hz.
double LeakPhysics::PathBeta(double from_m, double to_m) const
{
    double lo = std::min(from_m, to_m);
    double hi = std::max(from_m, to_m);
    double start = 0;
    double beta = 0;
    for (const auto& s : scenario_.segments) {
        double end = start + s.length_m;
        double overlap = std::min(hi, end) - std::max(lo, start);
        if (overlap > 0) {
            beta += overlap * SegmentBeta(s);
        }
        start = end;
    }
    return beta;
}

// Time to B minus time to A, so it is positive when the sound reaches A first. With sensors at 0 m
// and 100 m, a leak at 30 m and 1000 m/s, it is 0.07 - 0.03 = 0.04 s. Gives nothing for a bad
// index or a unit without a position.
std::optional<double> LeakPhysics::ArrivalDifference(int unitA, int unitB, std::size_t leak) const
{
    if (unitA < 0 || unitA >= kUnitCount || unitB < 0 || unitB >= kUnitCount || leak >= scenario_.leaks.size()) {
        return std::nullopt;
    }
    const auto& pa = scenario_.units[unitA].position_m;
    const auto& pb = scenario_.units[unitB].position_m;
    if (!pa || !pb) {
        return std::nullopt;
    }
    double x = scenario_.leaks[leak].position_m;
    return TravelTime(x, *pb) - TravelTime(x, *pa);
}

// Inverse of ArrivalDifference, found by bisection because the velocity can change from segment to
// segment. In the example there, 0.04 s leads back to 30 m.
std::optional<double> LeakPhysics::PositionFromArrivalDifference(int unitA, int unitB, double difference) const
{
    if (unitA < 0 || unitA >= kUnitCount || unitB < 0 || unitB >= kUnitCount) {
        return std::nullopt;
    }
    const auto& pa = scenario_.units[unitA].position_m;
    const auto& pb = scenario_.units[unitB].position_m;
    if (!pa || !pb || *pa == *pb) {
        return std::nullopt;
    }
    // T(x->b) - T(x->a) falls monotonically as x moves from a towards b.
    auto f = [&](double x) { return TravelTime(x, *pb) - TravelTime(x, *pa) - difference; };
    // lo is the end at A and hi the end at B, whichever has the larger coordinate; the halving
    // works in both directions.
    double lo = *pa;
    double hi = *pb;
    if (f(lo) < 0 || f(hi) > 0) {
        return std::nullopt;  // outside the span between the sensors
    }
    // 200 halvings go well beyond double precision, so no convergence test is needed.
    for (int i = 0; i < 200; ++i) {
        double mid = 0.5 * (lo + hi);
        (f(mid) > 0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Relative gain of the sensor for pressure in the pipe. The accelerometer grows with the square of
// frequency: 600 Hz gives 4 and 150 Hz gives 0.25.
double LeakPhysics::SensorResponse(SensorType type, double hz)
{
    switch (type) {
    case SensorType::Accelerometer: {
        // Wall acceleration ~ omega^2 x pressure for the fluid-borne wave.
        double r = hz / kSensorReferenceHz;
        return r * r;
    }
    case SensorType::Hydrophone:
        return 1.0;
    case SensorType::None:
        return 0.0;
    }
    return 0.0;
}

// Amplitude gain of the leak's spectrum before it is normalised to a level. A band is down by 3 dB
// per skirt at its edge, and a peak by 3 dB at half its width from the centre. With low_hz at 0
// the high-pass skirt is left out.
double LeakPhysics::LeakShapeResponse(const LeakSpec& leak, double hz)
{
    hz = std::abs(hz);
    switch (leak.shape) {
    case LeakShape::Flat:
        return 1.0;
    case LeakShape::Band: {
        // Second-order high- and low-pass skirts around the pass band.
        double lowSkirt = leak.low_hz > 0 ? 1.0 / std::sqrt(1.0 + std::pow(leak.low_hz / std::max(hz, 1e-9), 4)) : 1.0;
        double highSkirt = 1.0 / std::sqrt(1.0 + std::pow(hz / leak.high_hz, 4));
        return lowSkirt * highSkirt;
    }
    case LeakShape::Peak: {
        double d = (hz - leak.centre_hz) / (0.5 * leak.width_hz);
        return 1.0 / std::sqrt(1.0 + d * d);
    }
    }
    return 1.0;
}

// Chooses the filter length and fills paths_, skipping units that have no position or no sensor.
void LeakPhysics::build_paths()
{
    // The filter length must hold the largest delay spread of any leak between
    // the units plus the guards on both sides and one block.
    double spread = 0;
    for (const auto& leak : scenario_.leaks) {
        double lo = 1e30;
        double hi = -1e30;
        for (const auto& u : scenario_.units) {
            if (u.position_m && u.sensor != SensorType::None) {
                double t = TravelTime(leak.position_m, *u.position_m);
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
        }
        // False when no unit can hear the leak, as lo and hi then still hold their starting
        // values.
        if (hi >= lo) {
            spread = std::max(spread, hi - lo);
        }
    }
    std::size_t needed = static_cast<std::size_t>(std::ceil(spread * kSampleRate)) + 2 * kGuardSamples + kBlockSamples;
    fftSize_ = next_power_of_two(std::max<std::size_t>(needed, 4 * kBlockSamples));
    fft_ = std::make_unique<Fft>(fftSize_);

    const double binHz = kSampleRate / static_cast<double>(fftSize_);
    for (std::size_t l = 0; l < scenario_.leaks.size(); ++l) {
        const LeakSpec& leak = scenario_.leaks[l];
        // Normalise the shape so that the source noise has the leak's level.
        double meanSquare = 0;
        for (std::size_t k = 0; k < fftSize_; ++k) {
            // Bins above the middle stand for negative frequencies and fold back: with 8 bins, bin
            // 6 has the frequency of bin 2.
            double f = (k <= fftSize_ / 2 ? k : fftSize_ - k) * binHz;
            double s = LeakShapeResponse(leak, f);
            meanSquare += s * s;
        }
        meanSquare /= static_cast<double>(fftSize_);
        // White noise of variance 1 leaves the shape filter with a variance equal to the mean
        // squared gain, so dividing by its root brings the source to the leak's level. The floor
        // avoids dividing by zero.
        double gain = db_to_amplitude(leak.level_db) / std::sqrt(std::max(meanSquare, 1e-30));
        // A recording is the source as it is, already at its level.
        const bool recorded = leak.recording.has_value();
        if (recorded) {
            gain = 1.0;
        }

        double earliest = 1e30;
        for (const auto& u : scenario_.units) {
            if (u.position_m && u.sensor != SensorType::None) {
                earliest = std::min(earliest, TravelTime(leak.position_m, *u.position_m));
            }
        }
        for (int unit = 0; unit < kUnitCount; ++unit) {
            const UnitSpec& u = scenario_.units[unit];
            if (!u.position_m || u.sensor == SensorType::None) {
                continue;
            }
            Path path;
            path.leak = l;
            path.unit = unit;
            path.response.assign(fftSize_, {0.0, 0.0});
            // Delays are taken relative to the nearest sensor, since the common part would only
            // lengthen the filter. The guard is added so that the part of the impulse response
            // that precedes its centre still falls at a positive delay.
            double delay = TravelTime(leak.position_m, *u.position_m) - earliest + kGuardSamples / kSampleRate;
            double beta = PathBeta(leak.position_m, *u.position_m);
            // Bin 0 and the middle bin stay zero, so the paths pass no constant offset.
            for (std::size_t k = 1; k < fftSize_ / 2; ++k) {
                double f = k * binHz;
                double shape = recorded ? 1.0 : LeakShapeResponse(leak, f);
                double mag = gain * shape * SensorResponse(u.sensor, f) * std::exp(-beta * f);
                std::complex<double> h = std::polar(mag, -kTwoPi * f * delay);
                path.response[k] = h;
                // The mirrored conjugate makes the filtered signal real, which is why NextBlocks
                // can drop the imaginary part.
                path.response[fftSize_ - k] = std::conj(h);
            }
            paths_.push_back(std::move(path));
        }
    }
}

// Uses the absolute sample index, so the tones run on without a jump from one block to the next.
void LeakPhysics::add_hum(int unit, std::uint64_t firstSample, TimeBlock& out) const
{
    const HumSpec& hum = scenario_.noise.hum;
    double rms = db_to_amplitude(hum.level_db);
    // Below -180 dB the hum is treated as switched off.
    if (rms < 1e-9) {
        return;
    }
    // Harmonic h at amplitude A/h; A so that the tones together have the level.
    const auto& phases = humPhases_[unit];
    double sumInvSquares = 0;
    for (std::size_t h = 1; h <= phases.size(); ++h) {
        sumInvSquares += 1.0 / static_cast<double>(h * h);
    }
    // Tone h contributes (a/h)^2 / 2 to the mean square. For two tones at rms 1 the sum is 1.25
    // and a is 1.265, so they contribute 0.8 and 0.2, together 1.
    double a = rms * std::sqrt(2.0 / sumInvSquares);
    for (std::size_t h = 1; h <= phases.size(); ++h) {
        double f = hum.fundamental_hz * static_cast<double>(h);
        // A tone at or above half the sample rate would fold back to a wrong lower frequency.
        if (f >= kSampleRate / 2) {
            break;
        }
        double amp = a / static_cast<double>(h);
        // Phase from the sample index modulo the period keeps precision over long runs.
        for (std::size_t n = 0; n < out.size(); ++n) {
            double cycles = std::fmod(static_cast<double>(firstSample + n) * f / kSampleRate, 1.0);
            out[n] += (amp * std::sin(kTwoPi * cycles + phases[h - 1]));
        }
    }
}

// Adds bursts of low-passed noise. The burst limits and filter state live in traffic_, so a burst
// can run across block boundaries. Sample positions come from blocks_, which must not yet have
// advanced.
void LeakPhysics::add_traffic(int unit, TimeBlock& out)
{
    const TrafficSpec& spec = scenario_.noise.traffic;
    if (spec.rate_per_min <= 0) {
        return;
    }
    Traffic& t = traffic_[unit];
    const std::uint64_t first = blocks_ * kBlockSamples;
    const double a = std::exp(-kTwoPi * kTrafficCornerHz / kSampleRate);
    // The low-pass below lowers the variance to (1 - a) / (1 + a); this factor restores it to 1 so
    // that level_db holds at the peak of the burst.
    const double norm = std::sqrt((1 + a) / (1 - a));
    const double level = db_to_amplitude(spec.level_db);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::exponential_distribution<double> gap(spec.rate_per_min / 60.0);
    for (std::size_t n = 0; n < out.size(); ++n) {
        std::uint64_t i = first + n;
        if (i >= t.nextStart && t.end <= i) {
            t.start = i;
            t.end = i + static_cast<std::uint64_t>(spec.duration_s * kSampleRate);
            // The gap counts from the end of the burst, so bursts of one unit do not overlap.
            t.nextStart = t.end + static_cast<std::uint64_t>(gap(rng_) * kSampleRate);
        }
        // A duration that rounds to zero samples makes end equal start, so this fails and the
        // division below is not reached.
        if (i >= t.start && i < t.end) {
            t.state = a * t.state + (1 - a) * gauss(rng_);
            double phase = static_cast<double>(i - t.start) / static_cast<double>(t.end - t.start);
            // Rises from 0 to 1 at mid-burst and falls back to 0, which avoids clicks at both
            // ends.
            double envelope = 0.5 - 0.5 * std::cos(kTwoPi * phase);
            out[n] += (level * norm * t.state * envelope);
        }
    }
}

// Produces the next block for the units and moves the sources on, so consecutive calls give one
// continuous signal. The additions come first and the logger replacement last.
std::array<TimeBlock, kUnitCount> LeakPhysics::NextBlocks()
{
    std::array<TimeBlock, kUnitCount> out;
    for (auto& b : out) {
        b.fill(0.0);
    }
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<std::complex<double>> spectrum(fftSize_);
    std::vector<std::complex<double>> filtered(fftSize_);
    // Transform does not scale, so going forward and back multiplies by the length; this undoes
    // it.
    const double scale = 1.0 / static_cast<double>(fftSize_);

    // Overlap-save: each leak's source advances by one block; each path filters
    // the whole history and keeps the newest block of the result.
    for (std::size_t l = 0; l < sourceHistory_.size(); ++l) {
        auto& h = sourceHistory_[l];
        // Drops the oldest block and makes room for a new one at the end.
        std::copy(h.begin() + kBlockSamples, h.end(), h.begin());
        auto& player = sourcePlayers_[l];
        for (std::size_t n = fftSize_ - kBlockSamples; n < fftSize_; ++n) {
            h[n] = player ? player->Next() : gauss(rng_);
        }
        for (std::size_t n = 0; n < fftSize_; ++n) {
            spectrum[n] = {h[n], 0.0};
        }
        fft_->Transform(spectrum, -1);
        for (const Path& p : paths_) {
            if (p.leak != l) {
                continue;
            }
            for (std::size_t k = 0; k < fftSize_; ++k) {
                filtered[k] = spectrum[k] * p.response[k];
            }
            fft_->Transform(filtered, +1);
            TimeBlock& o = out[p.unit];
            for (std::size_t n = 0; n < kBlockSamples; ++n) {
                // Multiplying spectra filters circularly, so the oldest output samples are mixed
                // with wrapped-around ones; the newest block is clear of them because the filter
                // length was chosen to hold delay, guards and block.
                o[n] += (filtered[fftSize_ - kBlockSamples + n].real() * scale);
            }
        }
    }

    const double noise = db_to_amplitude(scenario_.noise.sensor_noise_db);
    for (int u = 0; u < kUnitCount; ++u) {
        for (double& v : out[u]) {
            // Drawn separately per unit, so this noise does not correlate between sensors, unlike
            // the leak sound.
            v += (noise * gauss(rng_));
        }
        add_hum(u, blocks_ * kBlockSamples, out[u]);
        add_traffic(u, out[u]);
        if (backgrounds_[u]) {
            for (double& v : out[u]) {
                v += backgrounds_[u]->Next();
            }
        }
        // Field data already holds everything the sensor heard.
        if (loggerChannels_[u]) {
            for (double& v : out[u]) {
                v = loggerChannels_[u]->Next();
            }
        }
    }
    // Must follow the loop: add_hum and add_traffic take their sample position from this count.
    ++blocks_;
    return out;
}

}  // namespace vex2::sim
