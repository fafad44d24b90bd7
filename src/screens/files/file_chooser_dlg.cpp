/*
 * Lists the entries of one folder whose names end in a given extension and lets the keypad pick or
 * delete one. OnInitDialog reads the folder into m_Files, and show_list copies that vector into
 * the list widget, so a row number is also an index into m_Files. The arrow handlers move
 * m_nSelection and the widget's row together. Enter stores the name before closing with IDOK,
 * while key 9 changes the folder and the rows and leaves the dialog open.
 */
#include "screens/files/file_chooser_dlg.h"

#include <QGroupBox>
#include <QListWidget>
#include <algorithm>
#include <cctype>

#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

bool ends_with_ignoring_case(const std::string& name, const std::string& tail)
{
    // The length test keeps the iterator arithmetic below from starting before the name; an empty
    // extension matches nothing.
    if (tail.empty() || name.size() < tail.size())
        return false;
    // For "A1.KRF" and ".krf" the comparison starts at offset 2. The bytes are taken as unsigned
    // char because std::tolower is undefined for negative values.
    return std::equal(tail.begin(), tail.end(), name.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

}  // namespace

CFileChooserDlg::CFileChooserDlg(UiContext& ui, std::filesystem::path folder, std::string extension, QWidget* parent)
    : CVexDialog(ui, parent), m_Folder(std::move(folder)), m_strExtension(std::move(extension))
{
    AddTitle(Tr("选择文件"));
    auto* group = new QGroupBox(Tr("文件"), this);
    group->setGeometry(QRect(14, 60, 400, 404));
    group->setFont(ScreenFont(18, true));
    auto* list = AddControl(IDC_CHOOSER_LIST, new QListWidget(group));
    list->setGeometry(QRect(10, 30, 380, 364));
    list->setFont(ScreenFont(20));
    list->setFocusPolicy(Qt::NoFocus);
    AddKeyLegend(0, PIC_KEY_ENTER, Tr("完成"), QRect(430, 80, 200, 40));
    AddKeyLegend(0, DigitKeyPicture(9), Tr("删除文件"), QRect(430, 134, 200, 40));
    AddKeyLegend(0, PIC_KEY_CANCEL, Tr("取消"), QRect(430, 188, 200, 40));
}

void CFileChooserDlg::OnInitDialog()
{
    m_Files.clear();
    std::error_code ec;
    // The error_code forms do not throw on a file system error: a folder that cannot be opened
    // gives an empty list, and an error midway ends the loop with the names found so far.
    for (std::filesystem::directory_iterator it(m_Folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec so that one entry whose type cannot be read does not end the listing.
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        const std::string name = it->path().filename().string();
        if (ends_with_ignoring_case(name, m_strExtension))
            m_Files.push_back(name);
    }
    // -1 means nothing is selected; the key handlers test for it before they index m_Files.
    m_nSelection = m_Files.empty() ? -1 : 0;
    show_list();
}

void CFileChooserDlg::show_list()
{
    auto* list = Item<QListWidget>(IDC_CHOOSER_LIST);
    list->clear();
    for (const std::string& f : m_Files)
        list->addItem(QString::fromStdString(f));
    if (m_nSelection >= 0)
        list->setCurrentRow(m_nSelection);
}

void CFileChooserDlg::OnUpArr()
{
    if (m_nSelection > 0)
        Item<QListWidget>(IDC_CHOOSER_LIST)->setCurrentRow(--m_nSelection);
}

void CFileChooserDlg::OnDnArr()
{
    if (m_nSelection >= 0 && m_nSelection + 1 < static_cast<int>(m_Files.size()))
        Item<QListWidget>(IDC_CHOOSER_LIST)->setCurrentRow(++m_nSelection);
}

void CFileChooserDlg::OnEnter()
{
    if (m_nSelection < 0)
        return;
    m_strFileName = m_Files[m_nSelection];
    EndDialog(IDOK);
}

void CFileChooserDlg::On9()
{
    if (m_nSelection < 0)
        return;
    // The name came from the listing and is joined to the folder, never parsed.
    const std::filesystem::path path = m_Folder / std::filesystem::path(m_Files[m_nSelection]).filename();
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a failure is not reported
    // A file that is still there keeps its row, so the list never hides a file.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
        return;
    m_Files.erase(m_Files.begin() + m_nSelection);
    // The index now points at the file after the deleted one. Deleting the last of three leaves
    // index 2 with size 2, so it becomes 1; deleting the sole file gives -1.
    if (m_nSelection >= static_cast<int>(m_Files.size()))
        m_nSelection = static_cast<int>(m_Files.size()) - 1;
    show_list();
}

}  // namespace vex2::ui
