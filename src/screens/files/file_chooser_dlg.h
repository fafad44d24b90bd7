// The generic file chooser ("选择文件"): the files of the flash folder with one
// extension, in the order the folder listing gives them. Enter returns the
// selected name, key 9 deletes the selected file at once, Esc cancels. Used by
// the three-station and regression screens. Screens' thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ui/vex_dialog.h"

namespace vex2::ui {

inline constexpr int IDC_CHOOSER_LIST = 1310;

class CFileChooserDlg : public CVexDialog {
    Q_OBJECT
public:
    // `folder`: the flash folder; `extension`: ".krf", ".kc3"... (any case matches).
    CFileChooserDlg(UiContext& ui, std::filesystem::path folder, std::string extension, QWidget* parent = nullptr);

    // After IDOK: the chosen file's name, without folder.
    const std::string& FileName() const { return m_strFileName; }
    const std::vector<std::string>& Files() const { return m_Files; }
    int Selection() const { return m_nSelection; }

    void OnUpArr() override;
    void OnDnArr() override;
    void OnEnter() override;
    void On9() override;
    void OnEsc() override { EndDialog(IDCANCEL); }

protected:
    void OnInitDialog() override;

private:
    void show_list();

    std::filesystem::path m_Folder;
    std::string m_strExtension;
    std::vector<std::string> m_Files;
    int m_nSelection = -1;
    std::string m_strFileName;
};

}  // namespace vex2::ui
