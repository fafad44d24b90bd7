// Where the keypad scanner reads the keys from: the hand-held's GPIO key matrix,
// the PC keyboard (Qt side) or a script in tests. The choice is made where the
// application is assembled; the scanner never knows which one it has.
//
// Called from the screens' thread only, from the keypad timer.
#pragma once

#include <array>
#include <cstdint>

namespace vex2 {

// A row code is five active-low column bits; 31 means no key in the row.
inline constexpr std::uint8_t KEY_ROW_NONE = 31;
using KeyRows = std::array<std::uint8_t, 4>;
inline constexpr KeyRows KEY_ROWS_NONE{KEY_ROW_NONE, KEY_ROW_NONE, KEY_ROW_NONE, KEY_ROW_NONE};

class IKeyMatrixSource {
public:
    virtual ~IKeyMatrixSource() = default;
    // Selects rows 0..3 in turn and returns their codes.
    virtual KeyRows ScanRows() = 0;
    virtual bool PowerKeyPressed() = 0;
    // Writes the idle select code; only the hardware needs it.
    virtual void Idle() {}
};

// Whichever source first shows a key (or the power key) becomes the only source
// read from then on, as on the hand-held where the PC keyboard and the matrix
// could otherwise both feed the scanner.
class FirstKeySource final : public IKeyMatrixSource {
public:
    FirstKeySource(IKeyMatrixSource* matrix, IKeyMatrixSource* keyboard)
        : m_pMatrix(matrix), m_pKeyboard(keyboard) {}

    KeyRows ScanRows() override;
    bool PowerKeyPressed() override;
    void Idle() override;
    // 0 undecided, 1 key matrix, 2 desktop keyboard.
    int KeySource() const { return m_nKeySource; }

private:
    IKeyMatrixSource* m_pMatrix;    // may be null (no matrix on a PC)
    IKeyMatrixSource* m_pKeyboard;  // may be null (no keyboard on the hand-held)
    int m_nKeySource = 0;
};

}  // namespace vex2
