/*
 * Carries the application's requests to Qt dialogs and to the two-station view, and connects the
 * screen hooks to them. CQtAppScreens holds a plain pointer to the view and skips the view's
 * updates while it is null. CKorvinWiring owns both objects: Connect sets the hooks, and the first
 * call of View builds the view and hands it to the screens object. The start-sampling dialog steps
 * a StartSamplingWait along on timers while its modal loop runs.
 */
#include "ui/korvin_app_screens.h"

#include <QApplication>

#include "app/run_control.h"
#include "app/vex2_app.h"
#include "files/screens/file_info_dlg.h"
#include "files/screens/file_name_dlg.h"
#include "files/screens/system_file_list_dlg.h"
#include "pipes/screens/correlation_setup_dlg.h"
#include "pipes/screens/pipe_settings_dlg.h"
#include "ui/error_dialog.h"
#include "ui/korvin_view.h"
#include "ui/screen_hooks.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr int FIRST_TIMER = 1;
constexpr int WAIT_TIMER = 2;
constexpr int POLL_TIMER = 3;
}  // namespace

CStartSamplingDlg::CStartSamplingDlg(StartSamplingWait& wait, QWidget* parent)
    : CVexDialog(parent, QSize(300, 120)), m_Wait(wait)
{
    AddLabel(1, QString::fromUtf8("处理中"), QRect(0, 0, 300, 120), 22, Qt::AlignCenter, true);
}

void CStartSamplingDlg::OnInitDialog() { SetTimer(FIRST_TIMER, StartSamplingWait::FIRST_DELAY_MS); }

// Three timers run one after another: the first delay, then a wait that ends in Begin, then
// polling until the state is no longer Waiting. Each one is killed before the next step, so Begin
// is called from a single tick.
void CStartSamplingDlg::OnTimer(int id)
{
    if (id == FIRST_TIMER) {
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

void CQtAppScreens::DisplayErrorMessage(int stringId, int style, const MessageArgument& argument)
{
    ui::DisplayErrorMessage(static_cast<std::uint32_t>(stringId), style, argument);
}

bool CQtAppScreens::AskOkCancel(int stringId, int, const MessageArgument& argument)
{
    // The style is ignored: a question is shown as not critical whatever the caller passes.
    return AskQuestion(static_cast<std::uint32_t>(stringId), argument);
}

bool CQtAppScreens::RunStartSamplingProgress(StartSamplingWait& wait)
{
    CStartSamplingDlg dialog(wait, m_pView);
    // An OK alone is not enough; the wait itself must also report success.
    return dialog.DoModal() == IDOK && wait.Succeeded();
}

// `depth` is both the preset and the result, while `sensorType` is only written. Both stay
// untouched when there is no session or the dialog is cancelled.
bool CQtAppScreens::OpenCorrelationSetup(std::int32_t& depth, std::int32_t& sensorType)
{
    CVEX2App* app = UiContext::Instance().App();
    if (!app || !app->Session())
        return false;
    CCorrelationSetupDlg dialog(app->Session()->Document(), m_pView);
    // A depth outside 0 to 2 leaves the dialog's own default range selected.
    if (depth >= 0 && depth <= 2)
        dialog.m_nDetectionRange = depth;
    DocumentRecord& document = app->Session()->Document();
    // The captured references stay valid because the callback belongs to `dialog`, which lives on
    // this stack frame. The view is updated as soon as the pipe settings report success, before
    // the setup itself is answered.
    dialog.openPipeSettings = [this, app, &document, &dialog] {
        if (RunPipeSettings(m_pView ? m_pView->Materials() : nullptr, document, app->m_UnitsSetting != METRIC,
                            app->m_TimeSetting != SECONDS, app->m_SensorCombination, &dialog))
            UpdateView(NEW_PIPE_DATA);
    };
    if (dialog.DoModal() != IDOK)
        return false;
    depth = dialog.m_nDetectionRange;
    sensorType = dialog.m_nSensorType;
    return true;
}

// A set askFileName replaces the dialog completely; without it, a cancelled dialog gives no name.
std::optional<std::string> CQtAppScreens::AskResultsFileName(std::string_view extension)
{
    if (askFileName)
        return askFileName(extension);
    CFileNameDlg dialog(std::string(extension), m_pView);
    if (dialog.DoModal() != IDOK)
        return std::nullopt;
    return dialog.FileName();
}

// Both arms are made a std::function so that the conditional has one type; with no hook set,
// RunHook receives an empty one.
void CQtAppScreens::OpenSystemFileList(int mode) { RunHook(Hooks().OpenSystemFileList ? std::function<void()>([mode] { Hooks().OpenSystemFileList(mode); }) : std::function<void()>{}); }

void CQtAppScreens::UpdateView(int hint)
{
    if (m_pView)
        m_pView->OnUpdateAllViews(hint);
}

void CQtAppScreens::ShowRunStatusText(const std::string& text)
{
    if (m_pView)
        m_pView->SetStatusText(QString::fromStdString(text));
}

void CQtAppScreens::RepaintView()
{
    if (m_pView)
        m_pView->update();
}

// Qt stacks override cursors, so each call with true needs its own call with false.
void CQtAppScreens::SetWaitCursor(bool on)
{
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

platform::WindowHandle CQtAppScreens::TwoStationViewWindow() const { return m_pView ? m_pView->Handle() : 0; }

// ---------------------------------------------------------------- wiring

CKorvinWiring::CKorvinWiring(CVEX2App& app, QWidget* menu) : m_App(app), m_pMenu(menu) {}

CKorvinWiring::~CKorvinWiring()
{
    // The screens object must forget the view before the members are destroyed, as m_pView,
    // declared last, goes first.
    m_Screens.SetView(nullptr);
    // Every hook that calls back into this object goes with it.
    Hooks().OpenTwoStationView = nullptr;
    Hooks().CloseTwoStationView = nullptr;
    Hooks().OpenFileInformation = nullptr;
    Hooks().OpenSystemFileList = nullptr;
}

void CKorvinWiring::Connect(std::function<CPipeMaterialsDB*()> materials)
{
    // Only stored here; the database is asked for when the view is built, so it may be created
    // after this call.
    m_Materials = std::move(materials);
    Hooks().OpenTwoStationView = [this] { View().ShowView(); };
    // Closing does not go through View, which would build a view just to hide it.
    Hooks().CloseTwoStationView = [this] {
        if (m_pView)
            m_pView->HideView();
    };
    Hooks().OpenSystemFileList = [](int mode) {
        if (CVEX2App* app = UiContext::Instance().App()) {
            CSystemFileListDlg dialog(app->Flash().Folder(), mode);
            dialog.DoModal();
        }
    };
    Hooks().OpenFileInformation = [this] {
        CCorrelationSession* session = m_App.Session();
        if (!session)
            return;
        CFileInfoDlg dialog(session->Document());
        if (dialog.DoModal() != IDOK)
            return;
        // The texts reach the document only after OK; a cancelled dialog changes nothing.
        dialog.CopyTextsTo(session->Document());
        // Only a document that already has its file is saved; a new one keeps
        // the texts until it is saved from the file management screen.
        if (session->m_bDocumentNamed)
            session->SaveDocument();
        m_Screens.UpdateView(FILE_DETAILS);
    };
}

CKorvinView& CKorvinWiring::View()
{
    if (!m_pView) {
        // The materials are fetched this once and may be null; a database created later does not
        // reach a view that already exists.
        m_pView = std::make_unique<CKorvinView>(m_App, m_Materials ? m_Materials() : nullptr, m_pMenu);
        m_Screens.SetView(m_pView.get());
    }
    return *m_pView;
}

}  // namespace vex2::ui
