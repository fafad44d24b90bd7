#include "correlation/spectrum_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace vex2 {

namespace {

// Reading big-endian 16-bit words MSB first is the same as reading the bytes
// MSB first; a missing low byte of the last word reads as 0 like any byte past the end.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // n = 0..16
    std::uint32_t Read(int n) {
        if (n == 0) {
            return 0;
        }
        if (bits_ < n) {
            Refill();
        }
        const auto v = static_cast<std::uint32_t>(acc_ >> (64 - n));
        acc_ <<= n;
        bits_ -= n;
        return v;
    }

    // The zero bits before the next 1, at most `limit` (<= 56); past the end of
    // the bytes the stream reads as zeros. Nothing is consumed.
    int LeadingZeros(int limit) {
        if (bits_ < limit) {
            Refill();
        }
        return std::min(std::countl_zero(acc_), limit);
    }

    // n <= 56, after LeadingZeros(n) or Read.
    void Skip(int n) {
        if (bits_ < n) {
            Refill();
        }
        acc_ <<= n;
        bits_ -= n;
    }

private:
    void Refill() {
        if (next_ + 8 <= bytes_.size()) {
            // The bytes that fit whole, read as one big-endian word.
            const int take = (64 - bits_) >> 3;
            std::uint64_t word;
            std::memcpy(&word, bytes_.data() + next_, sizeof(word));
            if constexpr (std::endian::native == std::endian::little) {
                word = __builtin_bswap64(word);
            }
            word &= ~std::uint64_t{0} << (64 - 8 * take);
            acc_ |= word >> bits_;
            next_ += static_cast<std::size_t>(take);
            bits_ += 8 * take;
            return;
        }
        while (bits_ <= 56) {
            const std::uint64_t byte = next_ < bytes_.size() ? bytes_[next_] : 0;
            ++next_;
            acc_ |= byte << (56 - bits_);
            bits_ += 8;
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t next_ = 0;
    std::uint64_t acc_ = 0;
    int bits_ = 0;
};

class BitWriter {
public:
    explicit BitWriter(std::span<std::uint8_t> out) : out_(out) {}

    void Write(std::uint32_t value, int n) {
        for (int b = n - 1; b >= 0; --b) {
            if ((value >> b) & 1u) {
                const std::size_t byte = bits_ >> 3;
                if (byte < out_.size()) {
                    out_[byte] |= static_cast<std::uint8_t>(0x80u >> (bits_ & 7));
                }
            }
            ++bits_;
        }
    }

    std::size_t Bits() const { return bits_; }

private:
    std::span<std::uint8_t> out_;
    std::size_t bits_ = 0;
};

constexpr int kMaxEscapeBits = 16;

// Run escape read after z zero symbols: z - 4 bits v give
// L = 2^(z-4) - (z-4) + v - 1, so L lies in [First(z), First(z) + 2^(z-4) - 1].
std::uint32_t RunFirst(int z) {
    const int k = z - 4;
    return (1u << k) - static_cast<std::uint32_t>(k) - 1u;
}

// How to cover a stretch of r still-zero positions so that the symbol after it
// can be a value (z at most 4): zeros, then an escape after `zeros` zeros of
// `run` positions, then the plan of the rest. zeros == 0 means r zero symbols.
struct StretchPlan {
    std::uint16_t zeros = 0;
    std::uint16_t run = 0;
    std::uint32_t cost = 0;  // bits
};

constexpr std::uint32_t kImpossible = std::numeric_limits<std::uint32_t>::max();

const std::vector<StretchPlan>& StretchPlans() {
    static const std::vector<StretchPlan> plans = [] {
        std::vector<StretchPlan> p(SPECTRUM_VALUES + 1);
        for (int r = 0; r <= SPECTRUM_VALUES; ++r) {
            if (r <= 4) {
                p[r] = {0, 0, static_cast<std::uint32_t>(r)};
                continue;
            }
            // r == 5 stays impossible: the sixth symbol after five zeros is an escape.
            StretchPlan best{0, 0, kImpossible};
            for (int z = 5; z <= 4 + kMaxEscapeBits && z < r; ++z) {
                const std::uint32_t first = RunFirst(z);
                const std::uint32_t last = first + (1u << (z - 4)) - 1u;
                const auto room = static_cast<std::uint32_t>(r - z);
                if (room < first || room == 0) {
                    continue;
                }
                const std::uint32_t longest = std::min(last, room);
                for (std::uint32_t run = longest; run + 2 > longest && run >= std::max(first, 1u); --run) {
                    const std::uint32_t rest = p[r - z - static_cast<int>(run)].cost;
                    if (rest == kImpossible) {
                        continue;
                    }
                    const std::uint32_t cost = static_cast<std::uint32_t>(2 * z - 3) + rest;
                    if (cost < best.cost) {
                        best = {static_cast<std::uint16_t>(z), static_cast<std::uint16_t>(run), cost};
                    }
                }
            }
            p[r] = best;
        }
        return p;
    }();
    return plans;
}

void WriteStretch(BitWriter& w, int r) {
    const auto& plans = StretchPlans();
    while (r > 0) {
        const StretchPlan& p = plans[r];
        if (p.zeros == 0) {
            w.Write(0, r);
            return;
        }
        w.Write(0, p.zeros);
        w.Write(1, 1);
        const int k = p.zeros - 4;
        w.Write(p.run - RunFirst(p.zeros), k);
        r -= p.zeros + p.run;
    }
}

int BitLength(std::uint32_t v) { return v == 0 ? 0 : 32 - std::countl_zero(v); }

}  // namespace

int SpectrumDecodeResult::Bins() const {
    if (!ok() || count < 2) {
        return 0;
    }
    return std::min((count - 1) / 2, SPECTRUM_VALUES / 2 - 1);
}

SpectrumDecodeResult SpectrumCodec::Decode(std::span<const std::uint8_t> samples, SpectrumValues& values) {
    SpectrumDecodeResult result;
    values.fill(0);
    BitReader in(samples);
    SpectrumHeader& h = result.header;
    h.A = static_cast<std::uint8_t>(in.Read(4));
    h.B = static_cast<std::uint8_t>(in.Read(4));
    h.C = static_cast<std::uint8_t>(in.Read(4));
    h.S = static_cast<std::uint8_t>(in.Read(4));
    h.N = static_cast<std::uint16_t>(in.Read(16));
    h.Ignored = static_cast<std::uint16_t>(in.Read(16));
    result.count = static_cast<std::int16_t>(h.N);
    if (result.count > SPECTRUM_VALUES) {
        result.status = SpectrumDecodeStatus::CountTooLarge;
        return result;
    }

    auto fail = [&](SpectrumDecodeStatus s) {
        result.status = s;
        return result;
    };
    // The positions still zero at the start of a plane, in order: a plane's
    // symbols walk over them only, so the walk is an index step instead of a
    // scan past the values already set. Zero symbols come in runs and are
    // taken a run at a time (one bit test per run, not per symbol).
    // The list is kept from plane to plane: the entries a plane made non-zero
    // are marked and squeezed out after it, without a branch per entry (a
    // value can still decode as 0 and then stays listed).
    constexpr std::uint16_t kGone = 0xFFFF;
    std::array<std::uint16_t, SPECTRUM_VALUES> zeroAt;
    for (int i = 0; i < SPECTRUM_VALUES; ++i) {
        zeroAt[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
    }
    int zeros = SPECTRUM_VALUES;
    auto squeeze = [&](int from) {
        int write = from;
        for (int r = from; r < zeros; ++r) {
            const std::uint16_t position = zeroAt[static_cast<std::size_t>(r)];
            zeroAt[static_cast<std::size_t>(write)] = position;
            write += position != kGone ? 1 : 0;
        }
        zeros = write;
    };
    for (int plane = 0; plane < h.C; ++plane) {
        const int f = h.B - plane;
        if (f < 0) {
            return fail(SpectrumDecodeStatus::PlaneBelowZero);
        }
        int firstGone = zeros;
        int at = 0;  // index into zeroAt of the position the next symbol is for
        int z = 0;
        int remaining = static_cast<int>(in.Read(h.A));
        while (remaining > 0) {
            if (at >= zeros) {
                return fail(SpectrumDecodeStatus::PositionOverrun);
            }
            const int limit = std::min({remaining, zeros - at, 56});
            const int run = in.LeadingZeros(limit);
            if (run == limit) {
                in.Skip(run);
                remaining -= run;
                at += run;
                z += run;
                continue;
            }
            // Zeros and the 1 that ends them in one step: whether a symbol is
            // 0 or 1 is a coin toss the branch predictor cannot learn.
            in.Skip(run + 1);
            remaining -= run + 1;
            at += run;
            z += run;
            if (z <= 4) {
                const std::uint32_t t = in.Read(f) | (1u << f);
                const std::uint32_t magnitude = ((t >> 1) << h.S) & 0xFFFFu;
                const std::uint32_t v = (t & 1u) ? (0x10000u - magnitude) & 0xFFFFu : magnitude;
                values[zeroAt[static_cast<std::size_t>(at)]] = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
                if (v != 0) {
                    zeroAt[static_cast<std::size_t>(at)] = kGone;
                    firstGone = std::min(firstGone, at);
                }
                ++at;
                z = 0;
                continue;
            }
            const int k = z - 4;
            if (k > kMaxEscapeBits) {
                return fail(SpectrumDecodeStatus::EscapeTooWide);
            }
            const std::uint32_t v = in.Read(k);
            const auto escapeRun = static_cast<std::uint16_t>((1u << k) - static_cast<std::uint32_t>(k) + v - 1u);
            if (escapeRun == 0) {
                return fail(SpectrumDecodeStatus::ZeroRun);
            }
            remaining = remaining - escapeRun + 1;
            if (remaining < 0) {
                return fail(SpectrumDecodeStatus::RunTooLong);
            }
            if (remaining == 0) {
                break;
            }
            at += escapeRun;
            if (at >= zeros) {
                return fail(SpectrumDecodeStatus::PositionOverrun);
            }
            z = 0;
        }
        squeeze(firstGone);
    }
    values[0] = 0;
    values[1] = 0;
    return result;
}

SpectrumCodec::EncodeResult SpectrumCodec::Encode(std::span<const std::int16_t, SPECTRUM_VALUES> values,
                                                  std::span<std::uint8_t> out, const EncodeOptions& options) {
    EncodeResult result;
    const int shift = std::min<int>(options.shift, 15);
    const int lowest = std::clamp<int>(options.lowestPlane, 1, 15);
    // The largest magnitude whose shifted value still fits a signed 16-bit number.
    const std::uint32_t cap = 0x7FFFu >> shift;

    std::array<std::uint16_t, SPECTRUM_VALUES> magnitude{};
    std::array<bool, SPECTRUM_VALUES> negative{};
    std::uint32_t largest = 0;
    for (int i = 2; i < SPECTRUM_VALUES; ++i) {
        const std::int32_t x = values[i];
        const std::uint32_t a = static_cast<std::uint32_t>(x < 0 ? -x : x);
        std::uint32_t m = shift == 0 ? a : (a + (1u << (shift - 1))) >> shift;
        m = std::min(m, cap);
        if (BitLength(m) < lowest) {
            m = 0;
        }
        magnitude[i] = static_cast<std::uint16_t>(m);
        negative[i] = x < 0;
        largest = std::max(largest, m);
    }
    const int top = BitLength(largest);
    const int planes = top == 0 ? 0 : top - lowest + 1;

    // First pass: which value each plane codes, the plane's count, and the
    // values lowered because they follow exactly five zeros.
    std::array<std::uint16_t, 16> counts{};
    std::array<bool, SPECTRUM_VALUES> placed{};
    for (int f = top; f > top - planes; --f) {
        const std::uint32_t floorOfPlane = 1u << (f - 1);
        int zeros = 0;
        int position = 0;
        std::array<int, 5> stretch{};  // the last five zero positions
        for (int i = 0; i < SPECTRUM_VALUES; ++i) {
            if (placed[i]) {
                continue;
            }
            ++position;
            if (BitLength(magnitude[i]) != f) {
                stretch[zeros % 5] = i;
                ++zeros;
                continue;
            }
            if (zeros == 5) {
                // Either lower this value into the plane below, or raise the
                // largest of the five zero positions into this plane, splitting
                // the stretch; whichever changes a magnitude less.
                const std::uint32_t lowered = f - 1 >= lowest ? floorOfPlane - 1u : 0u;
                int raise = stretch[0];
                for (int p : stretch) {
                    if (magnitude[p] > magnitude[raise]) raise = p;
                }
                ++result.adjusted;
                if (floorOfPlane - magnitude[raise] < magnitude[i] - lowered) {
                    magnitude[raise] = static_cast<std::uint16_t>(floorOfPlane);
                    placed[raise] = true;
                } else {
                    magnitude[i] = static_cast<std::uint16_t>(lowered);
                    stretch[zeros % 5] = i;
                    ++zeros;
                    continue;
                }
            }
            placed[i] = true;
            zeros = 0;
            counts[f] = static_cast<std::uint16_t>(position);
        }
    }
    std::uint16_t widest = 0;
    for (auto c : counts) {
        widest = std::max(widest, c);
    }

    SpectrumHeader& h = result.header;
    h.A = static_cast<std::uint8_t>(BitLength(widest));
    h.B = static_cast<std::uint8_t>(top);
    h.C = static_cast<std::uint8_t>(planes);
    h.S = static_cast<std::uint8_t>(shift);
    h.N = options.count;
    h.Ignored = options.ignoredWord;

    std::fill(out.begin(), out.end(), std::uint8_t{0});
    BitWriter w(out);
    w.Write(h.A, 4);
    w.Write(h.B, 4);
    w.Write(h.C, 4);
    w.Write(h.S, 4);
    w.Write(h.N, 16);
    w.Write(h.Ignored, 16);

    std::array<bool, SPECTRUM_VALUES> done{};
    for (int f = top; f > top - planes; --f) {
        w.Write(counts[f], h.A);
        int stretch = 0;
        int position = 0;
        for (int i = 0; i < SPECTRUM_VALUES && position < counts[f]; ++i) {
            if (done[i]) {
                continue;
            }
            ++position;
            if (BitLength(magnitude[i]) != f) {
                ++stretch;
                continue;
            }
            WriteStretch(w, stretch);
            stretch = 0;
            const std::uint32_t t = (static_cast<std::uint32_t>(magnitude[i]) << 1) | (negative[i] ? 1u : 0u);
            w.Write(1, 1);
            w.Write(t & ((1u << f) - 1u), f);
            done[i] = true;
        }
    }

    for (int i = 0; i < SPECTRUM_VALUES; ++i) {
        const std::int32_t v = static_cast<std::int32_t>(magnitude[i]) << shift;
        result.coded[i] = static_cast<std::int16_t>(negative[i] ? -v : v);
    }
    result.bits = w.Bits();
    result.bytes = (result.bits + 7) / 8;
    result.fits = result.bytes <= out.size();
    return result;
}

const char* ToString(SpectrumDecodeStatus status) {
    switch (status) {
        case SpectrumDecodeStatus::Ok: return "ok";
        case SpectrumDecodeStatus::CountTooLarge: return "value count above 2048";
        case SpectrumDecodeStatus::PositionOverrun: return "position beyond 2048";
        case SpectrumDecodeStatus::ZeroRun: return "run of length 0";
        case SpectrumDecodeStatus::RunTooLong: return "run longer than the plane's count";
        case SpectrumDecodeStatus::EscapeTooWide: return "run escape wider than 16 bits";
        case SpectrumDecodeStatus::PlaneBelowZero: return "plane below 0";
    }
    return "unknown";
}

}  // namespace vex2
