#include "comms/unit_status.h"

#include <array>
#include <string_view>

#include "comms/thread_message_exchange.h"
#include "platform/trace.h"

namespace vex2 {

namespace {

constexpr int kBaseUnitBit = 1;

// Trace lines gathered under the exchange's lock and written after it is
// released: the lock is never held across output.
class DeferredTrace {
public:
    void Add(std::string_view line)
    {
        if (m_nCount < m_Lines.size()) {
            m_Lines[m_nCount++] = line;
        }
    }
    ~DeferredTrace()
    {
        for (std::size_t i = 0; i < m_nCount; ++i) {
            platform::Trace(m_Lines[i]);
        }
    }

private:
    std::array<std::string_view, 8> m_Lines{};  // literals only
    std::size_t m_nCount = 0;
};

}  // namespace

int BatteryBand(int batteryLevel)
{
    if (batteryLevel <= 0 || batteryLevel >= 256) {
        return BATTERY_BAND_NO_READING;
    }
    if (batteryLevel <= 13) {
        return 0;
    }
    if (batteryLevel <= 39) {
        return 1;
    }
    if (batteryLevel <= 64) {
        return 2;
    }
    if (batteryLevel <= 127) {
        return 3;
    }
    if (batteryLevel <= 191) {
        return 4;
    }
    return 5;
}

// The base unit is the link: one missed reply makes it not responding and turns
// comms dead. An outstation answers by radio and may miss a single reply, so it
// is only given up after two in a row.
void CThreadMessageExchange::SetSensorStatus(int respondedMask, int sensorMask, int whichMask)
{
    DeferredTrace trace;  // declared first: written after the lock is released
    std::lock_guard lock(m_Lock);

    if ((whichMask & kBaseUnitBit) != 0) {
        if ((respondedMask & kBaseUnitBit) != 0) {
            if (!m_bResponded[0]) {
                trace.Add("SetSensorStatus -------- SetCommsStatus to TRUE");
                m_bCommsAlive = true;
                m_bCommsStatusChanged = true;
            }
            m_bResponded[0] = true;
            m_bSensorConnected[0] = (sensorMask & kBaseUnitBit) != 0;
        } else {
            trace.Add("SetSensorStatus -------- Unit did not respond");
            if (m_bResponded[0]) {
                trace.Add("SetSensorStatus -------- SetCommsStatus to FALSE (TRUE)");
                m_bCommsAlive = false;
                m_bCommsStatusChanged = true;
            }
            m_bResponded[0] = false;
            m_bSensorConnected[0] = false;
        }
    }

    for (int unit = 1; unit < UNIT_COUNT; ++unit) {
        const int bit = 1 << unit;
        if ((whichMask & bit) == 0) {
            continue;
        }
        if ((respondedMask & bit) != 0) {
            m_bResponded[unit] = true;
            m_nMissCount[unit] = 0;
            m_bSensorConnected[unit] = (sensorMask & bit) != 0;
        } else {
            // Saturate rather than wrap: a unit left off for days stays missed.
            if (m_nMissCount[unit] < INT32_MAX) {
                ++m_nMissCount[unit];
            }
            if (m_nMissCount[unit] >= 2) {
                m_bResponded[unit] = false;
                m_bSensorConnected[unit] = false;
            }
        }
    }
}

// A block carries its unit's latest status and battery byte. Comms-alive is not
// touched: a block proves the base unit answers but the status poll owns that flag.
void CThreadMessageExchange::SetNewDataBlock(const DataBlockRecord& block, std::uint32_t samplingEpoch)
{
    DeferredTrace trace;
    std::lock_guard lock(m_Lock);
    m_NewDataBlock = block;
    m_nNewDataBlockEpoch = samplingEpoch;
    m_bNewDataBlock = true;

    const int unit = block.source;
    if (unit >= UNIT_COUNT) {
        return;
    }
    // The first four charge values are the battery levels; the charge slot
    // stays as fresh as it was.
    (*value_at<cmd::FetchChargeStatus>(0))[unit] = block.battery_level;

    const int status = block.sensor_status;
    if (status == STATUS_NO_RESPONSE_WAITING_REPLY) {
        if (unit == 1) {
            trace.Add("STATUS_NO_RESPONSE_WAITING_REPLY");
        } else if (unit == 0) {
            trace.Add("InterfaceResponded setting to FALSE");
        }
        m_bResponded[unit] = false;
    } else {
        m_bResponded[unit] = true;
    }

    if (status == STATUS_SENSOR_CONNECTED) {
        m_bSensorConnected[unit] = true;
    } else if (status <= STATUS_NO_RESPONSE_WAITING_REPLY) {
        if (unit == 1) {
            trace.Add("RedSensorNotConnected");
        }
        m_bSensorConnected[unit] = false;
    }
}

}  // namespace vex2
