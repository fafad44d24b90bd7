// The materials editor: CCustomPipeDlg keeps the materials table of the
// database (add, rename and delete materials; add, edit and delete the
// diameter/velocity entries of a material; restore the factory database),
// CMaterialNameDlg takes a material name by multi-tap, CEnterDiameterVelocityDlg
// one diameter/velocity pair. The editor works on a copy of the table: only
// accepting it changes the database, which RunCustomPipeOptions then saves at
// once. Values on the screens are in the settings' units, the table in mm and
// m/s. Screens' thread only.
#pragma once

#include <cstdint>
#include <string>

#include "pipes/material_record.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CPipeMaterialsDB;
class CVEX2App;
}  // namespace vex2

namespace vex2::ui {

inline constexpr int IDD_CUSTOM_PIPE = 307;
inline constexpr int IDC_CUSTOM_MATERIALS = 1036;
inline constexpr int IDC_CUSTOM_ENTRIES = 1048;
inline constexpr int IDC_CUSTOM_DIAMETER_TEXT = 1050;   // the selected entry's values
inline constexpr int IDC_CUSTOM_VELOCITY_TEXT = 1051;
inline constexpr int IDC_CUSTOM_ADD_MATERIAL = 1211;    // key 1
inline constexpr int IDC_CUSTOM_DELETE_MATERIAL = 1421; // key 2
inline constexpr int IDC_CUSTOM_RENAME_MATERIAL = 1423; // key 3
inline constexpr int IDC_CUSTOM_ADD_ENTRY = 1425;       // key 4
inline constexpr int IDC_CUSTOM_DELETE_ENTRY = 1427;    // key 5
inline constexpr int IDC_CUSTOM_EDIT_ENTRY = 1429;      // key 6

inline constexpr int IDD_MATERIAL_NAME = 310;
inline constexpr int IDC_MATERIAL_NAME_EDIT = 1438;

inline constexpr int IDD_ENTER_DIAMETER_VELOCITY = 311;
inline constexpr int IDC_DV_DIAMETER = 1442;
inline constexpr int IDC_DV_DIAMETER_UNIT = 1444;
inline constexpr int IDC_DV_VELOCITY = 1038;
inline constexpr int IDC_DV_VELOCITY_UNIT = 1445;

// Edit states of the diameter/velocity screen.
inline constexpr int DV_EDIT_DIAMETER = 0;
inline constexpr int DV_EDIT_VELOCITY = 1;
inline constexpr int DV_EDIT_NONE = 18;

// A name is kept in 50 bytes of UTF-8 with its NUL.
inline constexpr std::size_t MAX_MATERIAL_NAME_BYTES = MATERIAL_NAME_BYTES - 1;
// The diameter/velocity screen's fields take at most five characters.
inline constexpr std::size_t MAX_DV_FIELD_CHARS = 5;

// One row of the entry list, diameter and velocity in display units separated
// by a tab: "%0.0f\t%0.0f" (mm, m/s), "%0.0f\t%0.2f" (mm, m/ms), "%0.1f\t%0.0f"
// (in, ft/s) or "%0.1f\t%0.2f" (in, ft/ms).
std::string FormatDiameterVelocityRow(float diameterMm, float velocityMps, bool imperial, bool milliseconds);

// Whether `text` can be read as an entered number: not empty, not "." alone,
// digits with at most one ".".
bool IsEnteredNumber(const std::string& text);

class CMaterialNameDlg : public CVexDialog {
    Q_OBJECT
public:
    // `name`: the name to show on opening (renaming), else empty.
    explicit CMaterialNameDlg(UiContext& ui, std::string name = {}, QWidget* parent = nullptr);

    // After accepting: the name, trimmed of surrounding blanks.
    const std::string& Name() const { return m_strName; }

    void OnTextInput() override;
    void OnEnter() override;
    void OnEsc() override;

protected:
    void OnInitDialog() override;
    void OnTimer(int id) override;

private:
    void start_text_entry();
    void close(int result);

    std::string m_strName;
    bool m_bAccepted = false;
};

class CEnterDiameterVelocityDlg : public CVexDialog {
    Q_OBJECT
public:
    CEnterDiameterVelocityDlg(UiContext& ui, bool imperial, bool milliseconds, QWidget* parent = nullptr);

    // Before opening, to edit an entry: its values in display units.
    void SetValues(float diameter, float velocity);
    // After accepting, in display units; DiameterMm and VelocityMps in the table's.
    float m_flDiameter = 0;
    float m_flVelocity = 0;
    float DiameterMm() const;
    float VelocityMps() const;
    int EditState() const { return m_nEditState; }

    void On1() override { begin_entry(DV_EDIT_DIAMETER); }
    void On2() override { begin_entry(DV_EDIT_VELOCITY); }
    void OnTextInput() override;
    void OnEnter() override;
    void OnEsc() override;

protected:
    void OnInitDialog() override;

private:
    void begin_entry(int state);
    void leave_entry();
    // Checks one field; on failure shows its message, clears it and returns false.
    bool check_field(int state, bool clearWhenNotANumber);
    // A warning answered by Enter or Esc whatever the keypad was doing.
    void warn(std::uint32_t messageId);
    int edit_of(int state) const;
    void close(int result);

    bool m_bImperial;
    bool m_bMilliseconds;
    bool m_bEditing = false;
    int m_nEditState = DV_EDIT_NONE;
};

class CCustomPipeDlg : public CVexDialog {
    Q_OBJECT
public:
    // `db`: where key 0 restores the factory database; the table to edit is
    // handed in with SetMaterials.
    CCustomPipeDlg(UiContext& ui, CPipeMaterialsDB& db, bool imperial, bool milliseconds, QWidget* parent = nullptr);

    // The table to edit: 20 records, copied.
    void SetMaterials(const MaterialRecord* table);
    const MaterialTable& Materials() const { return m_Materials; }

    int m_nNumberOfDefinedMaterials = 0;
    int m_nNumberOfEntries = 0;
    int SelectedMaterial() const { return m_nSelectedMaterial; }
    int SelectedEntry() const { return m_nSelectedEntry; }
    bool EntryListActive() const { return m_bEntryListActive; }

    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void On5() override;
    void On6() override;
    void On7() override { activate_entry_list(false); }
    void On8() override { activate_entry_list(true); }
    void On0() override;
    void OnUpArr() override { move_selection(-1); }
    void OnDnArr() override { move_selection(+1); }
    void OnEnter() override { EndDialog(IDOK); }
    void OnEsc() override { EndDialog(IDCANCEL); }

protected:
    void OnInitDialog() override;

private:
    void load_material_list();
    void select_material(int index);
    void select_entry(int entry);
    void activate_entry_list(bool entries);
    void move_selection(int step);
    bool material_chosen();
    // Key 5's checks; true when the selected entry may be deleted.
    bool entry_deletable();
    bool name_taken(const std::string& name, int except) const;

    CPipeMaterialsDB& m_Db;
    bool m_bImperial;
    bool m_bMilliseconds;
    MaterialTable m_Materials{};
    int m_nSelectedMaterial = -1;
    int m_nSelectedEntry = -1;
    bool m_bEntryListActive = false;
};

// The application's OnCustomPipeOptions (the pipe settings' key 9, the settings
// menu's key 4): the editor on a copy of the database's materials table with
// the settings' units; accepted, the copy goes into the database, saved at once
// when its save flag is set (a failed save is only traced). Cancelled, nothing
// changes (a factory restore has already saved itself). Without a database,
// 62144 (stop style). True when accepted.
bool RunCustomPipeOptions(UiContext& ui, CVEX2App& app, CPipeMaterialsDB* db, QWidget* parent = nullptr);

}  // namespace vex2::ui
