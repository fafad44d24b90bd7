#include "correlation/three_station.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vex2 {
namespace {

ThreeStationResult Line(float redBlue, float blueYellow) {
    ThreeStationResult r = NewThreeStationResult();
    r.Pair[0].Distance = redBlue;
    r.Pair[1].Distance = blueYellow;
    r.Pair[2].Distance = redBlue + blueYellow;
    return r;
}

float Read(const ThreeStationResult& r, std::size_t offset) {
    float f;
    std::memcpy(&f, reinterpret_cast<const std::uint8_t*>(&r) + offset, sizeof f);
    return f;
}

TEST(ThreeStationTest, NewRecordHasOnlyThePairIndices) {
    const ThreeStationResult r = NewThreeStationResult();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
    for (std::size_t i = 0; i < sizeof r; ++i) {
        const bool index = i == 4 || i == 24 || i == 44;
        EXPECT_EQ(bytes[i], i == 24 ? 1 : (i == 44 ? 2 : 0)) << "byte " << i << (index ? " (index)" : "");
    }
}

TEST(ThreeStationTest, LeakAtBlueGivesTheVelocityAndLeakCaseTwo) {
    // 100 m, 100 m, 200 m with delays 0.1, -0.1, 0: ratios 0.001, -0.001, 0.
    ThreeStationResult r = Line(100.0f, 100.0f);
    DoThreeStationCalculation(r, 0.1f, -0.1f, 0.0f);
    EXPECT_FLOAT_EQ(r.Pair[0].Ratio, 0.001f);
    EXPECT_FLOAT_EQ(r.Pair[1].Ratio, -0.001f);
    EXPECT_EQ(r.Pair[2].Ratio, 0.0f);
    EXPECT_FLOAT_EQ(r.Velocity, 1000.0f);
    EXPECT_NEAR(r.Pair0NearDistance, 0.0f, 1e-4);
    EXPECT_NEAR(r.Pair1FarDistance, 0.0f, 1e-4);
    EXPECT_FLOAT_EQ(r.Pair2NearDistance, 100.0f);
    EXPECT_FLOAT_EQ(r.Pair2FarDistance, 100.0f);
    EXPECT_EQ(r.Valid, 1);
    EXPECT_EQ(r.LeakCase, 2);
    // The packed layout: velocity at 64, pair 2 near distance at 77.
    EXPECT_FLOAT_EQ(Read(r, 64), 1000.0f);
    EXPECT_FLOAT_EQ(Read(r, 77), 100.0f);
    EXPECT_FLOAT_EQ(Read(r, 4 + 16), 0.001f);
}

TEST(ThreeStationTest, LeakCasesAndValidity) {
    const struct {
        const char* why;
        float d0, d1, d2;  // delays Red-Blue, Blue-Yellow, Red-Yellow (s); 1000 m/s, 100 m + 100 m
        std::uint8_t valid;
        std::uint8_t leakCase;
    } cases[] = {
        // Delay = travel time to the pair's first unit minus to its second.
        {"leak between Red and Blue, 30 m from Red", -0.04f, -0.1f, -0.14f, 1, 0},
        {"leak between Blue and Yellow, 150 m from Red", 0.1f, 0.0f, 0.1f, 1, 1},
        {"leak 0.04 m from Yellow: invalid", 0.1f, 0.09992f, 0.19992f, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ThreeStationResult r = Line(100.0f, 100.0f);
        r.LeakCase = 7;  // kept when invalid
        DoThreeStationCalculation(r, c.d0, c.d1, c.d2);
        EXPECT_EQ(r.Valid, c.valid);
        EXPECT_EQ(r.LeakCase, c.leakCase);
    }
}

TEST(ThreeStationTest, ZeroDistanceOrDelaysNeverGiveALeak) {
    // The velocity reads as computed, but distances that are not numbers pass
    // every "below 0.05 m" check unless they are refused as such.
    ThreeStationResult a = Line(0.0f, 100.0f);
    a.Valid = 1;
    DoThreeStationCalculation(a, 0.1f, 0.05f, 0.1f);
    EXPECT_EQ(a.Velocity, 0.0f);
    EXPECT_EQ(a.Valid, 0);
    ThreeStationResult b = Line(100.0f, 100.0f);
    b.Valid = 1;
    DoThreeStationCalculation(b, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(std::isinf(b.Velocity));
    EXPECT_EQ(b.Valid, 0);
}

TEST(ThreeStationTest, HeaderAndRestAreLeftAlone) {
    ThreeStationResult r = Line(100.0f, 100.0f);
    std::memset(r.Header, 0xAB, sizeof r.Header);
    std::memset(r.Rest, 0xCD, 12);  // the file keeps setup values here
    r.Zero[1] = 9;
    DoThreeStationCalculation(r, 0.1f, -0.1f, 0.0f);
    EXPECT_EQ(r.Header[3], 0xAB);
    EXPECT_EQ(r.Rest[11], 0xCD);
    EXPECT_EQ(r.Zero[1], 0);
}

}  // namespace
}  // namespace vex2
