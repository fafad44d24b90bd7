// The file management screen ("文件管理"): the two-station results files of the
// flash folder; the operator picks New, Open, Save, Save As, deletes a file or
// leaves. The view acts on the returned action. Screens' thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/document_record.h"
#include "ui/vex_dialog.h"

namespace vex2::ui {

inline constexpr int IDD_FILE_MANAGEMENT = 171;
inline constexpr int IDC_FILE_LIST = 1050;

enum FileAction { FILE_ACTION_NONE = -1, FILE_ACTION_NEW = 0, FILE_ACTION_OPEN = 1, FILE_ACTION_SAVE = 2,
                  FILE_ACTION_SAVE_AS = 3 };

class CFileManagementDlg : public CVexDialog {
    Q_OBJECT
public:
    // `folder`: the flash folder; `documentPath`: the current document's
    // "\NOR Flash\NAME.kcd", or empty.
    CFileManagementDlg(UiContext& ui, std::filesystem::path folder, std::string documentPath, QWidget* parent = nullptr);

    // Rewrites a results file with its edited properties (key 6); documentPath is
    // "\NOR Flash\NAME.kcd". Unset: the edits are not stored.
    using PropertiesSaver = std::function<bool(const std::string& documentPath, const DocumentRecord& record)>;
    void SetPropertiesSaver(PropertiesSaver saver) { m_PropertiesSaver = std::move(saver); }

    // Set by Open, cleared by New; kept for the application's life.
    static bool s_bOpenedHere;

    FileAction Action() const { return m_Action; }
    // The document path after closing ("\NOR Flash\NAME" or empty).
    const std::string& DocumentPath() const { return m_strDocumentPath; }
    const std::vector<std::string>& Files() const { return m_Files; }
    int Selection() const { return m_nSelection; }

    void OnUpArr() override;
    void OnDnArr() override;
    void OnEnter() override;
    void On1() override;
    void On2() override;
    void On3() override;
    void On5() override;
    void On6() override;
    void OnEsc() override;

protected:
    void OnInitDialog() override;

private:
    void fill_list();
    void show_list();
    void close_with(FileAction action);

    std::filesystem::path m_Folder;
    std::string m_strDocumentPath;
    std::vector<std::string> m_Files;
    int m_nSelection = -1;
    FileAction m_Action = FILE_ACTION_NONE;
    PropertiesSaver m_PropertiesSaver;
};

}  // namespace vex2::ui
