// The message dialog: every error, warning and yes/no question of the system in
// the words of the string table. Enter answers OK (1), Esc Cancel (2) whether or
// not the Cancel picture is shown. Screens' thread only.
#pragma once

#include <cstdint>

#include "app/app_screens.h"
#include "ui/vex_dialog.h"

namespace vex2::ui {

inline constexpr int IDD_ERROR_DIALOG = 417;
inline constexpr int IDC_ERROR_TEXT = 1067;
inline constexpr int IDC_ERROR_ICON = 1068;
inline constexpr int IDC_WARNING_ICON = 1069;
inline constexpr int IDC_ERROR_OK = 2001;
inline constexpr int IDC_ERROR_CANCEL = 2002;

class CErrorDialog : public CVexDialog {
    Q_OBJECT
public:
    explicit CErrorDialog(UiContext& ui, QWidget* parent = nullptr);

    void SetErrorMessage(const QString& text, bool bIsCritical);
    QString Message() const { return m_strMessage; }
    // The catalogue id of the text, when it came from the catalogue (else 0).
    std::uint32_t StringId() const { return m_nStringId; }
    void SetStringId(std::uint32_t id);
    bool IsCritical() const { return m_bIsCritical; }

    bool m_bShowCancel = false;

    void OnEnter() override;
    void OnEsc() override;

protected:
    void OnInitDialog() override;
    void OnTimer(int id) override;

private:
    QString m_strMessage;
    std::uint32_t m_nStringId = 0;
    bool m_bIsCritical = false;
    int m_nTimerTicks = 0;
};

// A catalogue text of `strings` with its place holder filled (numbers and texts
// are inserted as they are, never used as a format).
QString MessageText(const StringTable& strings, std::uint32_t stringId, const MessageArgument& argument = {});

// The application's message dialog in `ui`: string `stringId`, critical when
// `type` is 16 (MSG_STYLE_STOP). A missing string shows nothing. Screens call
// their CVexDialog's DisplayErrorMessage, AskQuestion and MessageText.
void DisplayErrorMessage(UiContext& ui, std::uint32_t stringId, int type, const MessageArgument& argument = {});
// The same, always critical; returns 1.
int DisplayErrorMessageDialog(UiContext& ui, std::uint32_t stringId);
// The settings file could not be written ("文件保存过程出错。"): what was set
// holds until the next start only.
inline constexpr std::uint32_t E_SETTINGS_SAVE_FAILED = 62397;

// A question with Cancel (not critical); true when answered with Enter. A
// missing string asks nothing and answers false.
bool AskQuestion(UiContext& ui, std::uint32_t stringId, const MessageArgument& argument = {});

}  // namespace vex2::ui
