// How the pipes module asks for a message to be shown. The core cannot reach the
// message dialog; whoever owns the screens implements this and hands it in. Every
// caller may pass nullptr (nothing is shown; the result codes still tell).
//
// Called on the screens' thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vex2 {

class IPipesMessageSink {
public:
    static constexpr int STOP = 16;
    static constexpr int WARNING = 48;

    virtual ~IPipesMessageSink() = default;
    // Shows string `stringId` of the string table with the stop or warning style.
    virtual void DisplayErrorMessage(std::uint32_t stringId, int style) = 0;
};

// Keeps what would have been shown; for tests and for callers that show later.
class RecordingPipesMessages : public IPipesMessageSink {
public:
    void DisplayErrorMessage(std::uint32_t stringId, int style) override { shown.emplace_back(stringId, style); }
    std::vector<std::pair<std::uint32_t, int>> shown;
};

inline void ShowPipesMessage(IPipesMessageSink* sink, std::uint32_t stringId, int style)
{
    if (sink)
        sink->DisplayErrorMessage(stringId, style);
}

// The message ids this module shows (string table entries).
namespace pipe_msg {
inline constexpr std::uint32_t E_MATERIAL_NAME_INDEX = 62122;
inline constexpr std::uint32_t E_RESTORE_DEFAULT_FILTERS_ERROR = 62124;
inline constexpr std::uint32_t E_RESTORE_DEFAULT_MAT_NAMES_ERROR = 62125;
inline constexpr std::uint32_t E_RESTORE_DEFAULT_DIA_VEL_ERROR = 62126;
inline constexpr std::uint32_t E_INVALID_DIAMETER_METRIC = 62127;
inline constexpr std::uint32_t E_INVALID_DIAMETER_IMPERIAL = 62128;
inline constexpr std::uint32_t E_INVALID_VELOCITY_IMPERIAL = 62129;
inline constexpr std::uint32_t E_INVALID_VELOCITY_METRIC = 62130;
inline constexpr std::uint32_t E_MATERIAL_NOT_CHOSEN = 62135;
inline constexpr std::uint32_t E_INVALID_LENGTH_METRIC = 62142;
inline constexpr std::uint32_t E_INVALID_LENGTH_IMPERIAL = 62143;
inline constexpr std::uint32_t E_DATABASE_MISSING = 62144;
inline constexpr std::uint32_t E_MATERIAL_TABLE_FULL = 62192;
inline constexpr std::uint32_t E_NOTCH_LOW_ABOVE_HIGH = 62198;
inline constexpr std::uint32_t E_PRESET_FILTERS_NOT_LOADED = 62199;
inline constexpr std::uint32_t E_NOTCH_NO_HIGH = 62200;
inline constexpr std::uint32_t E_HIGH_BELOW_LOW = 63182;
inline constexpr std::uint32_t E_LEAK_OUT_OF_BRACKET = 63276;
inline constexpr std::uint32_t E_INVALID_DIST_BETWEEN_LEAK_AND_A = 63278;
inline constexpr std::uint32_t E_INVALID_TIME_DELAY = 63280;
inline constexpr std::uint32_t E_LEAK_POSITION_NOT_CHOSEN = 63281;
inline constexpr std::uint32_t E_LEAK_TOO_CLOSE_TO_CENTRE = 63282;
inline constexpr std::uint32_t E_NOT_ONE_SEGMENT = 63283;
inline constexpr std::uint32_t E_MATERIAL_INDEX_CORRUPT = 63284;
// Regression point sets
inline constexpr std::uint32_t E_NO_PIPE_IN_FILE = 62358;
inline constexpr std::uint32_t E_SEGMENTS_DIFFER = 62359;
inline constexpr std::uint32_t E_PIPE_DIFFERS_FROM_PREVIOUS = 62360;
inline constexpr std::uint32_t E_CANNOT_CREATE_FILE = 62376;
inline constexpr std::uint32_t E_CANNOT_WRITE_FILE = 62377;
inline constexpr std::uint32_t E_CANNOT_OPEN_FILE = 62378;
inline constexpr std::uint32_t E_CANNOT_READ_FILE = 62379;
inline constexpr std::uint32_t E_KRF_NOT_SUPPORTED = 62381;
}  // namespace pipe_msg

}  // namespace vex2
