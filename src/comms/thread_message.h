// One request from a screen to the comms thread, and the ids that name them.
// Records are copied by value into and out of the exchange's queue; a fresh one
// has every number 0 and an empty port name. Fields a request does not use are
// ignored by the comms thread.
#pragma once

#include <cstdint>
#include <string>

namespace vex2 {

// Request ids (CThreadMessage::MessageType). The exchange refuses ids from
// TM_MESSAGE_COUNT up; the comms thread ignores negative ones.
inline constexpr std::int32_t TM_END_THREAD = 0;
inline constexpr std::int32_t TM_CONFIGURE_COM_PORT = 1;
inline constexpr std::int32_t TM_GET_INTERFACE_VERSION = 2;
inline constexpr std::int32_t TM_GET_OUTSTATION_VERSION = 3;
inline constexpr std::int32_t TM_GET_SENSOR_STATUS = 4;
inline constexpr std::int32_t TM_GET_CHARGE_STATUS = 5;
inline constexpr std::int32_t TM_START_LISTENING_MODE = 6;
inline constexpr std::int32_t TM_STOP_LISTENING_MODE = 7;
inline constexpr std::int32_t TM_SELECT_SENSORS = 8;
inline constexpr std::int32_t TM_SET_RADIO_MODE = 9;
inline constexpr std::int32_t TM_GET_HEADPHONE_STATUS = 10;
inline constexpr std::int32_t TM_GET_DIAGNOSTICS_INFO = 11;
inline constexpr std::int32_t TM_CONTROL_BEACONS = 12;
inline constexpr std::int32_t TM_START_SAMPLING = 13;          // first start of a run
inline constexpr std::int32_t TM_START_SAMPLING_RESTART = 14;  // restart or resume within a run
inline constexpr std::int32_t TM_GET_DATA_BLOCK = 15;
inline constexpr std::int32_t TM_STOP_CORRELATING = 16;
inline constexpr std::int32_t TM_SUSPEND_COMMS = 17;
inline constexpr std::int32_t TM_RESUME_COMMS = 18;
inline constexpr std::int32_t TM_GET_RADIO_DIAGNOSTICS_INFO = 19;
inline constexpr std::int32_t TM_REQUEST_SSM_STATS = 20;
inline constexpr std::int32_t TM_DSP_SET_LCD = 21;
inline constexpr std::int32_t TM_DSP_GET_LCD = 22;
inline constexpr std::int32_t TM_DSP_BACKLIGHT_OFF = 23;
inline constexpr std::int32_t TM_DSP_POWER_TURNOFF = 24;
inline constexpr std::int32_t TM_DSP_POWER_TURNON = 25;
inline constexpr std::int32_t TM_DSP_POWER_LOW = 26;
inline constexpr std::int32_t TM_DSP_POWER_OFF_BACKLIGHT_ON = 27;
inline constexpr std::int32_t TM_MESSAGE_COUNT = 28;

// The request's name as the comms thread traces it ("TM_GET_SENSOR_STATUS");
// "TM_UNKNOWN" outside 0..27. Both 13 and 14 are "TM_START_SAMPLING".
inline const char* ThreadMessageName(std::int32_t messageType)
{
    static constexpr const char* kNames[TM_MESSAGE_COUNT] = {
        "TM_END_THREAD",
        "TM_CONFIGURE_COM_PORT",
        "TM_GET_INTERFACE_VERSION",
        "TM_GET_OUTSTATION_VERSION",
        "TM_GET_SENSOR_STATUS",
        "TM_GET_CHARGE_STATUS",
        "TM_START_LISTENING_MODE",
        "TM_STOP_LISTENING_MODE",
        "TM_SELECT_SENSORS",
        "TM_SET_RADIO_MODE",
        "TM_GET_HEADPHONE_STATUS",
        "TM_GET_DIAGNOSTICS_INFO",
        "TM_CONTROL_BEACONS",
        "TM_START_SAMPLING",
        "TM_START_SAMPLING",
        "TM_GET_DATA_BLOCK",
        "TM_STOP_CORRELATING",
        "TM_SUSPEND_COMMS",
        "TM_RESUME_COMMS",
        "TM_GET_RADIO_DIAGNOSTICS_INFO",
        "TM_REQUEST_SSM_STATS",
        "TM_DSP_SET_LCD",
        "TM_DSP_GET_LCD",
        "TM_DSP_BACKLIGHT_OFF",
        "TM_DSP_POWER_TURNOFF",
        "TM_DSP_POWER_TURNON",
        "TM_DSP_POWER_LOW",
        "TM_DSP_POWER_OFF_BACKLIGHT_ON",
    };
    if (messageType < 0 || messageType >= TM_MESSAGE_COUNT)
        return "TM_UNKNOWN";
    return kNames[messageType];
}

// Private window messages the comms thread posts to screens (never sends).
inline constexpr std::uint32_t WM_SAMPLING_PROGRESS = 33807;        // wParam 1..8, lParam 1 or block count
inline constexpr std::uint32_t WM_SIGNAL_STATS_READY = 33808;       // to the signal meter
inline constexpr std::uint32_t WM_NEW_DATA_BLOCK = 33810;           // two-station run
inline constexpr std::uint32_t WM_NEW_DATA_BLOCK_3STATION = 33811;  // ThreeStationMode non-zero
inline constexpr std::uint32_t WM_DATA_BLOCK_FAILED = 33812;        // wParam 0..3 unit without sensor, -1 other
inline constexpr std::uint32_t WM_RADIO_DIAGNOSTICS_DONE = 33813;   // to the diagnostics window

// wParam values of WM_SAMPLING_PROGRESS.
inline constexpr std::intptr_t SAMPLING_STARTED = 1;             // id 13
inline constexpr std::intptr_t SAMPLING_START_FAILED = 2;        // id 13
inline constexpr std::intptr_t SAMPLING_EXPECT_BASE = 3;         // lParam = cycle count
inline constexpr std::intptr_t SAMPLING_EXPECT_RED = 4;
inline constexpr std::intptr_t SAMPLING_EXPECT_BLUE = 5;
inline constexpr std::intptr_t SAMPLING_EXPECT_YELLOW = 6;
inline constexpr std::intptr_t SAMPLING_RESTARTED = 7;           // id 14
inline constexpr std::intptr_t SAMPLING_RESTART_FAILED = 8;      // id 14

// Radio power levels, also the radio mode byte of TM_SET_RADIO_MODE.
inline constexpr std::int32_t RADIO_POWER_LOW = 2;
inline constexpr std::int32_t RADIO_POWER_HIGH = 3;

struct CThreadMessage {
    std::int32_t MessageType = 0;
    std::string PortName;                 // TM_CONFIGURE_COM_PORT
    std::int32_t Unit = 0;                // 0 base unit, 1 Red, 2 Blue, 3 Yellow
    std::int32_t UnitMask = 0;            // 1 base unit, 2 Red, 4 Blue, 8 Yellow
    std::uint8_t BeaconsOn = 0;           // 1 on, anything else off
    std::int32_t RadioMode = 0;           // RADIO_POWER_LOW or RADIO_POWER_HIGH
    std::int32_t CorrelationSensors = 0;  // unit mask of the pair
    std::uint8_t ThreeStationMode = 0;    // non-zero: part of a three-station run
    // TM_GET_DATA_BLOCK: which start of sampling of the run the request belongs
    // to; the block it brings carries it back (a request left over from before
    // a restart must not start a second chain of requests).
    std::uint32_t SamplingEpoch = 0;

    friend bool operator==(const CThreadMessage&, const CThreadMessage&) = default;
};

// A request with only its id set, the common case.
inline CThreadMessage MakeThreadMessage(std::int32_t messageType)
{
    CThreadMessage m;
    m.MessageType = messageType;
    return m;
}

}  // namespace vex2
