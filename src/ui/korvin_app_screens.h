// The Qt side of what the application needs of the screens (IAppScreens): the
// message dialog, the start-sampling progress wait, the correlation setup, the
// results file name, and the update hints for the two-station view. Also wires
// the main menu's option 1 to the view. Screens' thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_screens.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
class CPipeMaterialsDB;
}  // namespace vex2

namespace vex2::ui {

class CKorvinView;

// "处理中": the start-sampling wait on the dialog's timers.
class CStartSamplingDlg : public CVexDialog {
    Q_OBJECT
public:
    explicit CStartSamplingDlg(StartSamplingWait& wait, QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnTimer(int id) override;

private:
    StartSamplingWait& m_Wait;
};

class CQtAppScreens final : public IAppScreens {
public:
    CQtAppScreens() = default;

    // The view that receives the update hints (null: none yet).
    void SetView(CKorvinView* view) { m_pView = view; }
    CKorvinView* View() const { return m_pView; }
    // Where results file names are asked; unset: the file name screen.
    std::function<std::optional<std::string>(std::string_view)> askFileName;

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

private:
    CKorvinView* m_pView = nullptr;
};

// Everything of the two-station view that the place the application is
// assembled keeps: the screens object (attach it to the application before the
// menu runs) and the view, created on the first option 1.
class CKorvinWiring {
public:
    CKorvinWiring(CVEX2App& app, QWidget* menu);
    ~CKorvinWiring();
    CQtAppScreens& Screens() { return m_Screens; }
    // Connects option 1 of the main menu and the screen hooks; `materials` may be
    // set later (the main menu creates the database at start-up).
    void Connect(std::function<CPipeMaterialsDB*()> materials);
    // The view, created when first needed.
    CKorvinView& View();
    bool HasView() const { return m_pView != nullptr; }

private:
    CVEX2App& m_App;
    QWidget* m_pMenu;
    CQtAppScreens m_Screens;
    std::function<CPipeMaterialsDB*()> m_Materials;
    std::unique_ptr<CKorvinView> m_pView;
};

}  // namespace vex2::ui
