// The small menus: information, settings, system setting and service. Each is a
// full screen of numbered options (key picture and label) that opens another
// screen per option or changes a setting. Screens' thread only.
#pragma once

#include <QCheckBox>

#include "screens/instrument_screens.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
}

namespace vex2::ui {

// A full-screen menu: a caption and numbered options, with Enter (and maybe
// Esc) legends at the bottom. Every menu works on the application and opens the
// instrument's screens.
class CMenuDialog : public CVexDialog {
    Q_OBJECT
public:
    CMenuDialog(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, const QString& caption, QWidget* parent = nullptr);

    // The option legend of digit key `key` (1..9), id 1000 + key.
    CKeyLegend* AddOption(int key, const QString& label);
    CKeyLegend* Option(int key) const { return Item<CKeyLegend>(1000 + key); }
    // Legends across the bottom: Enter on the left, Esc on the right.
    CKeyLegend* AddEnterLegend(const QString& label);
    CKeyLegend* AddEscLegend(const QString& label);

protected:
    CVEX2App& m_App;
    IInstrumentScreens& m_Screens;
};

class CInformationMenuDlg : public CMenuDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 300;
    CInformationMenuDlg(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, QWidget* parent = nullptr);
    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void On5() override;
    void OnEnter() override;
};

class CSettingsMenu : public CMenuDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 299;
    CSettingsMenu(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, QWidget* parent = nullptr);
    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void On5() override;
    // The screens' language, Chinese or English, saved and shown at once.
    void On6() override;
    void OnEnter() override;

protected:
    void OnInitDialog() override;

private:
    void update_labels();
};

class CSystemSettingMenu : public CMenuDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 330;
    CSystemSettingMenu(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, QWidget* parent = nullptr);
    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void OnEnter() override;

protected:
    void OnInitDialog() override;

private:
    void update_labels();
};

class CServiceMenuDlg : public CMenuDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 460;
    CServiceMenuDlg(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, QWidget* parent = nullptr);
    void On1() override;
    void On2() override;
    void OnEnter() override;
    void OnEsc() override;
    bool Checked() const { return m_pFlip->isChecked(); }

protected:
    void OnInitDialog() override;

private:
    QCheckBox* m_pFlip;
};

}  // namespace vex2::ui
