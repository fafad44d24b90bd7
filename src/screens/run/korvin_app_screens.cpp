/*
 * Connects the application's run logic to Qt: requests for a question, a file name, a setup choice
 * or a delay become modal dialogs and timers, and the answers go back as return values. Hints and
 * status text go to the three-station form while one is registered, otherwise to the two-station
 * view. front() picks the same target as the parent for dialogs, provided it is visible. The
 * start-sampling dialog moves a StartSamplingWait through its stages with a chain of timers, one
 * running at a time.
 */
#include "screens/run/korvin_app_screens.h"

#include <QApplication>

#include "app/run_control.h"
#include "app/vex2_app.h"
#include "app/run_supervisor.h"
#include "screens/files/file_name_dlg.h"
#include "screens/pipes/correlation_setup_dlg.h"
#include "screens/pipes/pipe_settings_dlg.h"
#include "ui/small_dialogs.h"
#include "ui/error_dialog.h"
#include "screens/run/korvin_view.h"
#include "screens/run/three_station_form.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr int FIRST_TIMER = 1;
constexpr int WAIT_TIMER = 2;
constexpr int POLL_TIMER = 3;
constexpr int LEAD_TIMER = 4;
}  // namespace

CStartSamplingDlg::CStartSamplingDlg(UiContext& ui, StartSamplingWait& wait, QWidget* parent)
    : CVexDialog(ui, parent, QSize(300, 120)), m_Wait(wait)
{
    AddLabel(1, Tr("处理中"), QRect(0, 0, 300, 120), 22, Qt::AlignCenter, true);
}

void CStartSamplingDlg::OnInitDialog() { SetTimer(LEAD_TIMER, static_cast<int>(m_Wait.LeadMs())); }

// LEAD_TIMER calls Lead, FIRST_TIMER just lets time pass, WAIT_TIMER calls Begin, and POLL_TIMER
// repeats until Poll leaves Waiting. The first three kill themselves on firing; left running, they
// would fire again and repeat their stage.
void CStartSamplingDlg::OnTimer(int id)
{
    if (id == LEAD_TIMER) {
        KillTimer(LEAD_TIMER);
        m_Wait.Lead();
        SetTimer(FIRST_TIMER, StartSamplingWait::FIRST_DELAY_MS);
    } else if (id == FIRST_TIMER) {
        KillTimer(FIRST_TIMER);
        SetTimer(WAIT_TIMER, StartSamplingWait::TIMER_MS);
    } else if (id == WAIT_TIMER) {
        KillTimer(WAIT_TIMER);
        m_Wait.Begin();
        SetTimer(POLL_TIMER, StartSamplingWait::POLL_MS);
    } else if (id == POLL_TIMER) {
        if (m_Wait.Poll() != StartSamplingWait::State::Waiting) {
            KillTimer(POLL_TIMER);
            EndDialog(m_Wait.Succeeded() ? IDOK : IDCANCEL);
        }
    }
}

CQtAppScreens::CQtAppScreens(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, CPipeMaterialsDB* materials,
                             CKorvinView& view)
    : m_Ui(ui), m_App(app), m_Screens(screens), m_pMaterials(materials), m_View(view)
{
    QObject::connect(&m_SupervisionTimer, &QTimer::timeout, [this] { m_App.Supervisor().OnTick(); });
    m_RunStepTimer.setSingleShot(true);
    // The session is fetched when the timer fires, not when it is connected, so the step goes to
    // the session current at that moment.
    QObject::connect(&m_RunStepTimer, &QTimer::timeout, [this] {
        m_App.Session()->RunControl().OnStepTimer();
    });
}

CQtAppScreens::FormShown CQtAppScreens::ShowThreeStationForm(CThreeStationForm& form)
{
    m_pThreeStationForm = &form;
    return FormShown(*this);
}

// ShowThreeStationForm sets just the form pointer and leaves the notice window alone, yet here
// that window becomes the view's whatever it was before. The form has to outlive this object,
// because the pointer stays in use until now.
CQtAppScreens::FormShown::~FormShown()
{
    m_Screens.m_pThreeStationForm = nullptr;
    m_Screens.m_App.Exchange().SetNotifyWnd(m_Screens.m_View.Handle());
}

void CQtAppScreens::ScheduleRunStep(std::uint32_t milliseconds)
{
    // Starting a single-shot timer that is still pending restarts it, so a second request replaces
    // the first and OnStepTimer runs once.
    m_RunStepTimer.start(static_cast<int>(milliseconds));
}

void CQtAppScreens::StartSupervision(std::uint32_t milliseconds)
{
    m_SupervisionTimer.start(static_cast<int>(milliseconds));
}

void CQtAppScreens::DisplayErrorMessage(int stringId, int style, const MessageArgument& argument)
{
    ui::DisplayErrorMessage(m_Ui, static_cast<std::uint32_t>(stringId), style, argument);
}

bool CQtAppScreens::AskOkCancel(int stringId, int, const MessageArgument& argument)
{
    return AskQuestion(m_Ui, static_cast<std::uint32_t>(stringId), argument);
}

// A screen opened over a hidden one would be hidden with it (main menu key 3
// opens the correlation setup while the view is put away): then it opens on
// the surface, in front.
QWidget* CQtAppScreens::front() const
{
    QWidget* shown = m_pThreeStationForm ? static_cast<QWidget*>(m_pThreeStationForm) : &m_View;
    return shown && shown->isVisible() ? shown : nullptr;
}

bool CQtAppScreens::RunStartSamplingProgress(StartSamplingWait& wait)
{
    CStartSamplingDlg dialog(m_Ui, wait, front());
    return dialog.DoModal() == IDOK && wait.Succeeded();
}

namespace {

// What the correlation setup screen's keys 1 and 2 open.
class SetupScreens final : public ICorrelationSetupScreens {
public:
    SetupScreens(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, CPipeMaterialsDB* materials,
                 IAppScreens& appScreens)
        : m_Ui(ui), m_App(app), m_Screens(screens), m_pMaterials(materials), m_AppScreens(appScreens)
    {
    }
    void OpenPipeSettings(QWidget* parent) override
    {
        DocumentRecord& document = m_App.Session()->Document();
        // The session's document is edited in place; the hint goes out only on a true return, so a
        // refused or cancelled screen causes no redraw.
        if (RunPipeSettings(m_Ui, m_pMaterials, m_Screens, document, m_App.Settings().units != METRIC,
                            m_App.Settings().time != SECONDS, m_App.SensorCombination(), parent))
            m_AppScreens.UpdateView(NEW_PIPE_DATA);
    }
    void OpenSensorSelection(QWidget* parent) override
    {
        CSensorSelectionDlg dialog(m_Ui, m_App.SensorCombination(), parent);
        if (dialog.DoModal() == IDOK)
            m_App.SetSensorCombination(dialog.Combination());
    }

private:
    UiContext& m_Ui;
    CVEX2App& m_App;
    IInstrumentScreens& m_Screens;
    CPipeMaterialsDB* m_pMaterials;
    IAppScreens& m_AppScreens;
};

}  // namespace

bool CQtAppScreens::OpenCorrelationSetup(std::int32_t& depth, std::int32_t& sensorType)
{
    SetupScreens opens(m_Ui, m_App, m_Screens, m_pMaterials, *this);
    CCorrelationSetupDlg dialog(m_Ui, m_App.Session()->Document(), opens, front());
    // A depth outside 0 to 2 keeps the dialog's own initial choice: 2 is passed on, -1 or 3 is
    // not.
    if (depth >= 0 && depth <= 2)
        dialog.m_nDetectionRange = depth;
    if (dialog.DoModal() != IDOK)
        return false;
    // Written back only after OK, so a cancelled setup leaves both of the caller's values as they
    // were.
    depth = dialog.m_nDetectionRange;
    sensorType = dialog.m_nSensorType;
    return true;
}

std::optional<std::string> CQtAppScreens::AskResultsFileName(std::string_view extension)
{
    CFileNameDlg dialog(m_Ui, m_App.Flash(), std::string(extension), front());
    if (dialog.DoModal() != IDOK)
        return std::nullopt;
    return dialog.FileName();
}

void CQtAppScreens::OpenSystemFileList(int mode) { m_Screens.OpenSystemFileList(mode); }

void CQtAppScreens::UpdateView(int hint)
{
    // The form takes the hint alone; the view is not told of it as well.
    if (m_pThreeStationForm) {
        m_pThreeStationForm->OnUpdateAllViews(hint);
        return;
    }
    m_View.OnUpdateAllViews(hint);
}

void CQtAppScreens::ShowRunStatusText(const std::string& text)
{
    if (m_pThreeStationForm) {
        m_pThreeStationForm->SetStatusText(QString::fromStdString(text));
        return;
    }
    m_View.SetStatusText(QString::fromStdString(text));
}

void CQtAppScreens::RepaintView()
{
    // front() is null while its target is hidden, and then no repaint is asked for.
    if (QWidget* w = front())
        w->update();
}

void CQtAppScreens::SetWaitCursor(bool on)
{
    // Qt keeps override cursors on a stack, so each call with true needs one with false; an
    // unmatched one leaves the wait cursor on.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

platform::WindowHandle CQtAppScreens::TwoStationViewWindow() const { return m_View.Handle(); }

}  // namespace vex2::ui
