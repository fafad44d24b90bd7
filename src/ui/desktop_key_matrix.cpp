/*
 * Turns the PC's key presses into the row codes that a keypad scanner reads. An event filter on
 * the whole application offers a press of a key not yet held to the dialog in front, and passes
 * what is left to Press and Release, which keep the set of held keys. ScanRows draws that set as
 * row codes and counts how often each held key has been scanned. A release that comes too early
 * waits in a second set until that count reaches two.
 */
#include "ui/desktop_key_matrix.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "ui/ui_context.h"
#include "ui/vex_dialog.h"

namespace vex2::ui {

DesktopKeyMatrix::DesktopKeyMatrix(UiContext& ui, QObject* parent) : QObject(parent), m_Ui(ui)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

DesktopKeyMatrix::~DesktopKeyMatrix()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

// Keys may share a cell, as minus and Escape do at {0, 3}; row -1 makes the callers leave a key
// alone.
std::pair<int, int> DesktopKeyMatrix::CellOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_1: return {0, 0};
    case Qt::Key_2: return {0, 1};
    case Qt::Key_3: return {0, 2};
    case Qt::Key_Minus:
    case Qt::Key_Escape: return {0, 3};
    case Qt::Key_Up: return {0, 4};
    case Qt::Key_4: return {1, 0};
    case Qt::Key_5: return {1, 1};
    case Qt::Key_6: return {1, 2};
    case Qt::Key_Period:
    case Qt::Key_Comma: return {1, 3};  // the numeric pad's point in some layouts
    case Qt::Key_Plus:
    case Qt::Key_Return:
    case Qt::Key_Enter: return {1, 4};
    case Qt::Key_7: return {2, 0};
    case Qt::Key_8: return {2, 1};
    case Qt::Key_9: return {2, 2};
    case Qt::Key_0: return {2, 3};
    case Qt::Key_Down: return {2, 4};
    case Qt::Key_P: return {3, 0};
    default: return {-1, -1};
    }
}

// A cleared bit means a key down: 5 sits at {1, 1}, so holding it clears bit 1 of row 1. The power
// key's row 3 has no row code, but its scans are counted here too, so an early release of it also
// ends here.
platform::RowCodes DesktopKeyMatrix::ScanRows()
{
    platform::RowCodes rows = platform::NO_KEYS;
    for (int key : m_Held) {
        auto [row, column] = CellOf(key);
        if (row >= 0 && row < 3)
            rows[row] = static_cast<std::uint8_t>(rows[row] & ~(1u << column));
        ++m_ScansWhileHeld[key];
    }
    // Counted before the pending releases are dropped, so the scan that reports a key for the last
    // time is not yet an all-up scan.
    m_nScansSinceAllUp = m_Held.empty() ? m_nScansSinceAllUp + 1 : 0;
    for (auto it = m_ReleasePending.begin(); it != m_ReleasePending.end();) {
        // The row codes are already made, so a tap let go before any scan still shows in two of
        // them: its count goes 0, 1, 2 and it is dropped after the second.
        if (m_ScansWhileHeld[*it] >= 2) {
            m_Held.erase(*it);
            m_ScansWhileHeld.erase(*it);
            it = m_ReleasePending.erase(it);
        } else {
            ++it;
        }
    }
    return rows;
}

bool DesktopKeyMatrix::PowerKeyPressed()
{
    return m_Held.count(Qt::Key_P) != 0;
}

void DesktopKeyMatrix::Press(int qtKey)
{
    if (CellOf(qtKey).first < 0)
        return;
    if (m_Held.insert(qtKey).second)
        m_ScansWhileHeld[qtKey] = 0;
    // A key pressed again is down, so its waiting release must not drop it at a later scan.
    m_ReleasePending.erase(qtKey);
}

void DesktopKeyMatrix::Release(int qtKey)
{
    if (!m_Held.count(qtKey))
        return;
    if (m_ScansWhileHeld[qtKey] >= 2) {
        m_Held.erase(qtKey);
        m_ScansWhileHeld.erase(qtKey);
    } else {
        m_ReleasePending.insert(qtKey);
    }
}

void DesktopKeyMatrix::ReleaseAll()
{
    m_Held.clear();
    m_ScansWhileHeld.clear();
    m_ReleasePending.clear();
}

bool DesktopKeyMatrix::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (CellOf(key->key()).first < 0)
            return QObject::eventFilter(watched, event);
        // A screen with PC-keyboard keys of its own takes them before the
        // matrix; their release belongs to it too. Its keys repeat as the
        // system repeats them.
        if (event->type() == QEvent::KeyPress && !m_Held.count(key->key())) {
            CVexDialog* screen = m_Ui.ActiveDialog();
            if (screen && screen->OnDesktopKey(key->key(), (key->modifiers() & Qt::KeypadModifier) != 0)) {
                m_TakenByScreen.insert(key->key());
                return true;
            }
        }
        // Auto-repeat can send releases while the key is still down; only a real release ends the
        // screen's claim to it.
        if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat() && m_TakenByScreen.erase(key->key()))
            return true;
        // The scanner makes its own repeat; the system's is ignored.
        if (!key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress)
                Press(key->key());
            else
                Release(key->key());
        }
        return true;
    }
    if (event->type() == QEvent::ApplicationDeactivate)
        ReleaseAll();  // a key released in another window would stay held
    return QObject::eventFilter(watched, event);
}

}  // namespace vex2::ui
