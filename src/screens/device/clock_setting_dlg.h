// The clock setting screen: the date and time display formats (keys 1 and 3,
// changed at once) and the date and time themselves (keys 2 and 4), typed as
// digits that overwrite the shown text position by position and checked on
// Enter. Enter on the screen sets the application's clock (on this machine an
// offset to its own clock, which is never changed) and closes; Esc closes
// without setting it. Screens' thread only.
#pragma once

#include <QString>
#include <string>

#include "device/clock_setting.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
}

namespace vex2::ui {

class CClockSettingDialog : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 305;
    static constexpr int IDC_DATE_FORMAT_LABEL = 1460;
    static constexpr int IDC_DATE_FORMAT = 1461;
    static constexpr int IDC_DATE_LABEL = 1463;
    static constexpr int IDC_DATE = 1038;
    static constexpr int IDC_TIME_FORMAT_LABEL = 1464;
    static constexpr int IDC_TIME_FORMAT = 1039;
    static constexpr int IDC_TIME_LABEL = 1465;
    static constexpr int IDC_TIME = 1041;

    enum class Editing { None, Date, Time };

    explicit CClockSettingDialog(UiContext& ui, CVEX2App& app, QWidget* parent = nullptr);

    Editing EditingState() const { return m_Editing; }
    QString DateText() const { return GetDlgItemText(IDC_DATE); }
    QString TimeText() const { return GetDlgItemText(IDC_TIME); }
    const ClockDate& StoredDate() const { return m_Date; }
    const ClockTime& StoredTime() const { return m_Time; }

    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void OnEnter() override;
    void OnEsc() override;
    void OnTextInput() override;

protected:
    void OnInitDialog() override;

private:
    void mark_row(int row);
    void show_date();
    void show_time();
    void begin_editing(Editing what);
    void stop_editing();
    void type_character(char c);
    void step_back();
    void resume_at(int step, std::uint32_t message);
    void accept_date();
    void accept_time();
    void apply_and_close();
    QString am() const;
    QString pm() const;

    CVEX2App& m_App;
    ClockDate m_Date;
    ClockTime m_Time;
    bool m_bDateChanged = false;
    bool m_bTimeChanged = false;
    Editing m_Editing = Editing::None;
    std::string m_strEdit;      // the field's text while it is typed (UTF-8)
    std::string m_strEditBase;  // the text it started from (Esc steps back to it)
    int m_nStep = 0;            // the next typing position (index into the positions)
    int m_nSuffixToggles = 0;
    std::size_t m_nTypedLength = 0;  // of the keypad text, as last seen
};

}  // namespace vex2::ui
