/*
 * Lists the .kcd files of the flash folder and turns a key press into a FileAction plus a document
 * path for the caller to read after closing. fill_list rebuilds m_Files, show_list mirrors it into
 * the widget, and m_nSelection indexes both. New, Open, Save and Save As go through close_with,
 * which settles the path from the selection and from s_bOpenedHere. Deleting and editing
 * properties act on the folder directly and keep the dialog open.
 */
#include "screens/files/file_management_dlg.h"

#include <QListWidget>
#include <algorithm>
#include <cctype>
#include <memory>

#include "files/results_file.h"
#include "screens/files/file_info_dlg.h"
#include "platform/trace.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr const char* FLASH_PREFIX = "\\NOR Flash\\";

// Compares the last four characters in lower case, so "A.KCD" and "a.kcd" both count. The size
// test comes first because substr would throw on a start position beyond the end.
bool is_kcd(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".kcd";
}

// Turns "\NOR Flash\A.kcd" into "A.kcd", the form held in m_Files; a path without a separator
// comes back whole.
std::string name_of(const std::string& devicePath)
{
    const auto slash = devicePath.find_last_of("\\/");
    return slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
}
}  // namespace

// Static, so it carries over from one opening of the dialog to the next: an Open in one makes a
// later Save take the selected file's path.
bool CFileManagementDlg::s_bOpenedHere = false;

CFileManagementDlg::CFileManagementDlg(UiContext& ui, std::filesystem::path folder, std::string documentPath, QWidget* parent)
    : CVexDialog(ui, parent), m_Folder(std::move(folder)), m_strDocumentPath(std::move(documentPath))
{
    AddTitle(Tr("文件管理"));
    auto* list = AddControl(IDC_FILE_LIST, new QListWidget(this));
    list->setGeometry(QRect(20, 50, 360, 410));
    list->setFont(ScreenFont(18));
    list->setFocusPolicy(Qt::NoFocus);
    const struct {
        int picture;
        const char* label;
    } legends[] = {{PIC_KEY_ENTER, "新"},       {DigitKeyPicture(1), "打开"}, {DigitKeyPicture(2), "保存"},
                   {DigitKeyPicture(3), "另存为"}, {DigitKeyPicture(5), "删除"},
                   {DigitKeyPicture(6), "属性"}, {PIC_KEY_CANCEL, "取消"}};
    int y = 60;
    for (const auto& l : legends) {
        AddKeyLegend(0, l.picture, Tr(l.label), QRect(400, y, 220, 34));
        y += 44;
    }
}

void CFileManagementDlg::OnInitDialog()
{
    fill_list();
    const std::string current = name_of(m_strDocumentPath);
    const auto it = std::find(m_Files.begin(), m_Files.end(), current);
    // Starts on the current document when it is in the list, otherwise on the first row, or on -1
    // when there are no files.
    m_nSelection = m_Files.empty() ? -1 : (it != m_Files.end() && !current.empty() ? int(it - m_Files.begin()) : 0);
    show_list();
}

void CFileManagementDlg::fill_list()
{
    m_Files.clear();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_Folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        const std::string name = it->path().filename().string();
        if (is_kcd(name))
            m_Files.push_back(name);
    }
    // Directory iteration has no defined order. Sorting is by byte value, so upper case names come
    // before lower case ones.
    std::sort(m_Files.begin(), m_Files.end());
}

void CFileManagementDlg::show_list()
{
    auto* list = Item<QListWidget>(IDC_FILE_LIST);
    list->clear();
    for (const std::string& f : m_Files)
        list->addItem(QString::fromStdString(f));
    if (m_nSelection >= 0)
        list->setCurrentRow(m_nSelection);
}

void CFileManagementDlg::OnUpArr()
{
    if (m_nSelection > 0) {
        --m_nSelection;
        Item<QListWidget>(IDC_FILE_LIST)->setCurrentRow(m_nSelection);
    }
}

void CFileManagementDlg::OnDnArr()
{
    if (m_nSelection >= 0 && m_nSelection + 1 < static_cast<int>(m_Files.size())) {
        ++m_nSelection;
        Item<QListWidget>(IDC_FILE_LIST)->setCurrentRow(m_nSelection);
    }
}

void CFileManagementDlg::OnEnter()
{
    // close_with leaves the path alone for New when a row is selected, so it has to be emptied
    // here.
    m_strDocumentPath.clear();
    s_bOpenedHere = false;
    close_with(FILE_ACTION_NEW);
}

void CFileManagementDlg::On1()
{
    s_bOpenedHere = true;
    close_with(FILE_ACTION_OPEN);
}

void CFileManagementDlg::On2() { close_with(FILE_ACTION_SAVE); }
void CFileManagementDlg::On3() { close_with(FILE_ACTION_SAVE_AS); }

void CFileManagementDlg::On5()
{
    if (m_nSelection < 0)
        return;
    std::error_code ec;
    std::filesystem::remove(m_Folder / m_Files[m_nSelection], ec);  // a failure is ignored
    m_Files.erase(m_Files.begin() + m_nSelection);
    // The selection stays at the same index, now the next file, and steps back when the last row
    // went; an emptied list gives -1.
    if (m_nSelection >= static_cast<int>(m_Files.size()))
        m_nSelection = static_cast<int>(m_Files.size()) - 1;
    show_list();
}

void CFileManagementDlg::On6()
{
    if (m_nSelection < 0)
        return;
    const std::string name = m_Files[m_nSelection];
    auto record = std::make_unique<DocumentRecord>();
    // A file that cannot be read ends the key press without a message and without opening the
    // information screen.
    if (!ReadResultsFile(m_Folder / name, *record))
        return;
    CFileInfoDlg info(Ui(), *record, this);
    if (info.DoModal() != IDOK)
        return;
    // The record holds the file's full content, and only edited text fields are replaced in it, so
    // the saver receives the rest as it was read.
    info.CopyTextsTo(*record);
    if (m_PropertiesSaver)
        m_PropertiesSaver(std::string(FLASH_PREFIX) + name, *record);
}

void CFileManagementDlg::OnEsc() { EndDialog(IDCANCEL); }

// Settles m_strDocumentPath by case. No selection gives an empty path whatever the action. Save
// and Save As give an empty path while s_bOpenedHere is false. Otherwise, for actions other than
// New, the selected "B.kcd" becomes "\NOR Flash\B.kcd". The dialog ends with IDOK each time, so
// callers must look at the path as well as the action.
void CFileManagementDlg::close_with(FileAction action)
{
    m_Action = action;
    if (m_nSelection < 0) {
        m_strDocumentPath.clear();
        platform::TraceF("CFileManagement::OnOK T - %s", m_strDocumentPath.c_str());
    } else if ((action == FILE_ACTION_SAVE || action == FILE_ACTION_SAVE_AS) && !s_bOpenedHere) {
        m_strDocumentPath.clear();
        platform::TraceF("CFileManagement::OnOK - %s", m_strDocumentPath.c_str());
    } else if (action != FILE_ACTION_NEW) {
        m_strDocumentPath = std::string(FLASH_PREFIX) + m_Files[m_nSelection];
        platform::TraceF("CFileManagement::OnOK - %s", m_strDocumentPath.c_str());
    }
    EndDialog(IDOK);
}

}  // namespace vex2::ui
