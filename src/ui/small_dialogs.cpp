#include "ui/small_dialogs.h"

#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr std::uint32_t IDS_CHOOSE_SENSORS = 64050;
constexpr std::uint32_t IDS_PAIR_FIRST = 64051;
constexpr std::uint32_t IDS_DONE = 64057;

constexpr int PAIR_PICTURES[6][2] = {
    {PIC_UNIT_RED, PIC_UNIT_BLUE}, {PIC_UNIT_RED, PIC_UNIT_YELLOW},  {PIC_UNIT_BLUE, PIC_UNIT_YELLOW},
    {PIC_UNIT_RED, PIC_UNIT_BASE}, {PIC_UNIT_BLUE, PIC_UNIT_BASE}, {PIC_UNIT_YELLOW, PIC_UNIT_BASE},
};
}  // namespace

CSensorSelectionDlg::CSensorSelectionDlg(UiContext& ui, std::int32_t combination, QWidget* parent) : CVexDialog(ui, parent)
{
    AddTitle(Str(IDS_CHOOSE_SENSORS));
    for (int i = 0; i < 6; ++i) {
        const int y = 66 + i * 58;
        AddKeyLegend(1000 + i + 1, DigitKeyPicture(i + 1), QString(), QRect(90, y + 6, 40, 40));
        AddPicture(1049 + i * 2, PAIR_PICTURES[i][0], QRect(150, y, 52, 52));
        AddPicture(1050 + i * 2, PAIR_PICTURES[i][1], QRect(206, y, 52, 52));
        m_Radio[i] = AddControl(1200 + i, new QRadioButton(Str(IDS_PAIR_FIRST + i), this));
        m_Radio[i]->setFont(ScreenFont(18));
        m_Radio[i]->setFocusPolicy(Qt::NoFocus);
        m_Radio[i]->setStyleSheet(QStringLiteral("QRadioButton::indicator { width: 22px; height: 22px; }"));
        m_Radio[i]->setGeometry(280, y + 6, 300, 40);
    }
    AddKeyLegend(1100, PIC_KEY_DONE, Str(IDS_DONE), QRect(40, 424, 260, 40));
    int option = 0;
    for (int i = 0; i < 6; ++i)
        if (COMBINATIONS[i] == combination)
            option = i;
    select(option);
}

void CSensorSelectionDlg::select(int option)
{
    m_nOption = option;
    for (int i = 0; i < 6; ++i)
        m_Radio[i]->setChecked(i == option);
}

CWaitDlg::CWaitDlg(UiContext& ui, QWidget* parent) : CVexDialog(ui, parent, QSize(139 * DU, 66 * DU))
{
    AddPicture(458, PIC_WAIT, rect().adjusted(4, 4, -4, -4));
}

void CWaitDlg::OnTimer(int id)
{
    if (id == 1) {
        KillTimer(1);
        EndDialog(IDOK);
    }
}

}  // namespace vex2::ui
