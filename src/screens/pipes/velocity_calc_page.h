// The velocity of sound from a noise source of known position: CVelocityCalcPage
// asks for the pipe length, whether the source lies between the sensors and how
// far it is from sensor A, shows the velocity and may store it for a material and
// diameter; RunVelocityCalculation is the correlation view's entry to it. Values
// on the screen are in the settings' units. Screens' thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/vex_dialog.h"

class QWidget;

namespace vex2 {
class CPipeMaterialsDB;
struct DocumentRecord;
}  // namespace vex2

namespace vex2::ui {

inline constexpr int IDD_VELOCITY_CALC = 333;

// Panel 1: the pipe length
inline constexpr int IDC_VC_LENGTH_PROMPT = 1029;
inline constexpr int IDC_VC_LENGTH = 1198;
inline constexpr int IDC_VC_LENGTH_UNIT = 1030;
inline constexpr int IDC_VC_KEY_LENGTH = 1083;
// Panel 2: where the noise source is
inline constexpr int IDC_VC_PANEL2 = 1048;
inline constexpr int IDC_VC_BETWEEN_PROMPT = 1036;
inline constexpr int IDC_VC_YES = 1031;
inline constexpr int IDC_VC_NO = 1032;
inline constexpr int IDC_VC_SENSOR_A = 1040;
inline constexpr int IDC_VC_DISTANCE_PROMPT = 1038;
inline constexpr int IDC_VC_DISTANCE = 1039;
inline constexpr int IDC_VC_DISTANCE_UNIT = 1041;
inline constexpr int IDC_VC_KEY_YES_NO = 1084;
inline constexpr int IDC_VC_KEY_DISTANCE = 1085;
// Panel 3: the result and storing it
inline constexpr int IDC_VC_PANEL3 = 1049;
inline constexpr int IDC_VC_VELOCITY_PROMPT = 1042;
inline constexpr int IDC_VC_VELOCITY = 1043;
inline constexpr int IDC_VC_VELOCITY_UNIT = 1044;
inline constexpr int IDC_VC_MATERIAL_PROMPT = 1047;
inline constexpr int IDC_VC_MATERIALS = 1639;
inline constexpr int IDC_VC_STORE = 1034;
inline constexpr int IDC_VC_DIAMETER_PROMPT = 1045;
inline constexpr int IDC_VC_DIAMETER = 1199;
inline constexpr int IDC_VC_DIAMETER_UNIT = 1046;
inline constexpr int IDC_VC_KEY_STORE = 1086;
inline constexpr int IDC_VC_KEY_DIAMETER = 1087;
inline constexpr int IDC_VC_KEY_MATERIAL = 1088;
// Always shown
inline constexpr int IDC_VC_KEY_ACCEPT = 1089;
inline constexpr int IDC_VC_KEY_CANCEL = 1090;

inline constexpr int EDIT_VEL_CALC_PIPE = 8;
inline constexpr int EDIT_VEL_CALC_LEAK = 9;
inline constexpr int EDIT_VEL_CALC_DIAMETER = 10;
inline constexpr int VEL_CALC_YES_NO = 11;
inline constexpr int NO_EDIT = 18;

class CVelocityCalcPage : public CVexDialog {
    Q_OBJECT
public:
    explicit CVelocityCalcPage(UiContext& ui, QWidget* parent = nullptr);

    // Before opening. Length in m or ft, diameter in mm or in (display units).
    void SetPipeLength(float length) { m_flPipeLength = length; }
    void SetPipeDiameter(float diameter);
    void SetMaterialIndex(std::int32_t index) { m_nMaterialIndex = index; }
    // At most 20 names are kept.
    void SetMaterialNames(const std::vector<std::string>& names);
    void SetTimeDelay(float seconds) { m_flTimeDelay = seconds; }
    void SetUnits(bool imperial, bool milliseconds, std::int32_t sensorCombination);

    // After accepting, in display units.
    float PipeLength() const { return m_flPipeLength; }
    float CalculatedVelocity() const { return m_flCalculatedVelocity; }
    std::int32_t MaterialIndex() const { return m_nMaterialIndex; }
    bool Panel2Shown() const { return m_bPanel2Shown; }
    bool Panel3Shown() const { return m_bPanel3Shown; }
    int EditState() const { return m_nEditState; }

    int m_nRadioSelection = -1;
    std::uint8_t m_bStoreVelocity = 0;
    float m_flPipeDiameter = 0;

    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void On5() override;
    void OnUpArr() override { move_material(-1); }
    void OnDnArr() override { move_material(+1); }
    void OnTextInput() override;
    void OnEsc() override;
    void OnEnter() override;

protected:
    void OnInitDialog() override;

private:
    void ShowPanel2();
    bool ShowPanel3();  // false: the screen ended with cancel
    bool calculate_velocity();
    bool validate_distance();
    bool store_checks();
    void begin_entry(int state);
    void leave_entry(int state);
    void go_no_edit();
    void show_panel(int panel, bool show);
    void show_values();
    void set_choice(int selection);
    void move_material(int step);
    float length_metres() const;
    int edit_of(int state) const;

    float m_flPipeLength = 0;
    float m_flTempDistance = 0;
    std::uint8_t m_bInBracket = 0;
    float m_flTimeDelay = 0;
    float m_flCalculatedVelocity = 0;
    float m_flAcceptedDiameter = 0;  // what Esc returns the diameter to
    std::int32_t m_nMaterialIndex = -1;
    std::vector<std::string> m_MaterialNames;
    bool m_bImperial = false;
    bool m_bMilliseconds = false;
    std::int32_t m_nSensorCombination = 0;
    int m_nEditState = EDIT_VEL_CALC_PIPE;
    bool m_bPanel2Shown = false;
    bool m_bPanel3Shown = false;
};

// The application's OnVelocityCalculation: checks the time delay `timeDelay` (s)
// and the pipe of `document` (exactly one segment), runs the screen, and on
// accept stores the velocity in the materials database in memory when asked,
// applies the default filter and makes the single segment the screen's material,
// length, diameter and velocity. True when the pipe changed (the view is then
// told NEW_PIPE_DATA by the caller). Without a database, 62144 (stop style) and
// false.
bool RunVelocityCalculation(UiContext& ui, CPipeMaterialsDB* db, DocumentRecord& document, float timeDelay, bool imperial,
                            bool milliseconds, std::int32_t sensorCombination, QWidget* parent);

}  // namespace vex2::ui
