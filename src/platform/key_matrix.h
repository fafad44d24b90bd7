// The keypad's key matrix as the scanner sees it: four row codes of five
// active-low column bits (31 = no key in the row) and the power-key flag.
// Implementations: the desktop keyboard and the hand-held's GPIO block (screens'
// side), and ScriptedKeyMatrix for tests. Called from the screens' thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

namespace vex2::platform {

using RowCodes = std::array<std::uint8_t, 4>;
inline constexpr std::uint8_t ROW_NO_KEY = 31;
inline constexpr RowCodes NO_KEYS = {ROW_NO_KEY, ROW_NO_KEY, ROW_NO_KEY, ROW_NO_KEY};

class IKeyMatrix {
public:
    virtual ~IKeyMatrix() = default;
    virtual RowCodes ScanRows() = 0;
    virtual bool PowerKeyPressed() = 0;
    // False when the hardware behind it is missing (the GPIO block on a PC).
    virtual bool Available() const { return true; }
};

// Holds whatever the test last pressed; a test presses and releases keys between
// scanner ticks on the virtual clock.
class ScriptedKeyMatrix final : public IKeyMatrix {
public:
    RowCodes ScanRows() override { ++scans_; return rows_; }
    bool PowerKeyPressed() override { return power_; }

    // Presses the key at (row, column) alone; column 0..4, row 0..3.
    void Press(int row, int column)
    {
        rows_ = NO_KEYS;
        rows_[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(ROW_NO_KEY & ~(1u << column));
    }
    void SetRows(const RowCodes& rows) { rows_ = rows; }
    void SetPowerKey(bool pressed) { power_ = pressed; }
    void ReleaseAll() { rows_ = NO_KEYS; power_ = false; }
    int Scans() const { return scans_; }

private:
    RowCodes rows_ = NO_KEYS;
    bool power_ = false;
    int scans_ = 0;
};

}  // namespace vex2::platform
