// The status model of the four units (base unit, Red, Blue, Yellow): how status
// replies and data blocks change "responded", "sensor connected", the miss
// counters and comms-alive, and the battery bands every battery picture uses.
//
// The rules live here as the bodies of CThreadMessageExchange::SetSensorStatus
// and CThreadMessageExchange::SetNewDataBlock (declared with the exchange; they
// run under its lock, called by the comms thread). BatteryBand is a pure
// function for any thread.
#pragma once

namespace vex2 {

// Battery bands: 0 exhausted (1..13), 1 low (14..39), 2 (40..64), 3 (65..127),
// 4 (128..191), 5 full (192..255), 6 no reading (0 or less, 256 and above).
inline constexpr int BATTERY_BAND_EXHAUSTED = 0;
inline constexpr int BATTERY_BAND_LOW = 1;
inline constexpr int BATTERY_BAND_FULL = 5;
inline constexpr int BATTERY_BAND_NO_READING = 6;

int BatteryBand(int batteryLevel);

// Unit status codes (DataBlockRecord::sensor_status).
inline constexpr int STATUS_SENSOR_CONNECTED = 1;
inline constexpr int STATUS_NO_RESPONSE_WAITING_REPLY = 4;  // the unit did not answer
// Codes 0, 2, 3: no sensor; 5 and above: the unit's flags are left alone.

}  // namespace vex2
