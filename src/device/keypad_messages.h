// The private window messages of the keypad, posted (never sent) with both
// parameters 0 to whichever screen is in front.
#pragma once

#include <cstdint>

namespace vex2 {

inline constexpr std::uint32_t WM_KEY_1 = 33789;  // WM_KEY_1 + n - 1 for digit n (1..9)
inline constexpr std::uint32_t WM_KEY_2 = 33790;
inline constexpr std::uint32_t WM_KEY_3 = 33791;
inline constexpr std::uint32_t WM_KEY_4 = 33792;
inline constexpr std::uint32_t WM_KEY_5 = 33793;
inline constexpr std::uint32_t WM_KEY_6 = 33794;
inline constexpr std::uint32_t WM_KEY_7 = 33795;
inline constexpr std::uint32_t WM_KEY_8 = 33796;
inline constexpr std::uint32_t WM_KEY_9 = 33797;
inline constexpr std::uint32_t WM_KEY_0 = 33798;
inline constexpr std::uint32_t WM_KEY_UP = 33799;
inline constexpr std::uint32_t WM_KEY_DOWN = 33800;
inline constexpr std::uint32_t WM_KEY_ENTER = 33801;
inline constexpr std::uint32_t WM_KEY_ESC = 33802;
inline constexpr std::uint32_t WM_KEY_SPACE_RESERVED = 33805;  // never produced
inline constexpr std::uint32_t WM_TEXT_INPUT = 33804;
inline constexpr std::uint32_t WM_POWER_KEY = 33806;

inline constexpr std::uint32_t WM_KEY_FIRST = WM_KEY_1;
inline constexpr std::uint32_t WM_KEY_LAST = WM_POWER_KEY;

}  // namespace vex2
