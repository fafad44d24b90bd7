/*
 * Puts encoded requests straight into a simulated BaseUnit and decodes its replies with the
 * command set, without a serial line or a thread. Each test describes its units and faults in
 * scenario JSON and sends requests through BaseUnitRig, which checks what must hold for every
 * reply. The unit keeps state between requests: a selection applies to the start that follows,
 * blocks come out in turn, and faults wait for a count to be reached. The order and number of
 * requests in a test are therefore part of what it checks. Time is a virtual clock that stands
 * still unless a test advances it.
 */
#include "base_unit.h"

#include <gtest/gtest.h>

#include "comms/command_set.h"
#include "correlation/spectrum_codec.h"
#include "platform/clock.h"

namespace vex2::sim {
namespace {

// A scenario that does not parse is recorded as a failure and replaced by a default one: the fatal
// ASSERT macros need a function returning void. Later failures in the same test may then only be
// consequences of the first.
Scenario Parse(const std::string& json)
{
    std::string error;
    auto s = ParseScenario(json, error);
    EXPECT_TRUE(s) << error;
    return s.value_or(Scenario{});
}

class BaseUnitRig {
public:
    explicit BaseUnitRig(const std::string& json, bool fast = true)
        : unit(Parse(json), clock, BaseUnitOptions{fast})
    {
    }

    // Checks the two rules for every reply, its length limit and its type byte, so a test that
    // only calls Ask already tests something. Without a reply it records a failure and returns an
    // empty one, whose bytes the caller's Decode then gets.
    PendingReply Ask(const BaseUnitRequestBytes& request)
    {
        auto r = unit.Handle(request.bytes);
        EXPECT_TRUE(r);
        if (!r) {
            return {};
        }
        EXPECT_LE(r->bytes.size(), request.replyLimit) << "longer than the hand-held accepts";
        EXPECT_EQ(r->bytes.at(0), request.bytes.at(0)) << "reply type must repeat the request's";
        return *r;
    }
    StartSamplingOutcome Start(int sensors)
    {
        // The selection has to come first, because the start request itself names no sensors. The
        // number is a mask with 1 for the base unit, 2 for Red, 4 for Blue and 8 for Yellow: 6 is
        // Red with Blue, 10 Red with Yellow, 15 all four.
        Ask(cmd::SelectSensors::Request(sensors));
        const auto outcome = cmd::StartSampling::Decode(Ask(cmd::StartSampling::Request()).bytes);
        EXPECT_TRUE(outcome) << "a start-sampling reply";
        return outcome.value_or(StartSamplingOutcome{});
    }
    // Takes the next block in turn, so every call moves the run on by one. A refusal is not a test
    // failure here; it shows as accepted being false, with the reason in resultCode.
    DataBlockOutcome Block() { return cmd::GetDataBlock::Decode(Ask(cmd::GetDataBlock::Request()).bytes); }

    // Declared before unit, which is constructed with it; swapping the two would hand the unit a
    // clock that does not exist yet.
    platform::VirtualClock clock;
    BaseUnit unit;
};

TEST(BaseUnitTest, StatusRepliesCarryTheRespondedAndSensorMasksAndFlags)
{
    BaseUnitRig rig(R"({"units": {"base": {"sensor": "hydrophone"}, "blue": {"sensor": "none"},
                                  "yellow": {"present": false}}, "faults": {"channel_busy": true}})");
    StatusReply s = cmd::GetSensorStatus::Decode(rig.Ask(cmd::GetSensorStatus::Request(15)).bytes).value();
    // Red is not named in the JSON and is still expected in both masks: a unit left out is present
    // and has a sensor, as far as Red is concerned.
    EXPECT_EQ(s.respondedMask, 1 | 2 | 4) << "Yellow is absent";
    EXPECT_EQ(s.sensorMask, 1 | 2) << "Blue answers but has no sensor";
    EXPECT_TRUE(s.ChannelBusy());
    EXPECT_FALSE(s.BaseUnitReset());

    StatusReply only = cmd::GetSensorStatus::Decode(rig.Ask(cmd::GetInterfaceStatus::Request()).bytes).value();
    EXPECT_EQ(only.respondedMask, 1) << "the interface status speaks for the base unit alone";
    EXPECT_EQ(only.sensorMask, 1);
}

TEST(BaseUnitTest, StartSamplingFailuresGiveTheUnitsResultCode)
{
    // Each row changes only what its failure needs. Red and Blue work by default, while the base
    // unit has no sensor, which is why the empty scenario fails with mask 3 (base unit and Red).
    // With several faults the code of the first unit in order is given, so Red hides Blue.
    const struct {
        const char* why;
        std::string json;
        int sensors;
        int code;
    } cases[] = {
        {"Blue switched off", R"({"units": {"blue": {"present": false}}})", 6, E_BLUE_NOT_RESPONDING},
        {"Blue out of radio contact", R"({"units": {"blue": {"responding": false}}})", 6, E_BLUE_NOT_RESPONDING},
        {"Red without a sensor", R"({"units": {"red": {"sensor": "none"}}})", 6, E_RED_NO_SENSOR},
        {"Yellow fails to synchronise",
         R"({"units": {"yellow": {"present": true, "sensor": "accelerometer"}},
             "faults": {"start_failures": [{"unit": "yellow", "kind": "not_synchronising"}]}})",
         10, E_YELLOW_NOT_SYNCHRONISING},
        {"a failure of a unit outside the selection is not seen",
         R"({"faults": {"start_failures": [{"unit": "yellow", "kind": "not_responding"}]}})", 6, E_NO_ERROR},
        {"the base unit's own sensor missing", R"({})", 3, E_INTERFACE_NO_SENSOR},
        {"Red's rules come before Blue's", R"({"units": {"red": {"present": false}, "blue": {"present": false}}})", 6,
         E_RED_NOT_RESPONDING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        BaseUnitRig rig(c.json);
        StartSamplingOutcome o = rig.Start(c.sensors);
        EXPECT_EQ(o.resultCode, c.code);
        // Only the row without an error may synchronise. The test on the mask holds the base
        // unit's row to false whatever the number of its result code.
        EXPECT_EQ(o.synchronised, c.code == E_NO_ERROR && c.sensors != 3);
        // A failed start must also leave the unit itself not sampling, not just say so in the
        // reply.
        EXPECT_EQ(rig.unit.Sampling(), o.synchronised);
    }
}

TEST(BaseUnitTest, ACountedStartFailureClearsAfterItsAttempts)
{
    // Each refused start uses up one of the count of 2, so the third attempt finds nothing left to
    // fail on.
    BaseUnitRig rig(R"({"faults": {"start_failures": [{"unit": "blue", "kind": "no_sensor", "count": 2}]}})");
    EXPECT_EQ(rig.Start(6).resultCode, E_BLUE_NO_SENSOR);
    EXPECT_EQ(rig.Start(6).resultCode, E_BLUE_NO_SENSOR);
    EXPECT_TRUE(rig.Start(6).synchronised);
}

TEST(BaseUnitTest, BlocksComeInUnitOrderNumberedPerInstantAndARestartBeginsAgain)
{
    BaseUnitRig rig(R"({"units": {"base": {"sensor": "accelerometer", "position_m": 50},
                                  "yellow": {"present": true, "sensor": "hydrophone", "position_m": 70}}})");
    ASSERT_TRUE(rig.Start(15).synchronised);
    std::vector<std::pair<int, int>> seen;  // source, number
    // Eight blocks are two full instants of four units. The number goes up only after all four
    // have delivered, so the ninth block would be source 0, number 2.
    for (int i = 0; i < 8; ++i) {
        DataBlockOutcome b = rig.Block();
        ASSERT_TRUE(b.accepted) << i;
        EXPECT_EQ(b.record.sensor_status, 1);
        // The source is the unit's index, not its mask bit: Blue is source 2 here but 4 in a
        // selection.
        seen.emplace_back(b.record.source, b.record.block_number);
        SpectrumValues values;
        EXPECT_TRUE(SpectrumCodec::Decode(b.record.samples, values).ok()) << "every block must decode";
    }
    const std::vector<std::pair<int, int>> expected{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}};
    EXPECT_EQ(seen, expected);

    rig.Block();  // the base unit's block 2; then a restart in the middle of an instant
    // Red, Blue and Yellow still owe their block 2 at this point. The restart must drop those and
    // use the new selection, so that the next blocks are Red 0, Blue 0 and Red 1.
    ASSERT_TRUE(rig.Start(6).synchronised);
    DataBlockOutcome first = rig.Block();
    EXPECT_EQ(first.record.source, 1) << "a restart begins with the first selected unit";
    EXPECT_EQ(first.record.block_number, 0);
    EXPECT_EQ(rig.Block().record.source, 2);
    EXPECT_EQ(rig.Block().record.block_number, 1);
}

TEST(BaseUnitTest, AtRealSpeedABlockIsSentOnlyOnceSampled)
{
    BaseUnitRig rig("{}", /*fast=*/false);
    rig.Ask(cmd::SelectSensors::Request(6));
    PendingReply start = rig.Ask(cmd::StartSampling::Request());
    // readyTick is a point in time, not a duration, so the clock is moved by the difference.
    // Handle answers at once even at real speed, and readyTick says when the reply may go out.
    rig.clock.Advance(start.readyTick - rig.clock.GetTickCount());  // the reply goes out; sampling begins
    const std::uint32_t t0 = start.readyTick;
    // All three are asked for without moving the clock; the waiting shows only in their ready
    // ticks.
    PendingReply red0 = rig.Ask(cmd::GetDataBlock::Request());
    PendingReply blue0 = rig.Ask(cmd::GetDataBlock::Request());
    PendingReply red1 = rig.Ask(cmd::GetDataBlock::Request());
    // Block n is complete at t0 + (n + 1) * 839: 839 for block 0 and 2 * 839 = 1678 for block 1.
    EXPECT_EQ(red0.readyTick, t0 + 839u);
    EXPECT_EQ(blue0.readyTick, t0 + 839u) << "both units sampled the same instant";
    EXPECT_EQ(red1.readyTick, t0 + 1678u);
    EXPECT_TRUE(red0.isDataBlock);

    // A hand-held that lags by a minute finds only the newest blocks kept.
    rig.clock.Advance(60000);
    rig.Ask(cmd::GetDataBlock::Request());  // Blue's block 1 completes the instant
    DataBlockOutcome late = cmd::GetDataBlock::Decode(rig.Ask(cmd::GetDataBlock::Request()).bytes);
    // 60000 / 839 is about 71, so some 71 instants have been sampled by now. Without dropping old
    // blocks the next one would be Red's number 2; a number above 50 shows that the backlog was
    // skipped.
    EXPECT_GT(late.record.block_number, 50);
}

TEST(BaseUnitTest, UnitFaultsShowInBlocksAndStatus)
{
    // Both faults refuse the block with the same code and differ only in the status afterwards: a
    // unit with its sensor pulled still responds, one that stopped answering loses both bits. The
    // last two fields are masked bits, so they are 2 or 0 and not true or false.
    const struct {
        const char* why;
        std::string json;
        int code;         // of Red's third block
        int respondedRed; // in the status reply afterwards
        int sensorRed;
    } cases[] = {
        {"sensor pulled after two blocks", R"({"faults": {"sensor_pulled": [{"unit": "red", "after_blocks": 2}]}})",
         E_RED_NO_SENSOR, 2, 0},
        {"unit stops answering after two blocks",
         R"({"faults": {"stop_answering": [{"unit": "red", "after_blocks": 2}]}})", E_RED_NO_SENSOR, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        BaseUnitRig rig(c.json);
        ASSERT_TRUE(rig.Start(6).synchronised);
        // Red 0, Blue 0, Red 1, Blue 1: Red has now delivered its two blocks, and the fifth
        // request asks for its third.
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(rig.Block().accepted) << i;
        }
        // The raw bytes are kept because the source of a refused block is read from them below.
        const std::vector<std::uint8_t> reply = rig.Ask(cmd::GetDataBlock::Request()).bytes;
        DataBlockOutcome third = cmd::GetDataBlock::Decode(reply);
        EXPECT_FALSE(third.accepted);
        EXPECT_EQ(reply[data_block_reply::kSource], 1);
        EXPECT_EQ(third.resultCode, c.code);
        EXPECT_TRUE(rig.Block().accepted) << "Blue carries on";
        StatusReply s = cmd::GetSensorStatus::Decode(rig.Ask(cmd::GetSensorStatus::Request(2)).bytes).value();
        EXPECT_EQ(s.respondedMask & 2, c.respondedRed);
        EXPECT_EQ(s.sensorMask & 2, c.sensorRed);
    }
}

TEST(BaseUnitTest, AResetDuringTheRunIsReportedUntilSamplingRestarts)
{
    BaseUnitRig rig(R"({"faults": {"base_reset_after_blocks": 3}})");
    ASSERT_TRUE(rig.Start(6).synchronised);
    // The count runs over the blocks of both units: Red 0, Blue 0 and Red 1 go out, and the fourth
    // request meets the reset.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.Block().accepted);
    }
    EXPECT_EQ(rig.Block().resultCode, E_CORRELATION_RESET);
    EXPECT_EQ(rig.Block().resultCode, E_CORRELATION_RESET) << "still reset on the retry";
    // Reading the status clears its flag, so no other status request may come between the reset
    // and this line, and the two checks cannot change places.
    EXPECT_TRUE(cmd::GetSensorStatus::Decode(rig.Ask(cmd::GetInterfaceStatus::Request()).bytes).value().BaseUnitReset());
    EXPECT_FALSE(cmd::GetSensorStatus::Decode(rig.Ask(cmd::GetInterfaceStatus::Request()).bytes).value().BaseUnitReset())
        << "the status flag is reported once";
    ASSERT_TRUE(rig.Start(6).synchronised);
    DataBlockOutcome b = rig.Block();
    EXPECT_TRUE(b.accepted);
    EXPECT_EQ(b.record.block_number, 0);
    // Ten more blocks pass the count of 3 again, which would show a fault that the restart had
    // armed a second time.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(rig.Block().accepted) << "the reset happens once";
    }
}

TEST(BaseUnitTest, VersionsChargeListeningAndDiagnosticsFollowTheScenario)
{
    BaseUnitRig rig(R"({"units": {"base": {"firmware": {"major": 2, "minor": 0, "letter": "C"}, "battery": 201},
                                  "red": {"firmware": {"major": 1, "minor": 5, "letter": 26}, "battery": 13},
                                  "blue": {"responding": false, "battery": 90}},
                        "base_unit": {"charge_state": 3, "charger_connected": true, "headphones_connected": false}})");
    EXPECT_EQ(cmd::GetInterfaceFirmwareVersion::Decode(rig.Ask(cmd::GetInterfaceFirmwareVersion::Request()).bytes), "FW-517-02-200C");
    const auto red = cmd::GetOutstationVersion::Decode(rig.Ask(cmd::GetOutstationVersion::Request(1)).bytes).value();
    EXPECT_TRUE(red.outstationAnswered);
    // Major 1 and a two-digit minor 05 give 105. The letter is given as the number 26 and appears
    // as a question mark.
    EXPECT_EQ(red.version, "FW-517-02-105?") << "an incompatible outstation version";
    // value() has to succeed for Blue too: an outstation's silence is told inside a valid reply,
    // not by the lack of one.
    EXPECT_FALSE(cmd::GetOutstationVersion::Decode(rig.Ask(cmd::GetOutstationVersion::Request(2)).bytes).value().outstationAnswered);

    ChargeStatus charge = cmd::FetchChargeStatus::Decode(rig.Ask(cmd::FetchChargeStatus::Request()).bytes).value();
    // The units' batteries come first, in unit order, so Blue's 90 has become 0; the last two are
    // the charge state and the charger flag.
    const ChargeStatus expected{201, 13, 0, 0, 0, 3, 1};
    EXPECT_EQ(charge, expected) << "a unit that does not answer reports no battery";

    EXPECT_EQ(cmd::StartListening::Decode(rig.Ask(cmd::StartListening::Request(1)).bytes), true);
    EXPECT_EQ(cmd::StartListening::Decode(rig.Ask(cmd::StartListening::Request(2)).bytes), false);
    EXPECT_EQ(cmd::StopListening::Decode(rig.Ask(cmd::StopListening::Request()).bytes), true);
    EXPECT_EQ(cmd::GetHeadphoneStatus::Decode(rig.Ask(cmd::GetHeadphoneStatus::Request()).bytes), false);

    const auto red_diagnostics = cmd::GetDiagnostics::Decode(rig.Ask(cmd::GetDiagnostics::Request(1)).bytes).value();
    EXPECT_TRUE(red_diagnostics.unitAnswered);
    EXPECT_NEAR(red_diagnostics.readings[0], 512, 2);
    EXPECT_FALSE(cmd::GetDiagnostics::Decode(rig.Ask(cmd::GetDiagnostics::Request(2)).bytes).value().unitAnswered);

    rig.Ask(cmd::SetLcd::Request(40, 90, 7));
    auto lcd = rig.Ask(cmd::GetLcd::Request()).bytes;
    // 17 is the type byte that GetLcd's reply repeats from its request; the three values set above
    // follow in the same order.
    EXPECT_EQ(std::vector<std::uint8_t>(lcd.begin(), lcd.end()), (std::vector<std::uint8_t>{17, 40, 90, 7}));
    // The encoder's result is dereferenced so that all three entries have one type, as the braced
    // list needs. Ask's own checks are the whole test here.
    for (const auto& request : {cmd::SetRadioMode::Request(2), cmd::ControlBeacons::Request(1), *EncodePowerModeRequest(26)}) {
        rig.Ask(request);  // acknowledged with their own type
    }
}

TEST(BaseUnitTest, RadioStatisticsFollowTheBitErrorRate)
{
    BaseUnitRig rig(R"({"units": {"red": {"radio_bit_error_rate": 0}, "blue": {"radio_bit_error_rate": 0.01},
                                  "yellow": {"present": false}}})");
    RadioStatsRecord clean = cmd::RadioStats::Decode(rig.Ask(cmd::RadioStats::Request(0, 1)).bytes).value();
    // 4096 bits in 16 packets are 256 bits to a packet.
    EXPECT_EQ(clean.TotalPackets, 16);
    EXPECT_EQ(clean.TotalBits, 4096);
    EXPECT_EQ(clean.BitErrors, 0);
    EXPECT_EQ(clean.UncorrectablePackets, 0);

    RadioStatsRecord noisy = cmd::RadioStats::Decode(rig.Ask(cmd::RadioStats::Request(2, 2)).bytes).value();
    // 0.01 * 4096 is 40.96; the margin accepts 16 to 66 errors, since errors at a given rate
    // scatter around it.
    EXPECT_NEAR(noisy.BitErrors, 41, 25) << "about 1% of 4096 bits";
    // A damaged byte holds one to eight wrong bits. With 41 bit errors there are thus at least 5
    // and at most 41 damaged bytes.
    EXPECT_GE(noisy.ByteErrors, noisy.BitErrors / 8);
    EXPECT_LE(noisy.ByteErrors, noisy.BitErrors);
    EXPECT_GT(noisy.PacketErrors, 0);

    RadioStatsRecord none = cmd::RadioStats::Decode(rig.Ask(cmd::RadioStats::Request(0, 3)).bytes).value();
    EXPECT_EQ(none.TotalPackets, 0) << "an absent unit counts as a failed radio exchange";
}

// A unit switched off in the middle of a radio test: the trigger counts the
// radio statistics exchanges the unit answered, nothing else.
TEST(BaseUnitTest, AUnitStopsAnsweringAfterItsRadioExchanges)
{
    BaseUnitRig rig(R"({"units": {"yellow": {"present": true}},
                        "faults": {"stop_answering": [{"unit": "yellow", "after_radio_exchanges": 2}]}})");
    // Every call is a real exchange and uses up one of Yellow's two when it names unit 3, so an
    // extra call would shift the checks below. 0 packets means that the unit did not answer.
    auto packets = [&](int unit) { return cmd::RadioStats::Decode(rig.Ask(cmd::RadioStats::Request(0, unit)).bytes)->TotalPackets; };
    EXPECT_TRUE(cmd::GetDiagnostics::Decode(rig.Ask(cmd::GetDiagnostics::Request(3)).bytes)->unitAnswered)
        << "other requests do not count";
    EXPECT_EQ(packets(1), 16) << "Red's exchanges do not count for Yellow";
    EXPECT_EQ(packets(3), 16);
    // Asking the unit object directly costs no exchange: the second one is still to come after
    // this line.
    EXPECT_TRUE(rig.unit.UnitAnswers(3));
    EXPECT_EQ(packets(3), 16) << "the second exchange is still answered";
    EXPECT_FALSE(rig.unit.UnitAnswers(3)) << "then Yellow is switched off";
    EXPECT_EQ(packets(3), 0);
    EXPECT_FALSE(cmd::GetDiagnostics::Decode(rig.Ask(cmd::GetDiagnostics::Request(3)).bytes)->unitAnswered);
    EXPECT_EQ(cmd::GetSensorStatus::Decode(rig.Ask(cmd::GetSensorStatus::Request(15)).bytes)->respondedMask, 1 | 2 | 4);

    // A count of 0 is already met before the first request arrives.
    BaseUnitRig atOnce(R"({"faults": {"stop_answering": [{"unit": "red", "after_radio_exchanges": 0}]}})");
    EXPECT_FALSE(atOnce.unit.UnitAnswers(1)) << "zero exchanges: off from the start";
}

TEST(BaseUnitTest, TheRadioModeAsLastSetIsKept)
{
    BaseUnitRig rig("{}");
    EXPECT_EQ(rig.unit.RadioMode(), 0);
    rig.Ask(cmd::SetRadioMode::Request(2));
    rig.Ask(cmd::SetRadioMode::Request(3));
    EXPECT_EQ(rig.unit.RadioMode(), 3);
    // Both requests count, although only the last mode is kept.
    EXPECT_EQ(rig.unit.Counts().radioModeSets, 2u);
}

TEST(BaseUnitTest, AnUndecodableRequestGetsNoReply)
{
    BaseUnitRig rig("{}");
    // The empty request has no type byte, so its length must be looked at before its first byte.
    const std::vector<std::vector<std::uint8_t>> bad{{}, {99}, {2}, {7, 0, 0, 0, 0}};
    for (const auto& request : bad) {
        std::string why;
        // Handle is called directly because Ask would record the missing reply as a failure.
        EXPECT_FALSE(rig.unit.Handle(request, &why));
        EXPECT_FALSE(why.empty());
    }
    EXPECT_EQ(rig.unit.Counts().rejected, bad.size());
}

}  // namespace
}  // namespace vex2::sim
