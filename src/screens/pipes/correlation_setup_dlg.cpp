/*
 * Lets the operator mark a detection range and a sensor type with the digit keys, and opens the
 * pipe and sensor screens over itself. The constructor takes both choices from the document; a key
 * press then changes a member and calls show_choices to redraw the marks. A sensor type goes into
 * the document at once, while a range picked here stays in the public m_nDetectionRange.
 */
#include "screens/pipes/correlation_setup_dlg.h"

#include "files/document_record.h"
#include "pipes/pipe_model.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
// A label written in Chinese, in the chosen language.
}  // namespace

CCorrelationSetupDlg::CCorrelationSetupDlg(UiContext& ui, DocumentRecord& document, ICorrelationSetupScreens& screens,
                                           QWidget* parent)
    : CVexDialog(ui, parent, QSize(638, 480)), m_Document(document), m_Screens(screens)
{
    AddTitle(Tr("相关设置"));
    AddLabel(0, Tr("设置"), QRect(30, 60, 200, 26), 18, Qt::AlignLeft | Qt::AlignVCenter, true);
    AddKeyLegend(1047, DigitKeyPicture(1), Tr("管道"), QRect(40, 92, 240, 34));
    AddKeyLegend(1028, DigitKeyPicture(2), Tr("传感器"), QRect(40, 130, 240, 34));
    AddLabel(IDC_SETUP_RANGE_GROUP, Tr("探测范围"), QRect(330, 60, 280, 26), 18, Qt::AlignLeft | Qt::AlignVCenter, true);
    AddKeyLegend(IDC_SETUP_RANGE_STANDARD, DigitKeyPicture(4), Tr("标准(0.8秒)"), QRect(340, 92, 280, 34));
    AddKeyLegend(IDC_SETUP_RANGE_MEDIUM, DigitKeyPicture(5), Tr("中等 (2.5s)"), QRect(340, 130, 280, 34));
    AddKeyLegend(IDC_SETUP_RANGE_LONG, DigitKeyPicture(6), Tr("长(4.2s)"), QRect(340, 168, 280, 34));
    AddLabel(1032, Tr("传感器类型"), QRect(330, 220, 280, 26), 18, Qt::AlignLeft | Qt::AlignVCenter, true);
    AddKeyLegend(IDC_SETUP_ACCELEROMETER, DigitKeyPicture(7), Tr("加速计"), QRect(340, 252, 280, 34));
    AddKeyLegend(IDC_SETUP_HYDROPHONE, DigitKeyPicture(8), Tr("水听器"), QRect(340, 290, 280, 34));
    AddKeyLegend(0, PIC_KEY_DONE, Tr("完成"), QRect(40, 400, 240, 34));
    // A stored range outside 0 to 2 is not taken: the member keeps its default 0, so one range row
    // is still marked.
    if (m_Document.m_nDetectionRange >= 0 && m_Document.m_nDetectionRange <= 2)
        m_nDetectionRange = m_Document.m_nDetectionRange;
    m_nSensorType = m_Document.m_nSensorType;
    // A stored type other than hydrophone becomes choice 0, so one of the two sensor rows is
    // marked whatever the document held.
    m_nSensorTypeChoice = m_nSensorType == SENSOR_TYPE_HYDROPHONE ? 1 : 0;
}

void CCorrelationSetupDlg::OnInitDialog()
{
    m_bNoPipe = GetPipeSegmentCount(std::span<const PipeSegment>(m_Document.Pipe)) == NO_PIPES_DEFINED;
    // The range heading and its three rows are enabled only while the document has no pipe
    // defined.
    for (int id : {IDC_SETUP_RANGE_GROUP, IDC_SETUP_RANGE_STANDARD, IDC_SETUP_RANGE_MEDIUM, IDC_SETUP_RANGE_LONG})
        EnableDlgItem(id, m_bNoPipe);
    show_choices();
}

bool CCorrelationSetupDlg::IsMarked(int id) const
{
    switch (id) {
    case IDC_SETUP_RANGE_STANDARD: return m_nDetectionRange == 0;
    case IDC_SETUP_RANGE_MEDIUM: return m_nDetectionRange == 1;
    case IDC_SETUP_RANGE_LONG: return m_nDetectionRange == 2;
    case IDC_SETUP_ACCELEROMETER: return m_nSensorTypeChoice == 0;
    case IDC_SETUP_HYDROPHONE: return m_nSensorTypeChoice == 1;
    default: return false;
    }
}

void CCorrelationSetupDlg::show_choices()
{
    // The marked choice is drawn bold, the others plain.
    for (int id : {IDC_SETUP_RANGE_STANDARD, IDC_SETUP_RANGE_MEDIUM, IDC_SETUP_RANGE_LONG, IDC_SETUP_ACCELEROMETER,
                   IDC_SETUP_HYDROPHONE}) {
        // The legend's child widgets get the font too, so its parts change together; an id without
        // a widget is skipped.
        if (QWidget* w = GetDlgItem(id)) {
            QFont f = w->font();
            f.setBold(IsMarked(id));
            f.setUnderline(IsMarked(id));
            w->setFont(f);
            for (QWidget* child : w->findChildren<QWidget*>())
                child->setFont(f);
        }
    }
}

void CCorrelationSetupDlg::set_range(int range)
{
    m_nDetectionRange = range;
    show_choices();
}

void CCorrelationSetupDlg::On1()
{
    // The pipe screen runs modally and may change the document, so the range and the pipe state
    // are read again once it returns.
    m_Screens.OpenPipeSettings(this);
    if (m_Document.m_nDetectionRange >= 0 && m_Document.m_nDetectionRange <= 2)
        m_nDetectionRange = m_Document.m_nDetectionRange;
    m_bNoPipe = GetPipeSegmentCount(std::span<const PipeSegment>(m_Document.Pipe)) == NO_PIPES_DEFINED;
    show_choices();
}

void CCorrelationSetupDlg::On2() { m_Screens.OpenSensorSelection(this); }

void CCorrelationSetupDlg::On7()
{
    m_nSensorType = SENSOR_TYPE_ACCELEROMETER;
    m_nSensorTypeChoice = 0;
    m_Document.m_nSensorType = m_nSensorType;
    show_choices();
}

void CCorrelationSetupDlg::On8()
{
    m_nSensorType = SENSOR_TYPE_HYDROPHONE;
    m_nSensorTypeChoice = 1;
    m_Document.m_nSensorType = m_nSensorType;
    show_choices();
}

void CCorrelationSetupDlg::OnEnter()
{
    // Settles the type from the marked row, so m_nSensorType ends as one of the two constants even
    // if it started as another value.
    m_nSensorType = m_nSensorTypeChoice == 1 ? SENSOR_TYPE_HYDROPHONE : SENSOR_TYPE_ACCELEROMETER;
    EndDialog(IDOK);
}

}  // namespace vex2::ui
