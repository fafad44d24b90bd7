/*
 * Reads keys from one of two sources and settles on the first that shows one. The row scan and the
 * power key share the choice, so a press seen by either fixes the source for both.
 */
#include "device/key_matrix_source.h"

namespace vex2 {

namespace {
bool any_key(const KeyRows& rows)
{
    for (auto r : rows)
        if (r != KEY_ROW_NONE)
            return true;
    return false;
}
}  // namespace

KeyRows FirstKeySource::ScanRows()
{
    // No null check is needed: the number is set only after that source has delivered a key.
    if (m_nKeySource == 1)
        return m_pMatrix->ScanRows();
    if (m_nKeySource == 2)
        return m_pKeyboard->ScanRows();
    // The matrix goes first, so it wins when both show a key.
    if (m_pMatrix) {
        KeyRows rows = m_pMatrix->ScanRows();
        if (any_key(rows)) {
            m_nKeySource = 1;
            return rows;
        }
    }
    if (m_pKeyboard) {
        KeyRows rows = m_pKeyboard->ScanRows();
        if (any_key(rows))
            m_nKeySource = 2;
        return rows;
    }
    return KEY_ROWS_NONE;
}

bool FirstKeySource::PowerKeyPressed()
{
    if (m_nKeySource == 1)
        return m_pMatrix->PowerKeyPressed();
    if (m_nKeySource == 2)
        return m_pKeyboard->PowerKeyPressed();
    if (m_pMatrix && m_pMatrix->PowerKeyPressed()) {
        m_nKeySource = 1;
        return true;
    }
    if (m_pKeyboard && m_pKeyboard->PowerKeyPressed()) {
        m_nKeySource = 2;
        return true;
    }
    return false;
}

}  // namespace vex2
