// The pipe between the sensors: CPipeSettingsDlg lists the segments from
// sensor 1 to sensor 2 (add, edit, delete, delete all, reorder);
// CEnterPipeSegmentDlg enters one segment. Values are shown in the settings'
// units and kept in SI units. Screens' thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pipes/pipe_segment.h"
#include "screens/instrument_screens.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CPipeMaterialsDB;
struct DocumentRecord;
}  // namespace vex2

namespace vex2::ui {

inline constexpr int IDD_PIPE_SETTINGS = 320;
inline constexpr int IDC_PIPE_LIST = 1059;
inline constexpr int IDC_PIPE_TOP_UNIT = 1057;
inline constexpr int IDC_PIPE_BOTTOM_UNIT = 1058;
inline constexpr int IDC_PIPE_ADD = 2301;
inline constexpr int IDC_PIPE_EDIT = 2302;
inline constexpr int IDC_PIPE_DELETE = 2303;
inline constexpr int IDC_PIPE_DELETE_ALL = 2304;
inline constexpr int IDC_PIPE_MOVE_UP = 1060;
inline constexpr int IDC_PIPE_MOVE_DOWN = 1061;

inline constexpr int IDD_ENTER_PIPE_SEGMENT = 316;
inline constexpr int IDC_SEGMENT_MATERIALS = 1197;
inline constexpr int IDC_SEGMENT_LENGTH = 1198;
inline constexpr int IDC_SEGMENT_DIAMETER = 1199;
inline constexpr int IDC_SEGMENT_VELOCITY = 1200;

// Edit states of the segment screen.
inline constexpr int SEGMENT_EDIT_DIAMETER = 0;
inline constexpr int SEGMENT_EDIT_VELOCITY = 1;
inline constexpr int SEGMENT_EDIT_LENGTH = 2;
inline constexpr int SEGMENT_EDIT_NONE = 18;

class CEnterPipeSegmentDlg : public CVexDialog {
    Q_OBJECT
public:
    CEnterPipeSegmentDlg(UiContext& ui, const CPipeMaterialsDB& db, bool imperial, bool milliseconds, QWidget* parent = nullptr);

    // Before opening: an existing segment to edit (else a new one).
    void SetSegment(const PipeSegment& segment);
    // After accepting: the segment in SI units.
    PipeSegment Segment() const;

    std::int16_t m_nMaterialIndex = 4;
    bool m_bEditing = false;
    float m_flLength = 0;    // display units
    float m_flDiameter = 0;  // display units
    float m_flVelocity = 0;  // display units
    int m_nEditState = SEGMENT_EDIT_NONE;

    void On1() override { begin_entry(SEGMENT_EDIT_LENGTH); }
    void On2() override { begin_entry(SEGMENT_EDIT_DIAMETER); }
    void On3() override { begin_entry(SEGMENT_EDIT_VELOCITY); }
    void OnUpArr() override { move_material(-1); }
    void OnDnArr() override { move_material(+1); }
    void OnTextInput() override;
    void OnEnter() override;
    void OnEsc() override;

protected:
    void OnInitDialog() override;

private:
    void begin_entry(int state);
    void move_material(int step);
    void lookup_velocity();
    void show_values();
    int edit_of(int state) const;

    const CPipeMaterialsDB& m_Db;
    bool m_bImperial;
    bool m_bMilliseconds;
    std::vector<int> m_MaterialOfRow;
};

// Keys 5 and 6 move the selected segment up and down: the hand-held has no
// pointer to tap the move pictures with.
class CPipeSettingsDlg : public CVexDialog {
    Q_OBJECT
public:
    CPipeSettingsDlg(UiContext& ui, const CPipeMaterialsDB& db, IInstrumentScreens& screens, bool imperial, bool milliseconds,
                     std::int32_t sensorCombination, QWidget* parent = nullptr);

    std::array<PipeSegment, MAX_PIPE_SEGMENTS> m_Pipe{};
    int m_nSelected = -1;

    int RowCount() const;
    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void On5() override { MoveSelected(-1); }
    void On6() override { MoveSelected(+1); }
    void On9() override;
    void OnUpArr() override;
    void OnDnArr() override;
    void OnEnter() override { EndDialog(IDOK); }
    void OnEsc() override { EndDialog(IDCANCEL); }
    // Swaps the selected segment with the one `step` rows away.
    void MoveSelected(int step);

protected:
    void OnInitDialog() override;

private:
    void load_pipe_details();
    bool need_selection();

    const CPipeMaterialsDB& m_Db;
    IInstrumentScreens& m_Screens;
    bool m_bImperial;
    bool m_bMilliseconds;
    std::int32_t m_nSensorCombination;
};

// The application's OnPipeSettings without telling the view: the list screen on
// a copy of the document's pipe; on accept the pipe is copied back, the depth
// chosen from it and the default filter applied. True when accepted. Without a
// database, 62144 (stop style) and false. Key 9 opens the materials editor
// through `screens`.
bool RunPipeSettings(UiContext& ui, CPipeMaterialsDB* db, IInstrumentScreens& screens, DocumentRecord& document, bool imperial,
                     bool milliseconds, std::int32_t sensorCombination, QWidget* parent);

}  // namespace vex2::ui
