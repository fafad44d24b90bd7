// The two-station view's status: the system status group with the pictures,
// battery gauges, radio and sensor icons of the two correlated units and the
// base unit, the run status in its caption, the battery warnings, and the
// elapsed time of the run. Its controls belong to the view's dialog (looked up
// by id); the panel keeps the units' status copied from the exchange. Screens'
// thread only.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

class QGroupBox;

#include "app/run_supervisor.h"

namespace vex2 {
class CVEX2App;
class CThreadMessageExchange;
}  // namespace vex2

namespace vex2::ui {

class CVexDialog;

// Status group: picture, gauge, radio and sensor icon of each place.
inline constexpr int IDC_STATUS_GROUP = 2131;
inline constexpr int IDC_BASE_PICTURE = 2146;
inline constexpr int IDC_BASE_GAUGE = 1059;
inline constexpr int IDC_BASE_RADIO = 1130;
inline constexpr int IDC_BASE_SENSOR = 1131;
inline constexpr int IDC_LEFT_PICTURE = 1008;
inline constexpr int IDC_LEFT_GAUGE = 1060;
inline constexpr int IDC_LEFT_RADIO = 1104;
inline constexpr int IDC_LEFT_SENSOR = 1105;
inline constexpr int IDC_RIGHT_PICTURE = 1033;
inline constexpr int IDC_RIGHT_GAUGE = 1061;
inline constexpr int IDC_RIGHT_RADIO = 1128;
inline constexpr int IDC_RIGHT_SENSOR = 1129;
inline constexpr int IDC_ELAPSED = 1017;
inline constexpr int IDC_LEFT_UNIT = 1005;
inline constexpr int IDC_RIGHT_UNIT = 1028;

class CUnitStatusPanel {
public:
    // Registers `statusGroup` (made by the view with its other groups) and adds
    // the places' pictures to `dialog`, at the point of the layout where they
    // stack as they always have; the app gives the sensor combination, radio
    // power and clock.
    CUnitStatusPanel(CVexDialog& dialog, CVEX2App& app, QGroupBox* statusGroup);

    // The units' status of a period copied in: charge (when a new one came) and
    // each unit's responding and sensor flags; then drawn.
    void ShowStatus(const UnitsStatus& status);
    // The base unit's flags only (the view's start-up).
    void ShowBaseUnit(const UnitsStatus& status);
    bool Responding(int unit) const { return m_bResponding[unit]; }
    // The charger is no longer seen after a comms failure.
    void ForgetCharger() { m_bOnCharge = false; }
    // The unit pictures beside the graph and the three places, by the sensor
    // combination (the left place is hidden when the base unit is in the pair).
    void DisplayCorrelationSensors();
    // The sensor icon of `unit` (0 base unit .. 3 Yellow) in `place` (0 left,
    // 1 right, 2 the base unit's): its sensor while it responds with the sensor
    // connected, else none. Another unit number is traced and shows none.
    void DisplaySensorStatus(int place, int unit);

    // The caption after " - ": the run status.
    void SetStatusText(const QString& text);
    QString StatusCaption() const;

    // Elapsed time of the run: "00:00:00" when it starts, then as the
    // supervisor tells it (ShowRunElapsed does nothing before a start).
    void StartElapsed();
    void ClearElapsed();
    void ShowRunElapsed(const QString& text);
    // The opened document's elapsed text.
    void ShowElapsed(const QString& text);
    const QString& ElapsedText() const { return m_strElapsed; }

    std::array<bool, 4> m_bResponding{};
    std::array<bool, 4> m_bSensorConnected{};
    std::array<int, 4> m_nBatteryLevel{};
    bool m_bOnCharge = false;

private:
    void draw_unit_place(int place, int unit);

    CVexDialog& m_Dialog;
    CVEX2App& m_App;
    QGroupBox* m_pStatusGroup = nullptr;
    bool m_bStartTimeSet = false;
    QString m_strElapsed;
};

}  // namespace vex2::ui
