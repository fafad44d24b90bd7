// The Qt side of what the application needs of the screens (IAppScreens): the
// message dialog, the start-sampling progress wait, the correlation setup (with
// the pipe settings and sensor selection it opens), the results file name, and
// the update hints for the two-station view. Screens' thread only.
#pragma once

#include <QTimer>
#include <optional>
#include <string>

#include "app/app_screens.h"
#include "screens/instrument_screens.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
class CPipeMaterialsDB;
}  // namespace vex2

namespace vex2::ui {

class CKorvinView;
class CThreeStationForm;

// "处理中": the start-sampling wait on the dialog's timers.
class CStartSamplingDlg : public CVexDialog {
    Q_OBJECT
public:
    explicit CStartSamplingDlg(UiContext& ui, StartSamplingWait& wait, QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnTimer(int id) override;

private:
    StartSamplingWait& m_Wait;
};

class CQtAppScreens final : public IAppScreens {
public:
    // `materials` may be null (pipe settings then refuse with 62144). The run's
    // screens open in `ui`; its hints go to `view`, which outlives this object.
    CQtAppScreens(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, CPipeMaterialsDB* materials,
                  CKorvinView& view);

    // While it lives, the three-station form gets the hints, the status text
    // and the screens the run opens instead of the view; when it ends they go
    // to the view again, and so do the comms thread's notices.
    class [[nodiscard]] FormShown {
    public:
        FormShown(const FormShown&) = delete;
        FormShown& operator=(const FormShown&) = delete;
        ~FormShown();

    private:
        friend class CQtAppScreens;
        explicit FormShown(CQtAppScreens& screens) : m_Screens(screens) {}
        CQtAppScreens& m_Screens;
    };
    FormShown ShowThreeStationForm(CThreeStationForm& form);

    void DisplayErrorMessage(int stringId, int style, const MessageArgument& argument = {}) override;
    bool AskOkCancel(int stringId, int style, const MessageArgument& argument = {}) override;
    bool RunStartSamplingProgress(StartSamplingWait& wait) override;
    bool OpenCorrelationSetup(std::int32_t& depth, std::int32_t& sensorType) override;
    std::optional<std::string> AskResultsFileName(std::string_view extension) override;
    void OpenSystemFileList(int mode) override;
    void UpdateView(int hint) override;
    void ShowRunStatusText(const std::string& text) override;
    void RepaintView() override;
    void SetWaitCursor(bool on) override;
    platform::WindowHandle TwoStationViewWindow() const override;
    void ScheduleRunStep(std::uint32_t milliseconds) override;
    void StartSupervision(std::uint32_t milliseconds) override;

private:
    UiContext& m_Ui;
    CVEX2App& m_App;
    // The run control's step timer.
    QTimer m_RunStepTimer;
    // The run supervisor's status period.
    QTimer m_SupervisionTimer;
    IInstrumentScreens& m_Screens;
    CPipeMaterialsDB* m_pMaterials;
    CKorvinView& m_View;
    CThreeStationForm* m_pThreeStationForm = nullptr;
    // The screen the run's dialogs open over.
    QWidget* front() const;
};

}  // namespace vex2::ui
