// What the simulated base unit and outstations are like: the units, the pipe
// they sit on, its leaks, the background noise and the faults to inject.
//
// Read once at start-up from a JSON file (LoadScenarioFile) or text
// (ParseScenario); the result is a plain value that the simulator copies.
// Every field has a default, so "{}" is a valid scenario (a quiet metal main).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vex2::sim {

struct Recording;

// A recording a scenario names. The file is read and resampled to the
// outstations' rate while the scenario is parsed, so a bad one is refused
// there, with its field.
struct RecordingSpec {
    std::string file;        // as written; a relative path is from the scenario's folder
    int channel = 1;         // leak and background: the file's channel, 1 the first
    double start_s = 0.0;    // where in the file playing starts
    bool loop = false;       // at the end start again at start_s; else silence
    double level_db = 0.0;   // leak, background: RMS of the played part, dB re the unit amplitude
    double gain_db = 0.0;    // logger: gain on the samples, full scale = the unit amplitude
    std::shared_ptr<const Recording> audio;

    // The played part of a channel (1 the first): from start_s to the end.
    std::span<const float> Played(int channel) const;
};

// A synchronised multi-channel recording replayed as recorded at the units it
// is mapped to (field logger data): no pipe, no added noise.
struct LoggerSpec {
    RecordingSpec recording;
    std::array<int, 4> channelOfUnit{};  // per unit, the file's channel (1 the first); 0 none
};

inline constexpr int kUnitCount = 4;  // 0 base unit, 1 Red, 2 Blue, 3 Yellow
inline constexpr std::array<const char*, kUnitCount> kUnitNames{"base", "red", "blue", "yellow"};

enum class SensorType { None, Accelerometer, Hydrophone };

struct FirmwareSpec {
    int major = 2;
    int minor = 0;
    int letter = 2;  // 0 = 'A'; the hand-held shows a code above 25 as '?'
};

struct UnitSpec {
    bool present = true;      // switched on and in radio range
    bool responding = true;   // answers the base unit's radio
    SensorType sensor = SensorType::Accelerometer;
    int battery = 200;        // battery level byte 0..255
    FirmwareSpec firmware;
    // Along the pipe from its start. A sensor without a position is not on the
    // pipe and hears only its own noise.
    std::optional<double> position_m;
    double radio_bit_error_rate = 0.0; // for the PRBS and zero radio tests
    // The eleven ADC readings of the diagnostics reply, 0..1023 (1023 = 2.00 V).
    std::array<int, 11> diagnostics{512, 600, 700, 420, 1000, 310, 820, 650, 900, 880, 770};
    // Recorded background heard at this unit's sensor, added as it is.
    std::optional<RecordingSpec> background;
};

struct PipeSegmentSpec {
    std::string material = "cast_iron";
    double length_m = 100.0;
    double diameter_mm = 150.0;
    double velocity_mps = 0.0;   // 0: the material's typical value
    double beta_s_per_m = -1.0;  // attenuation exp(-beta*f*x); < 0: the material's value
};

enum class LeakShape { Flat, Band, Peak };

struct LeakSpec {
    double position_m = 50.0;
    double level_db = 0.0;       // source level, dB re the simulator's unit amplitude
    LeakShape shape = LeakShape::Band;
    double low_hz = 80.0;        // Band: pass band
    double high_hz = 900.0;
    double centre_hz = 400.0;    // Peak: resonance
    double width_hz = 150.0;
    // Instead of the synthetic noise: this recording is the leak's sound.
    std::optional<RecordingSpec> recording;
};

struct HumSpec {
    double level_db = -200.0;    // off
    double fundamental_hz = 50.0;
    int harmonics = 5;
};

struct TrafficSpec {
    double rate_per_min = 0.0;   // off
    double duration_s = 2.0;
    double level_db = 0.0;
};

struct NoiseSpec {
    double sensor_noise_db = -30.0;  // independent noise at each sensor
    HumSpec hum;
    TrafficSpec traffic;
};

enum class StartFailureKind { NotResponding, NotSynchronising, NoSensor };

struct StartFailureSpec {
    int unit = 2;
    StartFailureKind kind = StartFailureKind::NotResponding;
    int count = -1;  // start attempts that fail; -1: every attempt
};

// One trigger: the unit's own blocks, or (when set) the radio statistics
// exchanges with it that the base unit has answered (the radio test and the
// signal meter), so that a unit can be switched off in the middle of a test.
struct UnitEventSpec {
    int unit = 0;
    int after_blocks = 0;  // the unit's own blocks served before it happens
    std::optional<int> after_radio_exchanges;
};

// Exactly one trigger is set. The block count makes an outage land at a known
// point of a run, whatever the speed of the machine.
struct LinkOutageSpec {
    std::optional<double> at_s;        // seconds after the simulator started
    std::optional<int> after_blocks;   // valid data blocks sent, counted as base_reset_after_blocks
    double duration_s = 0.0;
};

struct FaultSpec {
    double byte_corruption_rate = 0.0;  // per byte, both directions
    double dropped_byte_rate = 0.0;     // per byte, both directions
    int reply_delay_ms = 0;             // added before every reply
    std::vector<LinkOutageSpec> link_outages;
    std::vector<UnitEventSpec> stop_answering;
    std::vector<UnitEventSpec> sensor_pulled;
    std::optional<int> base_reset_after_blocks;  // all blocks served in the run
    bool channel_busy = false;
    std::vector<StartFailureSpec> start_failures;
};

struct Scenario {
    // A quiet 100 m cast-iron main, Red at 0 m and Blue at its end, one leak at 40 m.
    Scenario();

    std::string name = "default";
    std::string description;
    std::uint32_t seed = 1;
    std::array<UnitSpec, kUnitCount> units;
    int charge_state = 0;           // base unit: 0 not on charge
    bool charger_connected = false;
    bool headphones_connected = true;
    std::vector<PipeSegmentSpec> segments;
    std::vector<LeakSpec> leaks;
    NoiseSpec noise;
    FaultSpec faults;
    std::optional<LoggerSpec> logger;

    double PipeLength() const;
};

// Parses a scenario. On failure returns nothing and sets `error` to one line
// naming the field (a dotted path such as "pipe.segments[1].length_m") and why.
// Recordings named by a relative path are read from `folder` (empty: the
// current directory); LoadScenarioFile gives the scenario file's folder.
std::optional<Scenario> ParseScenario(std::string_view json, std::string& error,
                                      const std::filesystem::path& folder = {});
std::optional<Scenario> LoadScenarioFile(const std::filesystem::path& file, std::string& error);

// The shipped scenarios' folder: the installed data folder's scenarios/, else
// sim/scenarios in the source tree.
std::filesystem::path ScenarioDirectory();
// A name without a folder or ".json" is looked up in ScenarioDirectory().
std::filesystem::path ResolveScenario(std::string_view nameOrPath);

const char* SensorTypeName(SensorType type);

}  // namespace vex2::sim
