// The PC keyboard as the hand-held's key matrix. While a key is held its cell
// shows in the row codes, so the keypad scanner debounces, repeats and types
// letters exactly as on the instrument.
//
// Keys (development mapping, plus the usual names): 1 2 3, minus or Escape
// (Esc), Up -> row 0; 4 5 6, full stop (point), plus or Return/Enter -> row 1;
// 7 8 9 0, Down -> row 2; the numeric pad alike; P is the power key. A screen
// in front may take some of these keys first (CVexDialog::OnDesktopKey).
//
// Screens' thread only.
#pragma once

#include <QObject>
#include <map>
#include <set>

#include "platform/key_matrix.h"

namespace vex2::ui {

class UiContext;

class DesktopKeyMatrix final : public QObject, public platform::IKeyMatrix {
    Q_OBJECT
public:
    // Watches the application's key events from now on; the mapped ones are
    // taken, so no widget sees them.
    // `ui`: whose screen in front is offered the keys first.
    explicit DesktopKeyMatrix(UiContext& ui, QObject* parent = nullptr);
    ~DesktopKeyMatrix() override;

    platform::RowCodes ScanRows() override;
    bool PowerKeyPressed() override;

    // Keys held down by a script (Qt key codes, as from the keyboard). A key
    // let go before the scanner has looked at it twice stays down until it
    // has: a busy machine that scans late must not lose or split a tap.
    void Press(int qtKey);
    void Release(int qtKey);
    void ReleaseAll();
    // True when no key is down and the scanner has seen that twice, so that
    // the next press is a press of its own.
    bool ReadyForNextKey() const { return m_Held.empty() && m_nScansSinceAllUp >= 2; }

    // (row, column) of a Qt key, or row -1 when it is not a keypad key; row 3
    // stands for the power key.
    static std::pair<int, int> CellOf(int qtKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UiContext& m_Ui;
    std::set<int> m_Held;
    std::map<int, int> m_ScansWhileHeld;  // per held key
    std::set<int> m_ReleasePending;
    int m_nScansSinceAllUp = 2;
    std::set<int> m_TakenByScreen;  // pressed keys a screen took, until released
};

}  // namespace vex2::ui
