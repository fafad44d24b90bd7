/*
 * Loads a sound file as one float vector per channel at a requested rate, writes such vectors as
 * 16-bit WAV, and measures or generates runs of samples. ReadRecording works chunk by chunk:
 * libsndfile delivers interleaved frames, their total length and values are checked, libsamplerate
 * converts them, and the result is split by channel. The header is judged before buffers are sized
 * from it. Local smart pointers own the library handles, so an early return releases them.
 */
#include "recording.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <system_error>

#include <samplerate.h>
#include <sndfile.h>

namespace vex2::sim {

namespace {

constexpr sf_count_t kChunkFrames = 16384;

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct ResamplerDeleter {
    void operator()(SRC_STATE* s) const { src_delete(s); }
};

std::string quoted(const std::filesystem::path& file)
{
    return "\"" + file.string() + "\"";
}

// Second-order section (RBJ cookbook), direct form I.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // Coefficients are divided by a0 here so that the filter step needs no division. At hz =
    // rateHz / 4 the low-pass has c = 0 and a0 = 1.7071, giving b0 = b2 = 0.2929, b1 = 0.5858, a1
    // = 0 and a2 = 0.1716: a gain of 1 for a constant input.
    static Biquad Make(bool highPass, double hz, double rateHz)
    {
        const double w = 2.0 * std::numbers::pi * hz / rateHz;
        const double alpha = std::sin(w) / std::numbers::sqrt2;  // Q = 1/sqrt(2): sin(w) / (2Q)
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        Biquad q;
        if (highPass) {
            q.b0 = (1.0 + c) / 2.0 / a0;
            q.b1 = -(1.0 + c) / a0;
        } else {
            q.b0 = (1.0 - c) / 2.0 / a0;
            q.b1 = (1.0 - c) / a0;
        }
        q.b2 = q.b0;
        q.a1 = -2.0 * c / a0;
        q.a2 = (1.0 - alpha) / a0;
        return q;
    }
    // The last two inputs and outputs are kept between calls, so one object serves one signal, fed
    // in order; cascaded stages each need their own.
    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace

std::optional<Recording> ReadRecording(const std::filesystem::path& file, double rateHz, std::string& error)
{
    auto fail = [&](const std::string& why) -> std::optional<Recording> {
        error = "cannot read " + quoted(file) + ": " + why;
        return std::nullopt;
    };
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status))
        return fail("no such file");
    // A FIFO or a device would block or never end.
    if (!std::filesystem::is_regular_file(status))
        return fail("not a regular file");

    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> in(sf_open(file.c_str(), SFM_READ, &info));
    if (!in)
        return fail(sf_strerror(nullptr));
    if (info.channels < 1 || info.channels > kMaxRecordingChannels)
        return fail(std::to_string(info.channels) + " channels (at most " + std::to_string(kMaxRecordingChannels) +
                    ")");
    // libsamplerate converts by at most a factor of 256 either way.
    if (info.samplerate < 20 || info.samplerate > 1000000)
        return fail("a sampling rate of " + std::to_string(info.samplerate) + " Hz (20 to 1000000 Hz are read)");
    if (info.frames <= 0)
        return fail("it holds no samples");
    // Up to four channels may last the full 3600 s; beyond that the shared budget decides, so 8
    // channels get 1800 s and 64 get 225 s.
    const double maxSeconds = std::min(kMaxRecordingSeconds, kMaxRecordingChannelSeconds / info.channels);
    const std::string tooLong = "longer than " + std::to_string(static_cast<int>(maxSeconds)) + " s (an hour " +
                                "at most, and at most four hours for all channels together)";
    if (static_cast<double>(info.frames) / info.samplerate > maxSeconds)
        return fail(tooLong);

    const int channels = info.channels;
    const double ratio = rateHz / info.samplerate;
    int srcError = 0;
    std::unique_ptr<SRC_STATE, ResamplerDeleter> resampler(src_new(SRC_SINC_MEDIUM_QUALITY, channels, &srcError));
    if (!resampler)
        return fail(std::string("the resampler cannot start: ") + src_strerror(srcError));

    Recording r;
    r.rateHz = rateHz;
    r.sourceRateHz = info.samplerate;
    r.channels.assign(static_cast<std::size_t>(channels), {});
    const std::size_t expected = static_cast<std::size_t>(std::ceil(info.frames * ratio)) + 16;
    for (auto& c : r.channels)
        c.reserve(expected);

    std::vector<float> input(static_cast<std::size_t>(kChunkFrames) * channels);
    // Counted in frames per channel: a ratio of 0.5 gives 8192 + 256. A chunk that yields more is
    // not lost, because the inner loop calls the resampler again.
    const long outCapacity = static_cast<long>(std::ceil(kChunkFrames * ratio)) + 256;
    std::vector<float> output(static_cast<std::size_t>(outCapacity) * channels);
    sf_count_t total = 0;
    bool end = false;
    while (!end) {
        const sf_count_t got = sf_readf_float(in.get(), input.data(), kChunkFrames);
        if (got < 0)
            return fail(sf_strerror(in.get()));
        total += got;
        // The header's count may be wrong; the bound holds for what is actually read.
        if (static_cast<double>(total) / info.samplerate > maxSeconds)
            return fail(tooLong);
        // A short read ends the file, and so does reaching the header's count: 32768 frames finish
        // with the second full chunk, without a further empty read.
        end = got < kChunkFrames || total >= info.frames;
        // The index runs over interleaved samples, so the message divides it by the channel count:
        // sample 5 of a stereo file's second chunk is frame 16384 + 2 = 16386.
        for (sf_count_t i = 0; i < got * channels; ++i) {
            if (!std::isfinite(input[static_cast<std::size_t>(i)]))
                return fail("it holds values that are not numbers (frame " + std::to_string(total - got + i / channels) +
                            ")");
        }
        SRC_DATA d{};
        d.data_in = input.data();
        d.input_frames = static_cast<long>(got);
        d.src_ratio = ratio;
        d.end_of_input = end ? 1 : 0;
        // One call may use only part of the chunk, so the pointer and count move on by what was
        // used and the rest is offered again. With several channels, the pointer moves by frames
        // times channels, the count by frames.
        for (;;) {
            d.data_out = output.data();
            d.output_frames = outCapacity;
            if (const int e = src_process(resampler.get(), &d))
                return fail(std::string("resampling failed: ") + src_strerror(e));
            for (long f = 0; f < d.output_frames_gen; ++f)
                for (int c = 0; c < channels; ++c)
                    r.channels[static_cast<std::size_t>(c)].push_back(output[static_cast<std::size_t>(f * channels + c)]);
            d.data_in += d.input_frames_used * channels;
            d.input_frames -= d.input_frames_used;
            // At the end the resampler is drained until it gives nothing more.
            if (d.input_frames == 0 && (!end || d.output_frames_gen == 0))
                break;
        }
    }
    // The header can promise frames that the file does not hold, so the converted result is
    // checked as well.
    if (r.Frames() == 0)
        return fail("it holds no samples");
    return r;
}

bool WriteWav(const std::filesystem::path& file, int rateHz, const std::vector<std::vector<float>>& channels,
              std::string& error)
{
    if (channels.empty() || channels.front().empty()) {
        error = "nothing to write";
        return false;
    }
    SF_INFO info{};
    info.samplerate = rateHz;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, SndfileCloser> out(sf_open(file.c_str(), SFM_WRITE, &info));
    if (!out) {
        error = "cannot write " + quoted(file) + ": " + sf_strerror(nullptr);
        return false;
    }
    // The first channel sets the length: shorter ones are padded with silence, longer ones cut.
    // With two channels, frame 3 of channel 1 lands at index 3 * 2 + 1 = 7.
    const std::size_t frames = channels.front().size();
    std::vector<float> interleaved(frames * channels.size());
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels.size(); ++c)
            interleaved[f * channels.size() + c] = f < channels[c].size() ? channels[c][f] : 0.0f;
    if (sf_writef_float(out.get(), interleaved.data(), static_cast<sf_count_t>(frames)) !=
        static_cast<sf_count_t>(frames)) {
        error = "cannot write " + quoted(file) + ": " + sf_strerror(out.get());
        return false;
    }
    return true;
}

bool IsSilent(std::span<const float> samples)
{
    // An empty span counts as silent, since none_of is true for it.
    return std::none_of(samples.begin(), samples.end(), [](float v) { return std::fabs(v) >= kSilenceFloor; });
}

double Rms(std::span<const float> samples)
{
    if (samples.empty())
        return 0.0;
    double sum = 0.0;
    for (float v : samples)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<float> LeakLikeNoise(double rateHz, double seconds, double lowHz, double highHz, std::uint32_t seed)
{
    const auto n = static_cast<std::size_t>(std::max(0.0, seconds * rateHz));
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    // Copying the stage before it has run gives the second one the same coefficients and a zero
    // history; two in a row double the slope.
    Biquad hp1 = Biquad::Make(true, lowHz, rateHz), hp2 = hp1;
    Biquad lp1 = Biquad::Make(false, highHz, rateHz), lp2 = lp1;
    // Drawn before the noise from the same generator, so moving this line would change the sound
    // that a seed gives.
    const double swellPhase = phase(rng);
    std::vector<double> v(n);
    double peak = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rateHz;
        // The factor moves between 0.7 and 1.3 once every 2.5 s, about 5.4 dB from lowest to
        // highest.
        const double swell = 1.0 + 0.3 * std::sin(2.0 * std::numbers::pi * 0.4 * t + swellPhase);
        v[i] = swell * lp2(lp1(hp2(hp1(gauss(rng)))));
        peak = std::max(peak, std::fabs(v[i]));
    }
    std::vector<float> out(n);
    // With no samples, or nothing but zeros, the peak is 0 and the division is skipped.
    const double scale = peak > 0 ? 0.5 / peak : 0.0;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(v[i] * scale);
    return out;
}

}  // namespace vex2::sim
