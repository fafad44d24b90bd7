// The file name screen: one text field filled from the keypad's text entry.
// Enter accepts a plain name (asking before an existing file is overwritten),
// Esc cancels. Screens' thread only.
#pragma once

#include <string>

#include "platform/flash_folder.h"
#include "ui/vex_dialog.h"

namespace vex2::ui {

inline constexpr int IDD_FILE_NAME = 162;
inline constexpr int IDC_FILE_NAME_EDIT = 1001;
inline constexpr int IDC_FILE_NAME_ERROR = 1002;

// Whether `name` can be a results file name: not empty, no folder separators,
// not "." or "..", no control characters and at most 59 bytes.
bool IsAcceptableFileName(const std::string& name);

class CFileNameDlg : public CVexDialog {
    Q_OBJECT
public:
    // `extension`: ".kcd" or ".kc3"; `flash`: where the file will be (asked
    // before one is overwritten).
    CFileNameDlg(UiContext& ui, const platform::FlashFolder& flash, std::string extension, QWidget* parent = nullptr);

    // The name accepted with Enter (empty when cancelled).
    std::string FileName() const { return m_bAccepted ? m_strName : std::string(); }

    void OnTextInput() override;
    void OnEnter() override;
    void OnEsc() override;

protected:
    void OnInitDialog() override;

private:
    const platform::FlashFolder& m_Flash;
    std::string m_strExtension;
    std::string m_strName;
    bool m_bAccepted = false;
};

}  // namespace vex2::ui
