// The three-station setup: CThreeStationSetup4 asks for the distances Red-Blue
// and Blue-Yellow on the keypad, then CThreeStationSetupDialog for the pipe
// material (its default filter band and velocity range), the sensor type and,
// for hydrophones, the pipe diameter. The three-station form runs the first,
// which runs the second from its confirmation step. Screens' thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/run_control.h"
#include "files/three_station_file.h"
#include "pipes/pipe_materials_db.h"
#include "ui/vex_dialog.h"

namespace vex2::ui {

// Wizard steps (m_DlgMode).
inline constexpr int THREE_MODE_SETUP_RED_BLUE = 16;
inline constexpr int THREE_MODE_SETUP_BLUE_YELLOW = 17;
inline constexpr int THREE_MODE_SETUP_CONFIRM = 19;

inline constexpr int IDC_3SU_PROMPT = 1200;
inline constexpr int IDC_3SU_ENTRY = 1201;
inline constexpr int IDC_3SU_RED_BLUE = 1202;
inline constexpr int IDC_3SU_BLUE_YELLOW = 1203;
inline constexpr int IDC_3SU_RED = 1204;
inline constexpr int IDC_3SU_BLUE = 1205;
inline constexpr int IDC_3SU_YELLOW = 1206;
inline constexpr int IDC_3SU_ENTER = 1207;
inline constexpr int IDC_3SU_ESC = 1208;

inline constexpr int IDC_3SD_MATERIALS = 1003;
inline constexpr int IDC_3SD_LOW = 1259;
inline constexpr int IDC_3SD_HIGH = 1261;
inline constexpr int IDC_3SD_SENSOR = 1262;
inline constexpr int IDC_3SD_DIAMETER = 2249;
inline constexpr int IDC_3SD_KEY_ACCEL = 1271;
inline constexpr int IDC_3SD_KEY_HYDRO = 1272;
inline constexpr int IDC_3SD_KEY_DIAMETER = 1273;

// Distances between the units, metres: 1 m to 2000 m inclusive.
inline constexpr float THREE_STATION_MIN_SPACING_M = 1.0f;
inline constexpr float THREE_STATION_MAX_SPACING_M = 2000.0f;
// "输入数据无效！\n\n有效数据范围是%0.0f - %0.0f"
inline constexpr int E_3ST_DISTANCE_INVALID = 62389;
// "输入管径无效。请输入有效的管径值。"
inline constexpr int E_3ST_DIAMETER_INVALID = 63262;

// A typed distance: digits with at most one point, in feet when `imperial`;
// the metres when it lies within the limits.
std::optional<float> ParseThreeStationDistance(const std::string& text, bool imperial);

// What the setup decided, handed to the form when the wizard is accepted.
struct ThreeStationSetup {
    float flRedBlue = 0;     // m
    float flBlueYellow = 0;  // m
    ThreeStationSetupRecord record;
    ThreeStationSetupVelocities velocities;
    int nMaterial = -1;       // the material chosen, -1 none
    float flDiameterMm = 0;   // hydrophones
};

// The pipe material, sensor type and diameter. Accepted, Result() holds the
// depths, the cut-offs, the sensor type and the velocities of the setup.
class CThreeStationSetupDialog : public CVexDialog {
    Q_OBJECT
public:
    CThreeStationSetupDialog(UiContext& ui, const CPipeMaterialsDB* materials, float redBlue, float blueYellow, bool imperial,
                             QWidget* parent = nullptr);

    const ThreeStationSetup& Result() const { return m_Setup; }
    int SelectedMaterial() const;
    std::int32_t SensorType() const { return m_nSensorType; }
    bool Editing() const { return m_bEditing; }

    void OnUpArr() override;
    void OnDnArr() override;
    void On1() override;
    void On2() override;
    void On3() override;
    void OnEnter() override;
    void OnEsc() override;
    void OnTextInput() override;

protected:
    void OnInitDialog() override;

private:
    void move_selection(int step);
    void show_default_cutoffs();
    void show_sensor();
    CutoffPair default_cutoffs(int material) const;
    bool diameter_ok() const;
    void end_editing();

    const CPipeMaterialsDB* m_pMaterials;
    float m_flRedBlue;
    float m_flBlueYellow;
    bool m_bImperial;
    std::vector<int> m_MaterialOfRow;
    std::int32_t m_nSensorType = 1;
    float m_flDiameter = 0;  // mm
    bool m_bEditing = false;
    ThreeStationSetup m_Setup;
};

// The distances wizard (steps 16, 17, 19).
class CThreeStationSetup4 : public CVexDialog {
    Q_OBJECT
public:
    CThreeStationSetup4(UiContext& ui, const CPipeMaterialsDB* materials, bool imperial, QWidget* parent = nullptr);

    int m_DlgMode = THREE_MODE_SETUP_RED_BLUE;
    const ThreeStationSetup& Result() const { return m_Setup; }

    void OnEnter() override;
    void OnEsc() override;
    void OnTextInput() override;

protected:
    void OnInitDialog() override;

private:
    void show_step();
    void begin_entry(const std::string& text);
    void refuse();
    QString distance_text(float metres, bool entered) const;

    const CPipeMaterialsDB* m_pMaterials;
    bool m_bImperial;
    std::string m_strRedBlue;
    std::string m_strBlueYellow;
    float m_flRedBlue = 0;
    float m_flBlueYellow = 0;
    bool m_bRedBlueSet = false;
    bool m_bBlueYellowSet = false;
    ThreeStationSetup m_Setup;
};

}  // namespace vex2::ui
