/*
 * Builds one row for each unit and fills the rows from replies picked up in the message exchange.
 * RunSystemInformation queues the version requests and then runs the dialog modally; each timer
 * tick takes the replies that have arrived and marks their rows as filled. Both closing keys lead
 * to close_screen, which drops the queue, stops the timer and ends the dialog.
 */
#include "screens/comms/system_info_dlg.h"

#include "app/vex2_app.h"
#include "comms/firmware_check.h"
#include "platform/installation.h"
#include "platform/trace.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

constexpr std::uint32_t IDS_SYSTEM_INFORMATION = 64023;
constexpr std::uint32_t IDS_DONE = 64057;
constexpr std::array<int, UNIT_COUNT> UNIT_PICTURE = {PIC_UNIT_BASE, PIC_UNIT_RED, PIC_UNIT_BLUE, PIC_UNIT_YELLOW};

// A label written in Chinese, in the chosen language.

}  // namespace

CSystemInfoDlg::CSystemInfoDlg(UiContext& ui, CVEX2App& app, QWidget* parent) : CVexDialog(ui, parent), m_Exchange(app.Exchange())
{
    AddTitle(Str(IDS_SYSTEM_INFORMATION));
    AddLabel(1091, Tr("软件版本"), QRect(40, 66, 160, 36), 20, Qt::AlignLeft | Qt::AlignVCenter, true);
    AddLabel(IDC_INFO_SOFTWARE, Tr("---"), QRect(220, 66, 300, 36), 20);
    AddLabel(2182, Tr("固件版本"), QRect(130, 118, 260, 30), 18, Qt::AlignLeft | Qt::AlignVCenter, true);
    AddLabel(2183, Tr("状态"), QRect(420, 118, 180, 30), 18, Qt::AlignLeft | Qt::AlignVCenter, true);
    for (int u = 0; u < UNIT_COUNT; ++u) {
        const auto i = static_cast<std::size_t>(u);
        // Rows are 66 pixels apart: the fourth starts at 156 + 3 * 66 = 354 and its picture ends
        // at 410, clear of the program version at 438.
        const int y = 156 + u * 66;
        AddPicture(-1, UNIT_PICTURE[i], QRect(50, y, 56, 56));
        AddLabel(IDC_INFO_VERSION[i], QString(), QRect(130, y + 10, 270, 36), 20);
        AddLabel(IDC_INFO_STATUS[i], QString(), QRect(420, y + 10, 190, 36), 20);
    }
    // This program's own version, beside the instrument's part number above.
    AddLabel(0, Tr("程序版本"), QRect(40, 438, 160, 36), 20, Qt::AlignLeft | Qt::AlignVCenter, true);
    AddLabel(IDC_INFO_PROGRAM, QStringLiteral("VEX2 ") + QString::fromLatin1(platform::ProgramVersion()),
             QRect(220, 438, 230, 36), 20);
    AddKeyLegend(IDC_INFO_DONE, PIC_KEY_DONE, Str(IDS_DONE), QRect(460, 436, 170, 40));
}

void CSystemInfoDlg::OnInitDialog()
{
    platform::Trace("CSystemInfoDlg::OnInitDialog - Start");
    SetTimer(TIMER_ID, TIMER_MS);
    SetDlgItemText(IDC_INFO_SOFTWARE, Str(IDS_SOFTWARE_VERSION));
    platform::Trace("CSystemInfoDlg::OnInitDialog - End");
}

void CSystemInfoDlg::OnTimer(int id)
{
    if (id != TIMER_ID)
        return;
    for (int u = 0; u < UNIT_COUNT; ++u) {
        const auto i = static_cast<std::size_t>(u);
        // A filled row keeps its first answer for as long as the dialog lives.
        if (m_bFilled[i])
            continue;
        // A unit without a reply, or whose reply is marked as not answered, stays unfilled and is
        // tried again 500 ms later.
        const auto version = m_Exchange.Take<cmd::GetInterfaceFirmwareVersion>(u);
        if (!version || !version->answered)
            continue;
        SetDlgItemText(IDC_INFO_VERSION[i], QString::fromStdString(version->text));
        SetDlgItemText(IDC_INFO_STATUS[i], Str(CheckVersionString(version->text) ? IDS_COMPATIBLE : IDS_INCOMPATIBLE));
        update();
        m_bFilled[i] = true;
    }
}

void CSystemInfoDlg::close_screen()
{
    platform::Trace("CSystemInfoDlg::OnOK - Start");
    m_Exchange.DestroyQueue();
    KillTimer(TIMER_ID);
    EndDialog(IDOK);
    platform::Trace("CSystemInfoDlg::OnOK - End");
}

bool RunSystemInformation(UiContext& ui, CVEX2App& app)
{
    CSystemInfoDlg dialog(ui, app);
    // Queued before the modal loop starts, so replies may already be waiting at the first tick.
    RequestFirmwareVersionNumbers(app.Exchange());
    dialog.DoModal();
    return true;
}

}  // namespace vex2::ui
