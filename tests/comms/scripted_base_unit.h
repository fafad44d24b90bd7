// A base unit for comms tests: the real link layer (base-unit role) on one end of
// a test line, answering each request from a script, else with a plausible
// default. Service() runs one non-blocking pass; single-threaded tests call it
// from the hand-held port's read hook, so the base unit answers inside the
// hand-held's own service passes, deterministically on a virtual clock.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comms/command_set.h"
#include "comms/link_layer.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace vex2::test {

class ScriptedBaseUnit {
public:
    // Bytes to send back, or nothing: the request is acknowledged, never answered.
    using Reply = std::optional<std::vector<std::uint8_t>>;

    ScriptedBaseUnit(platform::ISerialPort& port, platform::IClock& clock)
        : m_Clock(clock), m_Link(port, clock, LinkOptions{LinkRole::BaseUnit})
    {
    }

    // The next request of `type` gets `reply`; scripts of a type are used in order.
    void Script(CommandType type, Reply reply) { m_Scripts[type].push_back({std::move(reply), 0}); }
    // The next request of `type` is answered `delayMs` after it arrived, as by a
    // base unit busy on the radio: perhaps after the hand-held gave up on it. A
    // late reply goes out ahead of the answers to requests that arrive meanwhile.
    void ScriptLate(CommandType type, std::vector<std::uint8_t> reply, std::uint32_t delayMs)
    {
        m_Scripts[type].push_back({std::move(reply), delayMs});
    }
    void ScriptTimes(CommandType type, int times, const Reply& reply)
    {
        for (int i = 0; i < times; ++i) {
            Script(type, reply);
        }
    }
    // Runs for every decoded request before it is answered (e.g. to queue a new
    // request in the exchange at that moment).
    void OnRequest(std::function<void(const BaseUnitRequest&)> hook) { m_OnRequest = std::move(hook); }
    // A silent base unit does nothing at all: no ACK, no reply, the link dies.
    void SetSilent(bool silent) { m_bSilent = silent; }

    void Service()
    {
        if (m_bSilent) {
            return;
        }
        m_Link.Service();
        while (!m_Late.empty() && m_Late.begin()->first <= m_Clock.GetTickCount()) {
            m_Outgoing.push_back(std::move(m_Late.begin()->second));
            m_Late.erase(m_Late.begin());
        }
        std::vector<std::uint8_t> message;
        while (m_Link.TryGetMessage(message)) {
            std::string error;
            const auto request = DecodeBaseUnitRequest(message, &error);
            if (!request) {
                m_Malformed.push_back(error);
                continue;
            }
            m_Requests.push_back(*request);
            if (m_OnRequest) {
                m_OnRequest(*request);
            }
            auto [reply, delayMs] = Answer(*request);
            if (reply && delayMs != 0) {
                m_Late.emplace(m_Clock.GetTickCount() + delayMs, std::move(*reply));
            } else if (reply) {
                m_Outgoing.push_back(std::move(*reply));
            }
        }
        // A reply the transmit window cannot take yet goes out in a later pass.
        while (!m_Outgoing.empty() && m_Link.QueueMessage(m_Outgoing.front().data(), m_Outgoing.front().size())) {
            m_Outgoing.pop_front();
        }
    }

    const std::vector<BaseUnitRequest>& Requests() const { return m_Requests; }
    std::vector<CommandType> RequestTypes() const
    {
        std::vector<CommandType> types;
        for (const auto& r : m_Requests) {
            types.push_back(r.type);
        }
        return types;
    }
    int Count(CommandType type) const
    {
        int n = 0;
        for (const auto& r : m_Requests) {
            n += r.type == type ? 1 : 0;
        }
        return n;
    }
    // (pattern, unit) of every RadioStats request, in order.
    std::vector<std::pair<int, int>> RadioStatsRequests() const
    {
        std::vector<std::pair<int, int>> asked;
        for (const auto& r : m_Requests) {
            if (r.type == CommandType::RadioStats) {
                asked.emplace_back(r.mode, r.unit);
            }
        }
        return asked;
    }
    // Unit masks of the status requests for outstations (mask other than 1).
    std::vector<int> OutstationPolls() const
    {
        std::vector<int> masks;
        for (const auto& r : m_Requests) {
            if (r.type == CommandType::Status && r.unitMask != 1) {
                masks.push_back(r.unitMask);
            }
        }
        return masks;
    }
    void ClearRequests() { m_Requests.clear(); }
    const std::vector<std::string>& Malformed() const { return m_Malformed; }

    // What the default replies report.
    StatusReply status{0x0F, 0x00, 0x0F};
    ChargeStatus charge{200, 150, 100, 50, 0, 0, 0};
    FirmwareVersion version{2, 0, 2};
    RadioStatsRecord radioStats{1000, 0, 125, 0, 13, 0, 0};  // a clean radio link
    std::uint8_t correlationSensors = 6;

private:
    struct Scripted {
        Reply reply;
        std::uint32_t delayMs = 0;
    };

    Scripted Answer(const BaseUnitRequest& request)
    {
        auto scripted = m_Scripts.find(request.type);
        if (scripted != m_Scripts.end() && !scripted->second.empty()) {
            Scripted answer = std::move(scripted->second.front());
            scripted->second.pop_front();
            return answer;
        }
        return {DefaultReply(request), 0};
    }

    Reply DefaultReply(const BaseUnitRequest& request)
    {
        switch (request.type) {
        case CommandType::InterfaceVersion: return cmd::GetInterfaceFirmwareVersion::EncodeReply(version);
        case CommandType::OutstationVersion: return cmd::GetOutstationVersion::EncodeReply(version);
        case CommandType::Status: return cmd::GetSensorStatus::EncodeReply(status);
        case CommandType::ChargeStatus: return cmd::FetchChargeStatus::EncodeReply(charge);
        case CommandType::StartSampling:
            m_nNextSource = 0;
            return cmd::StartSampling::EncodeReply(true, 0, 0);
        case CommandType::DataBlock: return cmd::GetDataBlock::EncodeReply(NextBlock(), false);
        case CommandType::StartListening: return cmd::StartListening::EncodeReply(true);
        case CommandType::StopListening: return cmd::StopListening::EncodeReply(true);
        case CommandType::HeadphoneStatus: return cmd::GetHeadphoneStatus::EncodeReply(true);
        case CommandType::Diagnostics: return cmd::GetDiagnostics::EncodeReply(DiagnosticsReadings{});
        case CommandType::RadioStats: return cmd::RadioStats::EncodeReply(radioStats);
        case CommandType::GetLcd: return cmd::GetLcd::EncodeReply(0, 0, 0);
        case CommandType::SelectSensors:
            correlationSensors = request.sensors;
            return EncodeAcknowledgeReply(request.type);
        default: return EncodeAcknowledgeReply(request.type);
        }
    }

    // Blocks of the correlated units in turn (unit order), numbered per unit.
    DataBlockRecord NextBlock()
    {
        std::vector<std::uint8_t> units;
        for (std::uint8_t unit = 0; unit < 4; ++unit) {
            if ((correlationSensors >> unit) & 1) {
                units.push_back(unit);
            }
        }
        if (units.empty()) {
            units.push_back(1);
        }
        DataBlockRecord block;
        block.source = units[m_nNextSource % units.size()];
        ++m_nNextSource;
        block.sensor_status = 1;
        block.battery_level = 180;
        block.block_number = m_BlockNumbers[block.source]++;
        block.block_size = 2800;
        for (std::size_t i = 0; i < block.samples.size(); ++i) {
            block.samples[i] = static_cast<std::uint8_t>(i + block.block_number);
        }
        return block;
    }

    platform::IClock& m_Clock;
    CLinkLayer m_Link;
    bool m_bSilent = false;
    std::map<CommandType, std::deque<Scripted>> m_Scripts;
    std::multimap<std::uint32_t, std::vector<std::uint8_t>> m_Late;  // by the tick they are due
    std::function<void(const BaseUnitRequest&)> m_OnRequest;
    std::deque<std::vector<std::uint8_t>> m_Outgoing;
    std::vector<BaseUnitRequest> m_Requests;
    std::vector<std::string> m_Malformed;
    std::size_t m_nNextSource = 0;
    std::map<std::uint8_t, std::uint16_t> m_BlockNumbers;
};

}  // namespace vex2::test
