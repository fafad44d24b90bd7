// The system file list ("系统文件列表"): the files of the flash folder with their
// last-write times, oldest first. Mode 0 lists the results files (to make room
// for new ones), mode 1 every file, sub-folders included (service menu). Key 1
// shows a results file's information (nothing is stored), key 2 deletes a file
// after asking. Screens' thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ui/vex_dialog.h"

namespace vex2::ui {

inline constexpr int IDD_SYSTEM_FILE_LIST = 462;
inline constexpr int IDC_SYSTEM_FILE_LIST = 1300;
inline constexpr int IDC_SYSTEM_FILE_PROPERTIES = 1301;
inline constexpr int IDC_SYSTEM_FILE_DELETE = 1302;

inline constexpr int SYSTEM_FILES_RESULTS = 0;
inline constexpr int SYSTEM_FILES_ALL = 1;

// "删除文件 "%s"?" (OK / Cancel) with the full path.
inline constexpr int Q_DELETE_SYSTEM_FILE = 63286;
// Deleting failed (OK only).
inline constexpr int E_DELETE_SYSTEM_FILE_FAILED = 63288;

class CSystemFileListDlg : public CVexDialog {
    Q_OBJECT
public:
    struct Row {
        std::string DateText;      // "%04d/%02d/%02d %02d:%02d:%02d", local time
        std::string DevicePath;    // "\NOR Flash\..." as shown
        std::filesystem::path Path;  // the entry as the listing returned it
    };

    // `folder`: the flash folder; `mode`: SYSTEM_FILES_RESULTS or SYSTEM_FILES_ALL.
    CSystemFileListDlg(UiContext& ui, std::filesystem::path folder, int mode, QWidget* parent = nullptr);

    const std::vector<Row>& Rows() const { return m_Rows; }
    int Selection() const { return m_nSelection; }

    void OnUpArr() override;
    void OnDnArr() override;
    void On1() override;
    void On2() override;
    void OnEnter() override { EndDialog(IDOK); }
    void OnEsc() override { EndDialog(IDCANCEL); }

protected:
    void OnInitDialog() override;

private:
    void fill_rows();
    void show_rows();
    void select(int row);

    std::filesystem::path m_Folder;
    int m_nMode;
    std::vector<Row> m_Rows;
    int m_nSelection = -1;
};

// The system file list of `folder` in `mode` (0 results files, 1 every file),
// modal.
void RunSystemFileList(UiContext& ui, const std::filesystem::path& folder, int mode);

}  // namespace vex2::ui
