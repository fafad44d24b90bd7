/*
 * Checks the spectrum codec from both ends: hand-written bit streams must decode to known values
 * or to a given failure status, and encoded spectra must decode to exactly the values the encoder
 * reports in `coded`. That report, not the input, is the reference, because quantisation and an
 * uncodable zero pattern can change values on the way. Bits, Field and Header spell streams as
 * readable text, while MakeValues supplies seeded input spectra. PlainDecode, a second decoder
 * working one bit at a time, follows the same format and is compared with SpectrumCodec::Decode on
 * valid, altered and random bytes.
 */
#include "correlation/spectrum_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace vex2 {
namespace {

// Bytes from a readable bit string ("0010 1"), MSB first; spaces are ignored.
std::vector<std::uint8_t> Bits(const std::string& text) {
    // n counts accepted bits, not characters, so separators never shift the packing. "0010 1"
    // becomes the single byte 0x28; the unused low bits of the last byte stay 0.
    std::vector<std::uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') {
            continue;
        }
        if (n % 8 == 0) {
            out.push_back(0);
        }
        if (c == '1') {
            out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        }
        ++n;
    }
    return out;
}

// Writes the low `width` bits of value, highest first; anything above them is dropped without
// notice. The trailing space only separates fields for the reader, since Bits skips it.
std::string Field(unsigned value, int width) {
    std::string s;
    for (int b = width - 1; b >= 0; --b) {
        s += ((value >> b) & 1u) ? '1' : '0';
    }
    return s + ' ';
}

// Builds the 48-bit header in stream order, with zeros in the last 16 bits, which decoding
// ignores. Header(2, 1, 1, 0, 6) gives 21 10 00 06 00 00, the first six bytes of the golden stream
// below.
std::string Header(unsigned a, unsigned b, unsigned c, unsigned s, unsigned n) {
    return Field(a, 4) + Field(b, 4) + Field(c, 4) + Field(s, 4) + Field(n, 16) + Field(0, 16);
}

TEST(SpectrumCodecTest, WorkedExampleDecodesAndEncodesByteForByte) {
    // After the six header bytes, 0xC8 is 11 0 0 1 0 00. The plane covers 3 positions (A = 2
    // bits), positions 0 and 1 are zero, and position 2 has its flag set. Its one value bit, 0,
    // gives t = 2, so the magnitude is 2 >> 1 = 1 and the sign is positive. The last two bits are
    // padding.
    const std::vector<std::uint8_t> golden{0x21, 0x10, 0x00, 0x06, 0x00, 0x00, 0xC8};
    SpectrumValues values;
    const auto r = SpectrumCodec::Decode(golden, values);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.header.A, 2);
    EXPECT_EQ(r.header.B, 1);
    EXPECT_EQ(r.header.C, 1);
    EXPECT_EQ(r.header.S, 0);
    EXPECT_EQ(r.count, 6);
    EXPECT_EQ(r.Bins(), 2);
    SpectrumValues expected{};
    expected[2] = 1;
    EXPECT_EQ(values, expected);

    std::array<std::uint8_t, SPECTRUM_CODED_BYTES> out{};
    SpectrumCodec::EncodeOptions options;
    // Sets N in the header, which has to be 6 to match the golden bytes. Without it the round-trip
    // test below sees N come back as SPECTRUM_VALUES.
    options.count = 6;
    const auto e = SpectrumCodec::Encode(expected, out, options);
    ASSERT_TRUE(e.fits);
    ASSERT_EQ(e.bytes, golden.size());  // odd: the last word has no low byte
    EXPECT_TRUE(std::equal(golden.begin(), golden.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 7, out.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(e.coded, expected);
}

// One hand-built stream and its outcome. For a failing status only the status and a zero bin count
// are checked, so `count` and `nonZero` matter in Ok cases alone.
struct DecodeCase {
    const char* why;
    std::string bits;
    SpectrumDecodeStatus status;
    int count;
    std::vector<std::pair<int, std::int16_t>> nonZero;  // expected values; all others 0
};

TEST(SpectrumCodecTest, DecodeCases) {
    const std::vector<DecodeCase> cases = {
        {"no planes: all zero, N returned unchanged", Header(3, 5, 0, 0, 100) + "1111 1111", SpectrumDecodeStatus::Ok,
         100, {}},
        {"a plane with count 0 changes nothing", Header(2, 3, 1, 0, 2048) + "00 1111", SpectrumDecodeStatus::Ok, 2048,
         {}},
        {"plane 3, value bits 101: t = 13, magnitude 6 << S, negative", Header(2, 3, 1, 2, 2048) + "11 0 0 1 101",
         SpectrumDecodeStatus::Ok, 2048, {{2, -24}}},
        {"positive value with shift: t = 12 gives +6 << 1", Header(2, 3, 1, 1, 2048) + "11 0 0 1 100",
         SpectrumDecodeStatus::Ok, 2048, {{2, 12}}},
        {"five zeros, escape bit 1: run of 1, then a value at position 6",
         Header(3, 1, 1, 0, 2048) + "111 00000 1 1 1 0", SpectrumDecodeStatus::Ok, 2048, {{6, 1}}},
        {"five zeros, escape bit 0: run of 0 fails", Header(3, 1, 1, 0, 2048) + "111 00000 1 0",
         SpectrumDecodeStatus::ZeroRun, 2048, {}},
        {"escape ending the plane's count ends the plane", Header(3, 1, 1, 0, 2048) + "110 00000 1 1",
         SpectrumDecodeStatus::Ok, 2048, {}},
        {"six zeros, escape 11: run of 4 positions, then a value at 10",
         Header(4, 1, 1, 0, 2048) + "1011 000000 1 11 1 1", SpectrumDecodeStatus::Ok, 2048, {{10, -1}}},
        {"run longer than the plane's remaining count", Header(3, 1, 1, 0, 2048) + "111 000000 1 11",
         SpectrumDecodeStatus::RunTooLong, 2048, {}},
        {"escape after 21 zeros would need 17 bits",
         Header(5, 1, 1, 0, 2048) + "11111 " + std::string(21, '0') + " 1", SpectrumDecodeStatus::EscapeTooWide, 2048,
         {}},
        {"count 2049 as N", Header(0, 0, 0, 0, 2049), SpectrumDecodeStatus::CountTooLarge, 2049, {}},
        {"N 0x8000 is negative, not too large", Header(0, 0, 0, 0, 0x8000), SpectrumDecodeStatus::Ok, -32768, {}},
        {"plane count beyond the last position", Header(12, 1, 1, 0, 2048) + Field(2049, 12),
         SpectrumDecodeStatus::PositionOverrun, 2048, {}},
        {"more planes than there are below the top", Header(0, 0, 2, 0, 2048), SpectrumDecodeStatus::PlaneBelowZero,
         2048, {}},
        {"values in bin 0 are cleared after the planes", Header(2, 1, 1, 0, 2048) + "11 1 0 1 1 1 0",
         SpectrumDecodeStatus::Ok, 2048, {{2, 1}}},
        {"empty samples read as zeros", "", SpectrumDecodeStatus::Ok, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SpectrumValues values;
        const auto r = SpectrumCodec::Decode(Bits(c.bits), values);
        EXPECT_EQ(r.status, c.status) << ToString(r.status);
        if (r.status != SpectrumDecodeStatus::Ok) {
            // A failed decode must offer no bins even when its header carried a valid N such as
            // 2048, so a caller looping over Bins() does not read half-decoded values.
            EXPECT_EQ(r.Bins(), 0);
            continue;
        }
        EXPECT_EQ(r.count, c.count);
        SpectrumValues expected{};
        for (auto [position, value] : c.nonZero) {
            expected[position] = value;
        }
        EXPECT_EQ(values, expected);
    }
}

// Bin 0 is not counted and a started pair counts as a bin, which works out as (N - 1) / 2 for
// positive N: 3 gives 1, 6 gives 2, and 2047 and 2048 both give 1023. Negative N gives 0.
TEST(SpectrumCodecTest, BinsFollowTheValueCount) {
    const struct {
        int count;
        int bins;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {6, 2}, {2047, 1023}, {2048, 1023}, {-5, 0}};
    for (auto c : cases) {
        SpectrumDecodeResult r;
        r.count = c.count;
        EXPECT_EQ(r.Bins(), c.bins) << "N = " << c.count;
    }
}

// Values that exercise every path of the encoder.
SpectrumValues MakeValues(std::mt19937& rng, int kind) {
    // Kinds 0 to 2 may also put values in positions 0 and 1, which the codec does not carry.
    // Comparisons with the input therefore have to start at position 2.
    SpectrumValues v{};
    switch (kind) {
        case 0: {  // full 16-bit range, including -32768
            std::uniform_int_distribution<int> d(-32768, 32767);
            for (auto& x : v) x = static_cast<std::int16_t>(d(rng));
            break;
        }
        case 1: {  // sparse small values: long zero runs, many "five zeros then a value"
            // The draw itself can be 0, so about 13 % of the positions end up nonzero, not 15 %.
            std::uniform_int_distribution<int> d(-3, 3);
            std::bernoulli_distribution present(0.15);
            for (auto& x : v) x = present(rng) ? static_cast<std::int16_t>(d(rng)) : 0;
            break;
        }
        case 2: {  // a noise spectrum: Gaussian parts whose level falls with frequency
            std::normal_distribution<double> d(0.0, 1.0);
            for (int k = 0; k < SPECTRUM_VALUES; ++k) {
                // k is the position in the value array, so the level falls from 400 at the start
                // to about 41 at position 2047.
                const double level = 400.0 * std::exp(-k / 900.0);
                v[k] = static_cast<std::int16_t>(std::lround(d(rng) * level));
            }
            break;
        }
        case 3: {  // exactly five zeros before every value, the pattern that cannot be coded
            // Places a 5 at 7, 13, 19 and so on. A flag after five zeros is read as an escape,
            // whose run then covers at least one more position, so a value directly after the
            // fifth zero has no code.
            for (int k = 2; k < SPECTRUM_VALUES; k += 6) {
                v[k + 5 < SPECTRUM_VALUES ? k + 5 : k] = 5;
            }
            break;
        }
        default: {  // a few isolated large peaks
            std::uniform_int_distribution<int> pos(0, SPECTRUM_VALUES - 1);
            // Writes 12000, 9000, 6000, 3000, 0, -3000 and -6000. Positions may repeat and one
            // write is a zero, so fewer than seven peaks can remain.
            for (int i = 0; i < 7; ++i) v[pos(rng)] = static_cast<std::int16_t>(12000 - 3000 * i);
            break;
        }
    }
    return v;
}

TEST(SpectrumCodecTest, EncodedStreamsDecodeToTheReportedValues) {
    std::mt19937 rng(20260315);
    std::vector<std::uint8_t> big(8192);
    for (int kind = 0; kind < 5; ++kind) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " round " + std::to_string(round));
            const SpectrumValues input = MakeValues(rng, kind);
            SpectrumCodec::EncodeOptions options;
            // Three rounds in four use no shift, and the others use round % 7, which can itself be
            // 0. The lowest plane varies on a cycle of five, so the two options also meet in
            // combination.
            options.shift = static_cast<std::uint8_t>(round % 4 == 3 ? round % 7 : 0);
            options.lowestPlane = static_cast<std::uint8_t>(round % 5 == 4 ? 3 : 1);
            const auto e = SpectrumCodec::Encode(input, big, options);
            ASSERT_TRUE(e.fits);

            // Decoding the stream of exactly e.bytes bytes gives the reported values.
            SpectrumValues decoded;
            // Bits past the end read as zeros, so cutting the span to e.bytes shows that the
            // reported length holds the whole stream and nothing is borrowed from the rest of the
            // buffer.
            const auto d = SpectrumCodec::Decode(std::span(big).first(e.bytes), decoded);
            ASSERT_TRUE(d.ok()) << ToString(d.status);
            ASSERT_EQ(decoded, e.coded);
            EXPECT_EQ(d.count, SPECTRUM_VALUES);

            // Every value is the input quantised (rounded to 2^S, planes below the
            // lowest dropped), or, where adjusted, lowered to 2^p - 1 or raised to
            // 2^p, with its sign.
            int differing = 0;
            for (int k = 2; k < SPECTRUM_VALUES; ++k) {
                const int x = input[k];
                const int a = std::abs(x);
                // Rounds half up on the magnitude: with shift 3, 21 becomes (21 + 4) >> 3 = 3,
                // which is coded as 24.
                int m = options.shift == 0 ? a : (a + (1 << (options.shift - 1))) >> options.shift;
                // Keeps the shifted value within 16 bits. With no shift, -32768 has magnitude
                // 32768 and is limited to 32767; with shift 3 the limit is 4095, or 32760 after
                // shifting back.
                m = std::min(m, 0x7FFF >> options.shift);
                // Plane p holds magnitudes from 2^(p-1) to 2^p - 1, so a lowest plane of 3 drops
                // 1, 2 and 3 and keeps 4 and up.
                if (m < (1 << (options.lowestPlane - 1))) m = 0;
                const int expected = x < 0 ? -(m << options.shift) : (m << options.shift);
                if (e.coded[k] == expected) continue;
                ++differing;
                const int got = std::abs(int{e.coded[k]}) >> options.shift;
                // got & (got + 1) is zero only for 0, 1, 3, 7 and so on, the tops of planes. The
                // test in the next line accepts powers of two, the bottoms of planes. An
                // adjustment moves a value just across a plane border, so any other difference is
                // an encoding error.
                const bool lowered = got < m && (got & (got + 1)) == 0;
                const bool raised = got > m && (got & (got - 1)) == 0;
                EXPECT_TRUE(lowered || raised) << "position " << k << ": " << m << " coded as " << got;
                EXPECT_GE(int{e.coded[k]} * x, 0) << "position " << k << ": sign flipped";
            }
            // A bound rather than an equality: the encoder may report more adjustments than there
            // are positions that end up different.
            EXPECT_LE(differing, e.adjusted);
            EXPECT_EQ(e.coded[0], 0);
            EXPECT_EQ(e.coded[1], 0);
        }
    }
}

TEST(SpectrumCodecTest, TheUnrepresentablePatternIsAdjustedMinimally) {
    SpectrumValues x{};
    x[7] = 5;   // plane 3: seven zero positions (0..6) before it, codable with an escape
    x[13] = 4;  // plane 3: exactly five zero positions (8..12) before it, a 1 there is an escape
    std::array<std::uint8_t, 64> buf{};
    const auto r = SpectrumCodec::Encode(x, buf);
    ASSERT_TRUE(r.fits);
    EXPECT_EQ(r.adjusted, 1);
    EXPECT_EQ(r.coded[7], 5);
    // Lowering 4 to 3 changes it by 1, whereas raising one of the zeros before it into plane 3
    // would change that by 4. In plane 2, position 7 is already set and is skipped, so twelve
    // zeros now precede position 13 and an escape can code it.
    EXPECT_EQ(r.coded[13], 3);  // the largest magnitude of plane 2
    SpectrumValues decoded;
    ASSERT_TRUE(SpectrumCodec::Decode(std::span(buf).first(r.bytes), decoded).ok());
    EXPECT_EQ(decoded, r.coded);

    // When one of the five is close to the plane, raising it is the smaller change.
    SpectrumValues y{};
    y[7] = 5;
    y[10] = -3;  // plane 2, one of positions 8..12
    y[13] = 7;   // lowering it to 3 would change it by 4; raising -3 to -4 by 1
    const auto u = SpectrumCodec::Encode(y, buf);
    ASSERT_TRUE(u.fits);
    EXPECT_EQ(u.adjusted, 1);
    EXPECT_EQ(u.coded[13], 7);
    // With -4 in plane 3 as well, position 10 follows two zeros and position 13 follows two more,
    // so neither needs an escape.
    EXPECT_EQ(u.coded[10], -4);
    ASSERT_TRUE(SpectrumCodec::Decode(std::span(buf).first(u.bytes), decoded).ok());
    EXPECT_EQ(decoded, u.coded);
}

TEST(SpectrumCodecTest, ReportsWhenTheStreamDoesNotFit) {
    std::mt19937 rng(7);
    const SpectrumValues input = MakeValues(rng, 0);
    std::array<std::uint8_t, SPECTRUM_CODED_BYTES> out{};
    const auto e = SpectrumCodec::Encode(input, out);
    EXPECT_FALSE(e.fits);
    EXPECT_GT(e.bits, SPECTRUM_CODED_BYTES * 8);

    // Coarser quantisation makes the same spectrum fit.
    SpectrumCodec::EncodeOptions coarse;
    // With shift 9 no magnitude exceeds 0x7FFF >> 9 = 63, so at most six planes are needed in
    // place of fifteen.
    coarse.shift = 9;
    const auto c = SpectrumCodec::Encode(input, out, coarse);
    EXPECT_TRUE(c.fits);
    SpectrumValues decoded;
    // Decodes the whole buffer, not just the stream: the plane counts in the data decide where
    // decoding stops, so the bytes after it do no harm.
    ASSERT_TRUE(SpectrumCodec::Decode(out, decoded).ok());
    EXPECT_EQ(decoded, c.coded);
}

}  // namespace
}  // namespace vex2

namespace vex2 {
namespace {

// The decoder written the plain way, symbol by symbol with a scan past the
// values already set: the oracle of the fast one, on any bytes at all.
SpectrumDecodeResult PlainDecode(std::span<const std::uint8_t> samples, SpectrumValues& values) {
    SpectrumDecodeResult result;
    values.fill(0);
    std::size_t bit = 0;
    // Reads n bits, highest first, and supplies zeros past the end, so a short stream is no error
    // in itself. read(0) returns 0 and consumes nothing.
    auto read = [&](int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            const std::uint8_t byte = bit / 8 < samples.size() ? samples[bit / 8] : 0;
            v = (v << 1) | ((byte >> (7 - bit % 8)) & 1u);
        }
        return v;
    };
    SpectrumHeader& h = result.header;
    h.A = static_cast<std::uint8_t>(read(4));
    h.B = static_cast<std::uint8_t>(read(4));
    h.C = static_cast<std::uint8_t>(read(4));
    h.S = static_cast<std::uint8_t>(read(4));
    h.N = static_cast<std::uint16_t>(read(16));
    h.Ignored = static_cast<std::uint16_t>(read(16));
    // N is taken as signed, so 0x8000 becomes -32768 and passes the limit below. N does not bound
    // the planes either; they may fill positions up to SPECTRUM_VALUES whatever it says.
    result.count = static_cast<std::int16_t>(h.N);
    auto fail = [&](SpectrumDecodeStatus s) {
        result.status = s;
        return result;
    };
    if (result.count > SPECTRUM_VALUES) return fail(SpectrumDecodeStatus::CountTooLarge);
    for (int plane = 0; plane < h.C; ++plane) {
        // Planes run downwards from B. Large magnitudes are therefore set first, and later planes
        // spend no bits on those positions.
        const int f = h.B - plane;
        if (f < 0) return fail(SpectrumDecodeStatus::PlaneBelowZero);
        // z counts the zero flags since the last value or escape in this plane. Positions skipped
        // because they are already set do not add to it.
        int j = 0, z = 0;
        int remaining = static_cast<int>(read(h.A));
        while (remaining > 0) {
            while (j < SPECTRUM_VALUES && values[j] != 0) ++j;
            if (j >= SPECTRUM_VALUES) return fail(SpectrumDecodeStatus::PositionOverrun);
            --remaining;
            if (read(1) == 0) {
                ++j;
                ++z;
                continue;
            }
            if (z <= 4) {
                // The implied top bit goes above the f bits read, and the lowest bit is the sign.
                // With f = 3 and bits 101, t is 13: magnitude 6, negative; S = 2 makes it -24. In
                // plane 0, t is 1 and the stored value is 0, so that position still counts as
                // unset for later planes.
                const std::uint32_t t = read(f) | (1u << f);
                // The mask keeps 16 bits, as B and S together can shift a magnitude beyond them.
                // If nothing is left the value is 0 and a later plane visits the position again.
                const std::uint32_t magnitude = ((t >> 1) << h.S) & 0xFFFFu;
                const std::uint32_t v = (t & 1u) ? (0x10000u - magnitude) & 0xFFFFu : magnitude;
                values[j++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
                z = 0;
                continue;
            }
            const int k = z - 4;
            if (k > 16) return fail(SpectrumDecodeStatus::EscapeTooWide);
            // The run range grows with the zeros before it: k = 1 gives 0 or 1, k = 2 gives 1 to
            // 4, k = 3 gives 4 to 11. The 16-bit cast matters at k = 16, where extra bits of 17
            // make 65519 + 17 = 65536, which wraps to 0 and fails as a zero run.
            const auto run = static_cast<std::uint16_t>((1u << k) - static_cast<std::uint32_t>(k) + read(k) - 1u);
            if (run == 0) return fail(SpectrumDecodeStatus::ZeroRun);
            // The flag that opened the escape has already taken one from remaining, hence the + 1.
            // In total an escape uses up exactly `run` positions.
            remaining = remaining - run + 1;
            if (remaining < 0) return fail(SpectrumDecodeStatus::RunTooLong);
            // A run that uses up the count ends the plane before j moves, so a run reaching the
            // end of the array is not reported as an overrun.
            if (remaining == 0) break;
            // Moves on by `run` unset positions, stepping over those already set. After five zeros
            // from position 0, j is 5 and a run of 1 leads to position 6.
            for (int step = 0; step < run; ++step) {
                ++j;
                while (j < SPECTRUM_VALUES && values[j] != 0) ++j;
                if (j >= SPECTRUM_VALUES) return fail(SpectrumDecodeStatus::PositionOverrun);
            }
            z = 0;
        }
    }
    // Cleared only after the last plane, because a nonzero value here makes later planes skip the
    // position. Clearing it sooner would shift everything they decode.
    values[0] = 0;
    values[1] = 0;
    return result;
}

// Real streams, streams with bits flipped, and noise with a header that makes
// the decoder work hard: the fast decoder agrees with the plain one on the
// outcome, and on every value when it succeeds.
TEST(SpectrumCodecTest, DecodesAsThePlainDecoderOnAnyBytes) {
    std::mt19937 rng(4242);
    std::vector<std::uint8_t> stream(SPECTRUM_CODED_BYTES * 3);
    int agreedOk = 0, agreedFailed = 0;
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::uint8_t> bytes;
        // Rounds cycle through three sources: an encoded stream as it is, one with bits flipped,
        // and random bytes.
        if (round % 3 != 2) {
            const SpectrumValues input = MakeValues(rng, round % 5);
            SpectrumCodec::EncodeOptions options;
            options.shift = static_cast<std::uint8_t>(round % 4);
            options.lowestPlane = static_cast<std::uint8_t>(1 + round % 3);
            const auto e = SpectrumCodec::Encode(input, stream, options);
            ASSERT_TRUE(e.fits);
            bytes.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(e.bytes));
            if (round % 3 == 1) {
                std::uniform_int_distribution<std::size_t> at(0, bytes.size() * 8 - 1);
                // Flips one to four bits. The same bit can be drawn twice and so be restored, and
                // a flip in the ignored header field changes nothing, so altered streams may still
                // decode.
                for (int flips = 0; flips < 1 + round % 4; ++flips) {
                    const std::size_t b = at(rng);
                    bytes[b / 8] ^= static_cast<std::uint8_t>(0x80 >> (b % 8));
                }
            }
        } else {
            bytes.resize(64 + round * 7 % 2800);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
            // A, B, C large enough to run long; N within range.
            bytes[0] = static_cast<std::uint8_t>(0xB0 | (rng() % 16));
            // A is 11, so a plane can cover up to 2047 positions, while B and C are random and S
            // is 0 to 2. When C exceeds B + 1 the planes run below zero, which gives one of the
            // failures to compare.
            bytes[1] = static_cast<std::uint8_t>((rng() % 16) << 4 | (rng() % 3));
            bytes[2] = 0x07;
            bytes[3] = 0xFF;
        }
        SpectrumValues fast, plain;
        const auto f = SpectrumCodec::Decode(bytes, fast);
        const auto p = PlainDecode(bytes, plain);
        ASSERT_EQ(f.status, p.status) << ToString(f.status) << " vs " << ToString(p.status);
        // The count is compared for failures too, since it comes from the header before any plane
        // is read. The values are not, as each decoder may stop with a different part filled in.
        ASSERT_EQ(f.count, p.count);
        if (p.ok()) {
            ASSERT_EQ(fast, plain);
            ++agreedOk;
        } else {
            ++agreedFailed;
        }
    }
    // Both kinds of outcome were compared, not only one.
    EXPECT_GT(agreedOk, 100);
    EXPECT_GT(agreedFailed, 20);
}

}  // namespace
}  // namespace vex2
