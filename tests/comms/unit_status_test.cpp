/*
 * Checks how replies from the units turn into the state the screens read: responded, sensor
 * connected, miss count, battery level and comms-alive. SetSensorStatus takes three masks, for
 * units that answered, units with a sensor and units that were asked, with bit n standing for unit
 * n. SetNewDataBlock updates the flags and battery level of the one unit that sent the block. Only
 * the status poll counts misses or changes comms-alive, and the base unit, unit 0, is judged more
 * strictly than the others.
 */
#include "comms/unit_status.h"

#include <gtest/gtest.h>

#include "comms/thread_message_exchange.h"
#include "platform/window_post.h"

namespace vex2 {
namespace {

// Bands 0 to 5 are tested at both ends, so moving any limit by one fails a case: 13 is still band
// 0 and 14 is already band 1. Band 6 covers levels outside 1 to 255.
TEST(BatteryBand, EdgesOfEveryBand)
{
    const struct {
        int level;
        int band;
    } cases[] = {
        {-1, 6}, {0, 6},                          // no reading
        {1, 0}, {13, 0},                          // exhausted
        {14, 1}, {39, 1},                         // low
        {40, 2}, {64, 2}, {65, 3}, {127, 3},
        {128, 4}, {191, 4}, {192, 5}, {255, 5},   // full
        {256, 6}, {100000, 6},                    // cannot come from a byte: no reading
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BatteryBand(c.level), c.band) << c.level;
    }
}

class UnitStatusTest : public ::testing::Test {
protected:
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange{poster};

    // Reading clears the change, so a second call without a new change returns false; alive is
    // written either way.
    bool CommsChanged(bool& alive) { return exchange.GetCommsStatus(alive); }
};

TEST_F(UnitStatusTest, BaseUnitMissingOnceIsAtOnceDeadAndComesBack)
{
    bool alive = true;
    exchange.SetSensorStatus(1, 1, 1);
    EXPECT_TRUE(CommsChanged(alive));
    EXPECT_TRUE(alive);
    EXPECT_TRUE(exchange.GetUnitResponded(0));
    EXPECT_TRUE(exchange.GetSensorConnected(0));

    // Answering again is no change.
    exchange.SetSensorStatus(1, 0, 1);
    EXPECT_FALSE(CommsChanged(alive));
    EXPECT_FALSE(exchange.GetSensorConnected(0));

    // The sensor bit is set although the unit did not answer: silence wins, and the sensor counts
    // as not connected.
    exchange.SetSensorStatus(0, 1, 1);
    EXPECT_TRUE(CommsChanged(alive));
    EXPECT_FALSE(alive);
    EXPECT_FALSE(exchange.GetUnitResponded(0));
    EXPECT_FALSE(exchange.GetSensorConnected(0));

    // Still silent: no second change.
    exchange.SetSensorStatus(0, 0, 1);
    EXPECT_FALSE(CommsChanged(alive));

    exchange.SetSensorStatus(1, 1, 1);
    EXPECT_TRUE(CommsChanged(alive));
    EXPECT_TRUE(alive);
}

TEST_F(UnitStatusTest, StartupResetOfANeverSeenBaseUnitIsNoCommsChange)
{
    // Starts true so that the false below is known to come from the exchange.
    bool alive = true;
    exchange.SetSensorStatus(0, 0, 15);
    EXPECT_FALSE(CommsChanged(alive));
    EXPECT_FALSE(alive);
}

// An outstation, here unit 1 with mask 0x2, keeps its flags at a miss count of 1 and loses both at
// 2. The base unit has no such grace.
TEST_F(UnitStatusTest, OutstationSurvivesOneMissedReplyButNotTwo)
{
    exchange.SetSensorStatus(0x2, 0x2, 0x2);
    ASSERT_TRUE(exchange.GetUnitResponded(1));
    ASSERT_TRUE(exchange.GetSensorConnected(1));

    exchange.SetSensorStatus(0, 0, 0x2);
    EXPECT_EQ(exchange.GetMissCount(1), 1);
    EXPECT_TRUE(exchange.GetUnitResponded(1));
    EXPECT_TRUE(exchange.GetSensorConnected(1));

    exchange.SetSensorStatus(0, 0, 0x2);
    EXPECT_EQ(exchange.GetMissCount(1), 2);
    EXPECT_FALSE(exchange.GetUnitResponded(1));
    EXPECT_FALSE(exchange.GetSensorConnected(1));

    // One answer resets the counter.
    exchange.SetSensorStatus(0x2, 0, 0x2);
    EXPECT_EQ(exchange.GetMissCount(1), 0);
    EXPECT_TRUE(exchange.GetUnitResponded(1));
    EXPECT_FALSE(exchange.GetSensorConnected(1));
}

TEST_F(UnitStatusTest, OnlyTheUnitsInTheWhichMaskChange)
{
    exchange.SetSensorStatus(15, 15, 15);
    // Blue and Yellow missing, but only Blue is asked about.
    exchange.SetSensorStatus(0x3, 0x3, 0x4);
    // Polled twice because the first miss alone would leave Blue marked as responding.
    exchange.SetSensorStatus(0x3, 0x3, 0x4);
    EXPECT_FALSE(exchange.GetUnitResponded(2));
    EXPECT_TRUE(exchange.GetUnitResponded(3));
    EXPECT_EQ(exchange.GetMissCount(3), 0);
    EXPECT_TRUE(exchange.GetUnitResponded(0));
    EXPECT_TRUE(exchange.GetUnitResponded(1));
}

DataBlockRecord block_from(int source, int status, int battery)
{
    DataBlockRecord b;
    b.source = static_cast<std::uint8_t>(source);
    b.sensor_status = static_cast<std::uint8_t>(status);
    b.battery_level = static_cast<std::uint8_t>(battery);
    b.block_size = 2800;
    return b;
}

TEST_F(UnitStatusTest, DataBlockStatusCodes)
{
    const struct {
        const char* why;
        int status;
        bool responded;
        bool sensorBefore;
        bool sensorAfter;
    } cases[] = {
        {"1: sensor connected", 1, true, false, true},
        {"0: no sensor", 0, true, true, false},
        {"2: no sensor", 2, true, true, false},
        {"3: no sensor", 3, true, true, false},
        {"4: did not answer", 4, false, true, false},
        {"5: flags left as they were", 5, true, true, true},
        {"200: flags left as they were", 200, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        exchange.SetSensorStatus(4, c.sensorBefore ? 4 : 0, 4);
        // The poll above marks unit 2 as responding and clears its miss count, so each case starts
        // alike. A count of 1 then shows up both a reset to 0 and an increment to 2.
        exchange.SetMissCount(2, 1);
        exchange.SetNewDataBlock(block_from(2, c.status, 90));
        EXPECT_EQ(exchange.GetUnitResponded(2), c.responded);
        EXPECT_EQ(exchange.GetSensorConnected(2), c.sensorAfter);
        EXPECT_EQ(exchange.GetMissCount(2), 1) << "a block never touches the miss count";
        EXPECT_EQ(exchange.Peek<cmd::FetchChargeStatus>()[2], 90);
    }
}

TEST_F(UnitStatusTest, DataBlockStoresTheRecordButLeavesCommsAlone)
{
    exchange.SetSensorStatus(1, 1, 1);
    bool alive = false;
    // Uses up the change made by the poll, so a change reported after the block could only come
    // from the block.
    exchange.GetCommsStatus(alive);

    DataBlockRecord b = block_from(0, 4, 13);
    b.block_number = 4242;
    b.samples[2799] = 0x5A;
    exchange.SetNewDataBlock(b);
    EXPECT_FALSE(exchange.GetUnitResponded(0));
    EXPECT_FALSE(exchange.GetCommsStatus(alive)) << "comms-alive belongs to the status poll";
    EXPECT_TRUE(alive);
    EXPECT_TRUE(exchange.GetNewDataBlockFlag());
    const DataBlockRecord stored = exchange.GetNewDataBlock();
    EXPECT_EQ(stored.block_number, 4242);
    EXPECT_EQ(stored.samples[2799], 0x5A);
    EXPECT_EQ(exchange.Peek<cmd::FetchChargeStatus>()[0], 13);
}

TEST_F(UnitStatusTest, DataBlockFromAnUnknownSourceChangesOnlyTheStoredRecord)
{
    // Source 4 is one past the units, yet the charge status has seven entries. A battery level
    // stored without checking the source would replace the 5 at index 4 with 99.
    exchange.Store<cmd::FetchChargeStatus>({1, 2, 3, 4, 5, 6, 7});
    exchange.SetNewDataBlock(block_from(4, 1, 99));
    EXPECT_EQ(exchange.Peek<cmd::FetchChargeStatus>(), (ChargeStatus{1, 2, 3, 4, 5, 6, 7}));
    for (int unit = 0; unit < UNIT_COUNT; ++unit) {
        EXPECT_FALSE(exchange.GetUnitResponded(unit));
        EXPECT_FALSE(exchange.GetSensorConnected(unit));
    }
    EXPECT_EQ(exchange.GetNewDataBlock().source, 4);
}

}  // namespace
}  // namespace vex2
