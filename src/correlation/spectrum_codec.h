// The coded spectrum inside a data block: every unit (and basesim) sends the
// lowest 1024 bins of its block as 2048 signed 16-bit values (real, imaginary
// of bin k at 2k, 2k + 1), bit-packed by magnitude planes.
//
// Stream: big-endian 16-bit words read as one bit stream, MSB first; bits past
// the end read as 0.
//   header  A:4 (width of a plane's count)  B:4 (top plane)  C:4 (number of planes)
//           S:4 (left shift of every magnitude)  N:16 (value count)  16 ignored bits
//   planes  f = B, B-1, ..., B-C+1, each: R = A bits, then symbols over the
//           positions still zero: 0 = stays zero; 1 = value (f bits follow;
//           t = v | 1 << f, magnitude (t >> 1) << S, bit 0 of t = sign); after
//           five or more zeros (z >= 5) a 1 is a run escape of z - 4 bits v,
//           covering L = 2^(z-4) - (z-4) + v - 1 positions.
// Plane f therefore carries the values whose magnitude lies in [2^(f-1), 2^f).
//
// Pure functions; callable from any thread. The decoder never reads past the
// span it is given and never writes past its 2048 values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vex2 {

inline constexpr int SPECTRUM_VALUES = 2048;
// The samples field of a data block.
inline constexpr std::size_t SPECTRUM_CODED_BYTES = 2800;

using SpectrumValues = std::array<std::int16_t, SPECTRUM_VALUES>;

struct SpectrumHeader {
    std::uint8_t A = 0;   // bits of each plane's count
    std::uint8_t B = 0;   // top plane
    std::uint8_t C = 0;   // number of planes
    std::uint8_t S = 0;   // shift of every magnitude
    std::uint16_t N = 0;  // number of decoded values
    std::uint16_t Ignored = 0;
};

// Why a stream does not decode.
enum class SpectrumDecodeStatus {
    Ok,
    CountTooLarge,      // N above 2048 taken as a signed 16-bit number
    PositionOverrun,    // a plane wanted a position at or beyond 2048
    ZeroRun,            // run escape of length 0
    RunTooLong,         // run escape longer than the plane's remaining count
    EscapeTooWide,      // run escape of more than 16 bits (z above 20)
    PlaneBelowZero,     // C above B + 1: a plane number below 0
};

struct SpectrumDecodeResult {
    SpectrumDecodeStatus status = SpectrumDecodeStatus::Ok;
    SpectrumHeader header;
    // N as the units mean it (signed 16-bit); valid only when status is Ok.
    int count = 0;

    bool ok() const { return status == SpectrumDecodeStatus::Ok; }
    // Complex bins of the block: (N - 1) / 2, 0 on failure or N < 2, at most 1023.
    int Bins() const;
};

class SpectrumCodec {
public:
    // Decodes `samples` (the block_size bytes of a data block) into `values`.
    // On failure `values` holds whatever was decoded so far; callers must not use it.
    static SpectrumDecodeResult Decode(std::span<const std::uint8_t> samples, SpectrumValues& values);

    struct EncodeOptions {
        std::uint16_t count = SPECTRUM_VALUES;  // N written to the header
        std::uint8_t shift = 0;                 // S: magnitudes are rounded to multiples of 2^S
        std::uint8_t lowestPlane = 1;           // planes below it are dropped (small values become 0)
        std::uint16_t ignoredWord = 0;
    };

    struct EncodeResult {
        bool fits = false;             // false: the stream needs more bytes than `out` holds
        std::size_t bytes = 0;         // bytes of the stream (the last may be a lone high byte)
        std::size_t bits = 0;          // bits the stream needs, whether or not it fitted
        SpectrumHeader header;
        SpectrumValues coded{};        // the values a decoder reads back
        int adjusted = 0;              // values changed to dodge the unrepresentable pattern
    };

    // Writes a stream that Decode reads back as `result.coded`. Bin 0 is coded as
    // zero (the decoder clears it anyway). A value that would follow exactly five
    // still-zero positions of its plane cannot be coded (a 1 there is a run
    // escape): either it is lowered to the largest magnitude of the plane below
    // (2^(f-1) - 1), or the largest of those five is raised to the smallest of
    // its plane (2^(f-1)), whichever is the smaller change.
    // On `fits == false`, `out` holds a partial stream and must not be sent; the
    // caller quantises more coarsely (a larger shift, a smaller gain) and retries.
    static EncodeResult Encode(std::span<const std::int16_t, SPECTRUM_VALUES> values,
                               std::span<std::uint8_t> out, const EncodeOptions& options);
    static EncodeResult Encode(std::span<const std::int16_t, SPECTRUM_VALUES> values,
                               std::span<std::uint8_t> out) {
        return Encode(values, out, EncodeOptions{});
    }
};

const char* ToString(SpectrumDecodeStatus status);

}  // namespace vex2
