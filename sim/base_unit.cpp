/*
 * Plays the base unit's side of the protocol: each request is decoded, dispatched by type and
 * turned into reply bytes stamped with the tick at which they may be sent. Replies are not sent
 * here; the caller holds one until its tick has passed. Selecting sensors fixes which units take
 * part, a successful start resets the run, and each data block request then serves the next
 * selected unit in turn. Scripted faults change which units answer or have a sensor, and every
 * handler sees that through the same two predicates. Nothing here locks, so calls must come from
 * one thread at a time.
 */
#include "base_unit.h"

#include <algorithm>
#include <cmath>

namespace vex2::sim {

namespace {

constexpr double kBlockMs = kBlockSeconds * 1000.0;
// At real speed: radio round trips that a real base unit spends.
constexpr std::uint32_t kSyncMs = 1000;            // synchronising the units for sampling
constexpr std::uint32_t kSilentOutstationMs = 2000;  // waiting for an outstation that does not answer
// How far the hand-held may fall behind the sampling before the oldest blocks are
// dropped (the units' memory is finite).
constexpr std::uint64_t kMaxBacklogBlocks = 32;
constexpr std::uint64_t kBacklogAfterDrop = 16;

// Unit 0 is bit 0 and unit 3 is 0x08; the selection, status and start failure masks all share this
// layout.
constexpr std::uint8_t unit_bit(int unit)
{
    return static_cast<std::uint8_t>(1u << unit);
}

}  // namespace

BaseUnit::BaseUnit(const Scenario& scenario, platform::IClock& clock, BaseUnitOptions options)
    : scenario_(scenario),
      clock_(clock),
      options_(options),
      physics_(std::make_unique<LeakPhysics>(scenario)),
      rng_(scenario.seed ^ 0x5eedu)
{
    // Kept index for index with the scenario's start_failures, because the start handler walks
    // both lists with one subscript.
    for (const auto& f : scenario_.faults.start_failures) {
        startFailuresLeft_.push_back(f.count);
    }
    // The event counters are compared only after a block or radio exchange has been served, so a
    // threshold of 0 would strike one exchange late. Such events are applied here instead. When a
    // radio threshold is given it decides alone, and after_blocks is ignored.
    auto at_start = [](const UnitEventSpec& e) {
        return e.after_radio_exchanges ? *e.after_radio_exchanges == 0 : e.after_blocks == 0;
    };
    for (const auto& e : scenario_.faults.stop_answering) {
        if (at_start(e)) {
            stopped_[e.unit] = true;
        }
    }
    for (const auto& e : scenario_.faults.sensor_pulled) {
        if (at_start(e)) {
            pulled_[e.unit] = true;
        }
    }
}

BaseUnit::~BaseUnit() = default;

// Unit 0 is the base unit itself, so it answers whatever the scenario or a stop event says about
// it. The range check comes first because request bytes can name units that do not exist.
bool BaseUnit::UnitAnswers(int unit) const
{
    if (unit < 0 || unit >= kUnitCount) {
        return false;
    }
    const UnitSpec& u = scenario_.units[unit];
    return unit == 0 || (u.present && u.responding && !stopped_[unit]);
}

// A unit that does not answer counts as having no sensor, so callers that must tell the two cases
// apart have to test UnitAnswers first.
bool BaseUnit::UnitHasSensor(int unit) const
{
    return UnitAnswers(unit) && scenario_.units[unit].sensor != SensorType::None && !pulled_[unit];
}

// Fast mode drops only the extra delay that imitates radio time; the scenario's own reply_delay_ms
// still applies. With a delay of 50 and a silent outstation, the reply is due after 2050 ms at
// real speed and after 50 ms in fast mode.
PendingReply BaseUnit::reply_now(std::vector<std::uint8_t> bytes, std::uint32_t extraDelayMs) const
{
    PendingReply r;
    r.bytes = std::move(bytes);
    r.readyTick = clock_.GetTickCount() + static_cast<std::uint32_t>(scenario_.faults.reply_delay_ms) +
                  (options_.fast ? 0 : extraDelayMs);
    return r;
}

// Lists the selected units in ascending order, whether or not they answer. The block cursor is a
// position in this list, not a unit number: with mask 0x05, position 1 means unit 2.
std::vector<int> BaseUnit::unit_list() const
{
    std::vector<int> list;
    for (int u = 0; u < kUnitCount; ++u) {
        if (selected_ & unit_bit(u)) {
            list.push_back(u);
        }
    }
    return list;
}

// Returns nothing for a request that cannot be decoded or has no handler, and the caller then
// sends no reply at all. A unit that is silent or out of range still gets a reply, one that
// reports the failure.
std::optional<PendingReply> BaseUnit::Handle(std::span<const std::uint8_t> request, std::string* why)
{
    ++counts_.requests;
    std::string error;
    auto decoded = DecodeBaseUnitRequest(request, &error);
    if (!decoded) {
        ++counts_.rejected;
        if (why) {
            *why = error;
        }
        return std::nullopt;
    }
    const BaseUnitRequest& rq = *decoded;
    switch (rq.type) {
    case CommandType::InterfaceVersion: {
        const FirmwareSpec& fw = scenario_.units[0].firmware;
        return reply_now(cmd::GetInterfaceFirmwareVersion::EncodeReply(
            {static_cast<std::uint8_t>(fw.major), static_cast<std::uint8_t>(fw.minor),
             static_cast<std::uint8_t>(fw.letter)}));
    }
    case CommandType::OutstationVersion: {
        if (rq.unit >= kUnitCount || !UnitAnswers(rq.unit)) {
            return reply_now(cmd::GetOutstationVersion::EncodeReply(std::nullopt), kSilentOutstationMs);
        }
        const FirmwareSpec& fw = scenario_.units[rq.unit].firmware;
        return reply_now(cmd::GetOutstationVersion::EncodeReply(vex2::FirmwareVersion{
            static_cast<std::uint8_t>(fw.major), static_cast<std::uint8_t>(fw.minor),
            static_cast<std::uint8_t>(fw.letter)}));
    }
    case CommandType::Status:
        return handle_status(rq.unitMask);
    case CommandType::ChargeStatus: {
        ChargeStatus v{};
        // Outstations that do not answer read as 0, so the reader cannot tell them from a flat
        // battery by this value alone.
        for (int u = 0; u < kUnitCount; ++u) {
            v[u] = (u == 0 || UnitAnswers(u)) ? scenario_.units[u].battery : 0;
        }
        v[4] = 0;
        v[5] = scenario_.charge_state;
        v[6] = scenario_.charger_connected ? 1 : 0;
        return reply_now(cmd::FetchChargeStatus::EncodeReply(v));
    }
    case CommandType::SelectSensors:
        // Keeps the four unit bits, so unit_list never meets a higher one. A running run is
        // neither stopped nor renumbered by a new selection; the next block request simply uses
        // the new list.
        selected_ = rq.sensors & 0x0F;
        return reply_now(cmd::SelectSensors::EncodeReply());
    case CommandType::StartSampling:
        return handle_start_sampling();
    case CommandType::DataBlock:
        return handle_data_block();
    case CommandType::StartListening: {
        bool ok = rq.unit < kUnitCount && UnitHasSensor(rq.unit);
        return reply_now(cmd::StartListening::EncodeReply(ok));
    }
    case CommandType::StopListening:
        return reply_now(cmd::StopListening::EncodeReply(true));
    case CommandType::HeadphoneStatus:
        return reply_now(cmd::GetHeadphoneStatus::EncodeReply(scenario_.headphones_connected));
    case CommandType::SetLcd:
        // Only stored so that GetLcd can return the same three values.
        lcd_ = {rq.contrast, rq.onTime, rq.offTime};
        return reply_now(cmd::SetLcd::EncodeReply());
    case CommandType::GetLcd:
        return reply_now(cmd::GetLcd::EncodeReply(lcd_[0], lcd_[1], lcd_[2]));
    case CommandType::SetRadioMode:
        radioMode_ = rq.mode;
        ++counts_.radioModeSets;
        return reply_now(cmd::SetRadioMode::EncodeReply());
    case CommandType::PowerMode:
        return reply_now(cmd::PowerTurnOn::EncodeReply());  // the same for every mode
    case CommandType::ControlBeacons:
        return reply_now(cmd::ControlBeacons::EncodeReply());
    case CommandType::Diagnostics:
        return handle_diagnostics(rq.unit);
    case CommandType::RadioStats:
        return handle_radio_stats(rq.unit);
    }
    ++counts_.rejected;
    if (why) {
        *why = "request type without a handler";
    }
    return std::nullopt;
}

PendingReply BaseUnit::handle_status(std::uint8_t mask)
{
    StatusReply s;
    std::uint32_t delay = 0;
    // The base unit reports itself even when its bit is missing from the request mask.
    s.respondedMask = 1;
    s.sensorMask = UnitHasSensor(0) ? 1 : 0;
    for (int u = 1; u < kUnitCount; ++u) {
        if ((mask & unit_bit(u)) == 0) {
            continue;
        }
        if (UnitAnswers(u)) {
            s.respondedMask |= unit_bit(u);
            if (UnitHasSensor(u)) {
                s.sensorMask |= unit_bit(u);
            }
        } else {
            // Assigned rather than added, so two silent outstations cost the same single wait as
            // one.
            delay = kSilentOutstationMs;
        }
    }
    // The flag goes out in one status reply and is then cleared; a scripted base reset arms it
    // again.
    if (!resetReported_) {
        s.flags |= 0x80;
        resetReported_ = true;
    }
    if (scenario_.faults.channel_busy) {
        s.flags |= 0x40;
    }
    return reply_now(cmd::GetSensorStatus::EncodeReply(s), delay);
}

PendingReply BaseUnit::handle_start_sampling()
{
    ++counts_.startAttempts;
    std::uint8_t a = 0;  // units that do not answer
    std::uint8_t b = 0;  // units that do not synchronise (both: no sensor)
    // The two masks together encode three failures: a alone means no answer, b alone means no
    // synchronisation, and both mean no sensor. If unit 1 is silent and unit 2 has no sensor, a is
    // 0x06 and b is 0x04.
    for (int u : unit_list()) {
        if (!UnitAnswers(u)) {
            a |= unit_bit(u);
        } else if (!UnitHasSensor(u)) {
            a |= unit_bit(u);
            b |= unit_bit(u);
        }
    }
    for (std::size_t i = 0; i < scenario_.faults.start_failures.size(); ++i) {
        const StartFailureSpec& f = scenario_.faults.start_failures[i];
        // A failure is used up only by a start that includes its unit. A count of 2 spoils the
        // first two such starts and then stays at 0; a negative count is never decremented, so it
        // spoils every one.
        if ((selected_ & unit_bit(f.unit)) == 0 || startFailuresLeft_[i] == 0) {
            continue;
        }
        if (startFailuresLeft_[i] > 0) {
            --startFailuresLeft_[i];
        }
        switch (f.kind) {
        case StartFailureKind::NotResponding: a |= unit_bit(f.unit); break;
        case StartFailureKind::NotSynchronising: b |= unit_bit(f.unit); break;
        case StartFailureKind::NoSensor:
            a |= unit_bit(f.unit);
            b |= unit_bit(f.unit);
            break;
        }
    }
    // A refused start returns before the run state is touched, so a run already under way keeps
    // its numbering and timing.
    if (a != 0 || b != 0) {
        ++counts_.startFailures;
        return reply_now(cmd::StartSampling::EncodeReply(false, a, b), kSyncMs);
    }
    // A (re)start synchronises the units afresh: numbering begins again at 0 and
    // the units start a new sampling run.
    PendingReply r = reply_now(cmd::StartSampling::EncodeReply(true, 0, 0), kSyncMs);
    sampling_ = true;
    resetDuringRun_ = false;
    // Sampling is taken to begin when the start reply falls due, not when the request came in, so
    // the synchronising delay does not count as sampled time.
    runStartTick_ = r.readyTick;
    instant_ = 0;
    cursor_ = 0;
    blocksInRun_ = 0;
    return r;
}

// Counts the unit's own valid blocks across all runs. It is called after the block has been
// filled, so with after_blocks at 5 the fifth block still carries samples and the fault shows from
// the sixth request for that unit.
void BaseUnit::apply_block_events(int unit)
{
    ++unitBlocks_[unit];
    for (const auto& e : scenario_.faults.stop_answering) {
        if (e.unit == unit && !e.after_radio_exchanges &&
            unitBlocks_[unit] >= static_cast<std::uint64_t>(e.after_blocks)) {
            stopped_[unit] = true;
        }
    }
    for (const auto& e : scenario_.faults.sensor_pulled) {
        if (e.unit == unit && !e.after_radio_exchanges &&
            unitBlocks_[unit] >= static_cast<std::uint64_t>(e.after_blocks)) {
            pulled_[unit] = true;
        }
    }
}

// The same scheme counted in answered radio tests. Events with a radio threshold are skipped by
// the block version and the others are skipped here, so no event can fire from both counters.
void BaseUnit::apply_radio_events(int unit)
{
    ++unitRadioExchanges_[unit];
    for (const auto& e : scenario_.faults.stop_answering) {
        if (e.unit == unit && e.after_radio_exchanges &&
            unitRadioExchanges_[unit] >= static_cast<std::uint64_t>(*e.after_radio_exchanges)) {
            stopped_[unit] = true;
        }
    }
    for (const auto& e : scenario_.faults.sensor_pulled) {
        if (e.unit == unit && e.after_radio_exchanges &&
            unitRadioExchanges_[unit] >= static_cast<std::uint64_t>(*e.after_radio_exchanges)) {
            pulled_[unit] = true;
        }
    }
}

PendingReply BaseUnit::handle_data_block()
{
    const std::vector<int> list = unit_list();
    DataBlockRecord block;
    block.block_size = static_cast<std::uint16_t>(DataBlockRecord::kSampleBytes);

    // blocksTotal_ runs on across restarts and resetDone_ is never cleared here, so the reset
    // happens once in the simulator's life, not once per run.
    if (sampling_ && scenario_.faults.base_reset_after_blocks && !resetDone_ &&
        blocksTotal_ >= static_cast<std::uint64_t>(*scenario_.faults.base_reset_after_blocks)) {
        // The base unit restarts: the run is gone, and it says so in every block
        // reply until sampling is started again, and once in a status reply.
        resetDone_ = true;
        sampling_ = false;
        resetDuringRun_ = true;
        resetReported_ = false;
    }
    // Without a run or a selection the request still gets a block reply, with no samples. The
    // caller records it like any other because isDataBlock is set.
    if (!sampling_ || list.empty()) {
        block.source = static_cast<std::uint8_t>(list.empty() ? 0 : list.front());
        block.sensor_status = resetDuringRun_ ? 1 : 0;  // the reset flag is read only for a valid status
        block.battery_level = static_cast<std::uint8_t>(scenario_.units[block.source].battery);
        PendingReply r = reply_now(cmd::GetDataBlock::EncodeReply(block, resetDuringRun_));
        r.isDataBlock = true;
        return r;
    }

    // The selection may have shrunk since the last block, which would leave the cursor past the
    // end of the list.
    if (cursor_ >= list.size()) {
        cursor_ = 0;
    }
    if (cursor_ == 0) {
        if (!options_.fast && instant_ > 0) {
            // Drop what the units could not have kept while the hand-held lagged.
            const auto elapsed = static_cast<std::int32_t>(clock_.GetTickCount() - runStartTick_);
            // The start tick can still lie ahead of the clock, which makes the elapsed time
            // negative; clamping to 0 keeps the unsigned cast from giving a huge count.
            const auto sampled = static_cast<std::uint64_t>(std::max(0.0, elapsed / kBlockMs));
            // With instant_ at 10 and 50 block times sampled, 50 exceeds 42, so numbering jumps to
            // 34 and the hand-held sees a gap. Checking only at cursor 0 keeps one number for all
            // units of a round.
            if (sampled > instant_ + kMaxBacklogBlocks) {
                instant_ = sampled - kBacklogAfterDrop;
            }
        }
        // Fetched once per round and shared by every unit in it, so blocks with the same number
        // come from the same simulated instant. Fetching per unit would break the time relation
        // between the sensors.
        current_ = physics_->NextBlocks();
    }
    const int unit = list[cursor_];
    const UnitSpec& spec = scenario_.units[unit];
    block.source = static_cast<std::uint8_t>(unit);
    block.battery_level = static_cast<std::uint8_t>(spec.battery);
    // The number on the wire wraps from 65535 to 0, while instant_ itself keeps counting for the
    // timing below.
    block.block_number = static_cast<std::uint16_t>(instant_ & 0xFFFF);
    if (!UnitAnswers(unit)) {
        block.sensor_status = 4;  // the unit did not answer the base unit
    } else if (!UnitHasSensor(unit)) {
        block.sensor_status = 0;
    } else {
        const CodedSpectrum coded = CodeUnitSpectrum(UnitBlockSpectrum(current_[unit]));
        block.sensor_status = 1;
        block.gain_exponent = coded.gain_exponent;
        block.samples = coded.samples;
        ++counts_.blocksServed;
        ++blocksTotal_;
        ++blocksInRun_;
        apply_block_events(unit);
    }

    PendingReply r = reply_now(cmd::GetDataBlock::EncodeReply(block, false));
    r.isDataBlock = true;
    if (!options_.fast) {
        // Block n of the run exists once n + 1 block times have been sampled.
        const std::uint32_t ready =
            runStartTick_ + static_cast<std::uint32_t>(std::llround((instant_ + 1) * kBlockMs));
        // The signed difference survives a wrap of the tick counter. Only a later time replaces
        // the reply's own, so a block that is already overdue still waits out the scenario's reply
        // delay.
        if (static_cast<std::int32_t>(ready - r.readyTick) > 0) {
            r.readyTick = ready;
        }
    }
    // The instant moves on after the last listed unit, whether or not the units in the round
    // answered.
    if (++cursor_ >= list.size()) {
        cursor_ = 0;
        ++instant_;
    }
    return r;
}

PendingReply BaseUnit::handle_radio_stats(std::uint8_t unit)
{
    RadioStatsRecord stats;
    // Unit 0 has no radio path to itself, so it gets the same zeroed record as a silent unit.
    if (unit >= 1 && unit < kUnitCount && UnitAnswers(unit)) {
        // 16 packets of 32 bytes each; an error-correcting code mends up to two
        // bit errors in a packet.
        constexpr int kPackets = 16;
        constexpr int kPacketBytes = 32;
        const double ber = scenario_.units[unit].radio_bit_error_rate;
        std::bernoulli_distribution flip(std::clamp(ber, 0.0, 1.0));
        stats.TotalPackets = kPackets;
        stats.TotalBytes = kPackets * kPacketBytes;
        stats.TotalBits = kPackets * kPacketBytes * 8;
        for (int p = 0; p < kPackets; ++p) {
            int packetBits = 0;
            for (int byte = 0; byte < kPacketBytes; ++byte) {
                int byteBits = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    // At a zero error rate nothing is drawn, so the random sequence that the
                    // diagnostics jitter shares is left where it was.
                    byteBits += (ber > 0 && flip(rng_)) ? 1 : 0;
                }
                packetBits += byteBits;
                stats.ByteErrors += byteBits > 0 ? 1 : 0;
            }
            stats.BitErrors += static_cast<std::uint16_t>(packetBits);
            stats.PacketErrors += packetBits > 0 ? 1 : 0;
            // A packet with three flipped bits in two bytes adds 3 bit errors, 2 byte errors, 1
            // packet error and 1 uncorrectable packet; with two flipped bits it would still be
            // correctable.
            stats.UncorrectablePackets += packetBits > 2 ? 1 : 0;
        }
        apply_radio_events(unit);
        return reply_now(cmd::RadioStats::EncodeReply(stats));
    }
    return reply_now(cmd::RadioStats::EncodeReply(stats), kSilentOutstationMs / 2);
}

PendingReply BaseUnit::handle_diagnostics(std::uint8_t unit)
{
    if (unit >= kUnitCount || !UnitAnswers(unit)) {
        return reply_now(cmd::GetDiagnostics::EncodeReply(std::nullopt), kSilentOutstationMs);
    }
    DiagnosticsReadings readings{};
    std::uniform_int_distribution<int> jitter(-2, 2);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        int v = scenario_.units[unit].diagnostics[i];
        // Jitter is at most 2 either way, so 3 to 1020 can only become 1 to 1022 and the unsigned
        // cast never sees a negative value. Readings outside that band are passed on exactly as
        // the scenario gives them.
        if (v > 2 && v < 1021) {
            v += jitter(rng_);  // a live ADC never reads quite the same twice
        }
        readings[i] = static_cast<std::uint16_t>(v);
    }
    return reply_now(cmd::GetDiagnostics::EncodeReply(readings));
}

}  // namespace vex2::sim
