/*
 * Shows the flash folder's files with their dates, oldest first, and lets the operator look into
 * or delete one. fill_rows builds and sorts m_Rows, show_rows copies them into the tree widget,
 * and select keeps m_nSelection and the widget's current row in step. Each row pairs a device
 * style path for the screen with the real path used for reading and removing. The order of m_Rows
 * must match the widget's, since one index serves both.
 */
#include "screens/files/system_file_list_dlg.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "files/document_record.h"
#include "files/results_file.h"
#include "files/results_storage.h"
#include "screens/files/file_info_dlg.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

// Wider than the 145 pixels of the original template: at a size a field crew
// can read, "2026/12/15 10:00:00" needs about 190.
constexpr int DATE_COLUMN_WIDTH = 196;
constexpr int NAME_COLUMN_WIDTH = 420;

// Gives an empty text when the time cannot be read or converted; such rows sort before the dated
// ones.
std::string date_text(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec)
        return {};
    // The file clock may have its own epoch and tick, so the time is converted to the system clock
    // and cast to its duration, which to_time_t requires.
    const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written));
    const std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm local{};
    if (!::localtime_r(&t, &local))
        return {};
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026/12. The zero padding
    // makes text order equal to time order, which the sort in fill_rows relies on.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Rebuilds the path below the folder with backslashes: for folder "/f" and entry "/f/sub/a.kcd"
// the parts "sub" and "a.kcd" give "\NOR Flash\sub\a.kcd".
std::string device_path(const std::filesystem::path& folder, const std::filesystem::path& entry)
{
    std::string out = "\\NOR Flash";
    for (const auto& part : entry.lexically_relative(folder))
        out += "\\" + part.string();
    return out;
}

bool less_ignoring_case(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

}  // namespace

CSystemFileListDlg::CSystemFileListDlg(UiContext& ui, std::filesystem::path folder, int mode, QWidget* parent)
    : CVexDialog(ui, parent), m_Folder(std::move(folder)), m_nMode(mode)
{
    AddTitle(Tr("系统文件列表"));
    auto* list = AddControl(IDC_SYSTEM_FILE_LIST, new QTreeWidget(this));
    list->setGeometry(QRect(8, 60, 624, 350));
    list->setFont(ScreenFont(18));
    list->header()->setFont(ScreenFont(18, true));
    // Without focus the tree does not take the arrow keys itself, so its current row does not move
    // apart from m_nSelection.
    list->setFocusPolicy(Qt::NoFocus);
    list->setRootIsDecorated(false);
    list->setColumnCount(2);
    list->setHeaderLabels({Tr("文件日期/时间"), Tr("文件名")});
    list->setColumnWidth(0, DATE_COLUMN_WIDTH);
    list->setColumnWidth(1, NAME_COLUMN_WIDTH);
    list->header()->setStretchLastSection(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet("QTreeView::item { padding: 3px 0; }");
    // A long path keeps its end, the file's own name, in view.
    list->setTextElideMode(Qt::ElideLeft);
    AddKeyLegend(IDC_SYSTEM_FILE_PROPERTIES, DigitKeyPicture(1), Tr("属性"), QRect(14, 426, 180, 40));
    AddKeyLegend(IDC_SYSTEM_FILE_DELETE, DigitKeyPicture(2), Tr("删除"), QRect(220, 426, 180, 40));
    AddKeyLegend(0, PIC_KEY_ENTER, Tr("完成"), QRect(440, 426, 180, 40));
}

void CSystemFileListDlg::OnInitDialog()
{
    fill_rows();
    m_nSelection = m_Rows.empty() ? -1 : 0;
    show_rows();
}

void CSystemFileListDlg::fill_rows()
{
    m_Rows.clear();
    auto consider = [this](const std::filesystem::directory_entry& entry) {
        std::error_code ec;
        // Both tests follow links, so a link to a folder is left out, and so is a link whose
        // target is gone.
        if (entry.is_directory(ec) || !entry.exists(ec))
            return;
        if (m_nMode != SYSTEM_FILES_ALL && !IsResultsFileName(entry.path().filename().string()))
            return;
        // The date text is taken once here; the list does not follow later changes to the file
        // until it is filled again.
        m_Rows.push_back({date_text(entry.path()), device_path(m_Folder, entry.path()), entry.path()});
    };
    std::error_code ec;
    if (m_nMode == SYSTEM_FILES_ALL) {
        // Folder links are not followed: everything listed lies inside the folder.
        for (std::filesystem::recursive_directory_iterator
                 it(m_Folder, std::filesystem::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec))
            consider(*it);
    } else {
        // Outside SYSTEM_FILES_ALL just the top level of the folder is read, and consider() keeps
        // the results file names.
        for (std::filesystem::directory_iterator it(m_Folder, ec), end; !ec && it != end; it.increment(ec))
            consider(*it);
    }
    // Stable, so files written within the same second keep the order in which the folder gave
    // them.
    std::stable_sort(m_Rows.begin(), m_Rows.end(),
                     [](const Row& a, const Row& b) { return less_ignoring_case(a.DateText, b.DateText); });
}

void CSystemFileListDlg::show_rows()
{
    auto* list = Item<QTreeWidget>(IDC_SYSTEM_FILE_LIST);
    list->clear();
    for (const Row& row : m_Rows) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::fromStdString(row.DateText));
        item->setText(1, QString::fromStdString(row.DevicePath));
    }
    // The key legends for properties and delete disappear with the last row, matching On1 and On2,
    // which do nothing without a selection.
    ShowDlgItem(IDC_SYSTEM_FILE_PROPERTIES, m_nSelection >= 0);
    ShowDlgItem(IDC_SYSTEM_FILE_DELETE, m_nSelection >= 0);
    // Clearing the widget lost its current row, so the selection is applied again after the rows
    // are back.
    select(m_nSelection);
}

// Accepts -1, which is recorded as no selection while the widget is left as it is. The upper bound
// is the widget's own row count, so rows must be added before this is called.
void CSystemFileListDlg::select(int row)
{
    m_nSelection = row;
    auto* list = Item<QTreeWidget>(IDC_SYSTEM_FILE_LIST);
    if (row >= 0 && row < list->topLevelItemCount()) {
        list->setCurrentItem(list->topLevelItem(row));
        list->scrollToItem(list->topLevelItem(row));
    }
}

void CSystemFileListDlg::OnUpArr()
{
    if (m_nSelection > 0)
        select(m_nSelection - 1);
}

void CSystemFileListDlg::OnDnArr()
{
    if (m_nSelection >= 0 && m_nSelection + 1 < static_cast<int>(m_Rows.size()))
        select(m_nSelection + 1);
}

void CSystemFileListDlg::On1()
{
    if (m_nSelection < 0)
        return;
    // Held on the heap, so the whole record does not sit on the stack while the nested dialog
    // runs.
    auto record = std::make_unique<DocumentRecord>();
    if (!ReadResultsFile(m_Rows[m_nSelection].Path, *record)) {
        DisplayErrorMessage(E_FILE_OPEN_ERROR, MSG_STYLE_WARNING);
        return;
    }
    // Shown only: whatever is typed here is not stored.
    CFileInfoDlg info(Ui(), *record, this);
    info.DoModal();
}

void CSystemFileListDlg::On2()
{
    if (m_nSelection < 0)
        return;
    // A reference into m_Rows, valid until the erase below; the vector must not change before
    // then.
    const Row& row = m_Rows[m_nSelection];
    if (!AskQuestion(Q_DELETE_SYSTEM_FILE, row.DevicePath))
        return;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link is judged as a link and remove() deletes
    // the link, not its target.
    const auto status = std::filesystem::symlink_status(row.Path, ec);
    // Only what was listed as a file is removed; a folder put in its place is not.
    const bool removed =
        !ec && !std::filesystem::is_directory(status) && std::filesystem::remove(row.Path, ec) && !ec;
    // A file that has already gone also ends here, because remove() returns false for it; its row
    // stays in the list.
    if (!removed) {
        DisplayErrorMessage(E_DELETE_SYSTEM_FILE_FAILED, MSG_STYLE_WARNING);
        return;
    }
    m_Rows.erase(m_Rows.begin() + m_nSelection);
    // The index stays in place and so selects the following file. With the last of four rows
    // deleted, 3 becomes 2; with none left it becomes -1, which hides the legends in show_rows.
    if (m_nSelection >= static_cast<int>(m_Rows.size()))
        m_nSelection = static_cast<int>(m_Rows.size()) - 1;
    show_rows();
}

void RunSystemFileList(UiContext& ui, const std::filesystem::path& folder, int mode)
{
    CSystemFileListDlg dialog(ui, folder, mode);
    dialog.DoModal();
}

}  // namespace vex2::ui
