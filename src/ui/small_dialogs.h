// Two tiny screens: the sensor selection (which pair of units to correlate) and
// the wait screen that closes itself after 100 ms. Screens' thread only.
#pragma once

#include <QRadioButton>
#include <array>
#include <cstdint>

#include "ui/vex_dialog.h"

namespace vex2::ui {

class CSensorSelectionDlg : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 326;
    // The combination of each option 1..6.
    static constexpr std::array<std::int32_t, 6> COMBINATIONS = {6, 10, 12, 3, 5, 9};

    // Opens on the option of `combination` (14 or 0 count as Red and Blue).
    explicit CSensorSelectionDlg(UiContext& ui, std::int32_t combination, QWidget* parent = nullptr);

    std::int32_t Combination() const { return COMBINATIONS[static_cast<std::size_t>(m_nOption)]; }
    int Option() const { return m_nOption + 1; }

    void On1() override { select(0); }
    void On2() override { select(1); }
    void On3() override { select(2); }
    void On4() override { select(3); }
    void On5() override { select(4); }
    void On6() override { select(5); }
    void OnEnter() override { EndDialog(IDOK); }
    void OnEsc() override { EndDialog(IDCANCEL); }

private:
    void select(int option);
    int m_nOption = 0;
    std::array<QRadioButton*, 6> m_Radio{};
};

class CWaitDlg : public CVexDialog {
    Q_OBJECT
public:
    explicit CWaitDlg(UiContext& ui, QWidget* parent = nullptr);

protected:
    void OnInitDialog() override { SetTimer(1, 100); }
    void OnTimer(int id) override;
};

}  // namespace vex2::ui
