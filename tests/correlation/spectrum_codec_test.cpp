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

std::string Field(unsigned value, int width) {
    std::string s;
    for (int b = width - 1; b >= 0; --b) {
        s += ((value >> b) & 1u) ? '1' : '0';
    }
    return s + ' ';
}

std::string Header(unsigned a, unsigned b, unsigned c, unsigned s, unsigned n) {
    return Field(a, 4) + Field(b, 4) + Field(c, 4) + Field(s, 4) + Field(n, 16) + Field(0, 16);
}

TEST(SpectrumCodecTest, WorkedExampleDecodesAndEncodesByteForByte) {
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
    options.count = 6;
    const auto e = SpectrumCodec::Encode(expected, out, options);
    ASSERT_TRUE(e.fits);
    ASSERT_EQ(e.bytes, golden.size());  // odd: the last word has no low byte
    EXPECT_TRUE(std::equal(golden.begin(), golden.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 7, out.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(e.coded, expected);
}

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
    SpectrumValues v{};
    switch (kind) {
        case 0: {  // full 16-bit range, including -32768
            std::uniform_int_distribution<int> d(-32768, 32767);
            for (auto& x : v) x = static_cast<std::int16_t>(d(rng));
            break;
        }
        case 1: {  // sparse small values: long zero runs, many "five zeros then a value"
            std::uniform_int_distribution<int> d(-3, 3);
            std::bernoulli_distribution present(0.15);
            for (auto& x : v) x = present(rng) ? static_cast<std::int16_t>(d(rng)) : 0;
            break;
        }
        case 2: {  // a noise spectrum: Gaussian parts whose level falls with frequency
            std::normal_distribution<double> d(0.0, 1.0);
            for (int k = 0; k < SPECTRUM_VALUES; ++k) {
                const double level = 400.0 * std::exp(-k / 900.0);
                v[k] = static_cast<std::int16_t>(std::lround(d(rng) * level));
            }
            break;
        }
        case 3: {  // exactly five zeros before every value, the pattern that cannot be coded
            for (int k = 2; k < SPECTRUM_VALUES; k += 6) {
                v[k + 5 < SPECTRUM_VALUES ? k + 5 : k] = 5;
            }
            break;
        }
        default: {  // a few isolated large peaks
            std::uniform_int_distribution<int> pos(0, SPECTRUM_VALUES - 1);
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
            options.shift = static_cast<std::uint8_t>(round % 4 == 3 ? round % 7 : 0);
            options.lowestPlane = static_cast<std::uint8_t>(round % 5 == 4 ? 3 : 1);
            const auto e = SpectrumCodec::Encode(input, big, options);
            ASSERT_TRUE(e.fits);

            // Decoding the stream of exactly e.bytes bytes gives the reported values.
            SpectrumValues decoded;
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
                int m = options.shift == 0 ? a : (a + (1 << (options.shift - 1))) >> options.shift;
                m = std::min(m, 0x7FFF >> options.shift);
                if (m < (1 << (options.lowestPlane - 1))) m = 0;
                const int expected = x < 0 ? -(m << options.shift) : (m << options.shift);
                if (e.coded[k] == expected) continue;
                ++differing;
                const int got = std::abs(int{e.coded[k]}) >> options.shift;
                const bool lowered = got < m && (got & (got + 1)) == 0;
                const bool raised = got > m && (got & (got - 1)) == 0;
                EXPECT_TRUE(lowered || raised) << "position " << k << ": " << m << " coded as " << got;
                EXPECT_GE(int{e.coded[k]} * x, 0) << "position " << k << ": sign flipped";
            }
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
    coarse.shift = 9;
    const auto c = SpectrumCodec::Encode(input, out, coarse);
    EXPECT_TRUE(c.fits);
    SpectrumValues decoded;
    ASSERT_TRUE(SpectrumCodec::Decode(out, decoded).ok());
    EXPECT_EQ(decoded, c.coded);
}

}  // namespace
}  // namespace vex2
