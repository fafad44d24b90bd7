// Choosing between key-matrix sources (platform/key_matrix.h): on the hand-held
// the GPIO matrix, on a PC the keyboard; the scanner never knows which it has.
//
// Called from the screens' thread only, from the keypad timer.
#pragma once

#include "platform/key_matrix.h"

namespace vex2 {

using KeyRows = platform::RowCodes;
inline constexpr std::uint8_t KEY_ROW_NONE = platform::ROW_NO_KEY;
inline constexpr KeyRows KEY_ROWS_NONE = platform::NO_KEYS;

// Whichever source first shows a key (or the power key) becomes the only source
// read from then on, so that the keyboard and the matrix never both feed the
// scanner.
class FirstKeySource final : public platform::IKeyMatrix {
public:
    FirstKeySource(platform::IKeyMatrix* matrix, platform::IKeyMatrix* keyboard)
        : m_pMatrix(matrix && matrix->Available() ? matrix : nullptr), m_pKeyboard(keyboard) {}

    KeyRows ScanRows() override;
    bool PowerKeyPressed() override;
    // 0 undecided, 1 key matrix, 2 desktop keyboard.
    int KeySource() const { return m_nKeySource; }

private:
    platform::IKeyMatrix* m_pMatrix;    // null when there is none (a PC)
    platform::IKeyMatrix* m_pKeyboard;  // null when there is none (the hand-held)
    int m_nKeySource = 0;
};

}  // namespace vex2
