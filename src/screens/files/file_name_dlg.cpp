/*
 * Collects a file name from the shared keypad text and accepts it once it can name a file and any
 * overwrite is confirmed. OnInitDialog switches the keypad to text mode, OnTextInput mirrors each
 * change into m_strName and the label, and OnEnter runs the checks. Both ways out, Enter and Esc,
 * put the keypad back into its non-text mode, because that state is shared with other screens.
 */
#include "screens/files/file_name_dlg.h"

#include <filesystem>

#include "device/multi_tap.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr std::uint32_t Q_FILE_EXISTS = 63234;

void leave_text_entry(KeypadText& k)
{
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    k.m_nMultiTapMode = 0;
}
}  // namespace

// The limit is in bytes and excludes the extension, which is added later: 19 Chinese characters of
// three bytes (57) pass, 20 (60) do not.
bool IsAcceptableFileName(const std::string& name)
{
    if (name.empty() || name.size() > 59 || name == "." || name == "..")
        return false;
    // As unsigned char the bytes of non-ASCII UTF-8 are 0x80 or more and pass; as signed char they
    // would be negative and fail the control character test.
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            return false;
    return true;
}

CFileNameDlg::CFileNameDlg(UiContext& ui, const platform::FlashFolder& flash, std::string extension, QWidget* parent)
    : CVexDialog(ui, parent, QSize(480, 200)), m_Flash(flash), m_strExtension(std::move(extension))
{
    AddLabel(0, Tr("文件名"), QRect(20, 16, 440, 30), 20, Qt::AlignLeft | Qt::AlignVCenter, true);
    QLabel* edit = AddLabel(IDC_FILE_NAME_EDIT, "", QRect(20, 56, 440, 40), 20);
    edit->setStyleSheet("background: white; border: 1px solid #556;");
    AddLabel(IDC_FILE_NAME_ERROR, "", QRect(20, 100, 440, 30), 16);
    AddKeyLegend(0, PIC_KEY_ENTER, Tr("完成"), QRect(20, 144, 200, 34));
    AddKeyLegend(0, PIC_KEY_CANCEL, Tr("取消"), QRect(250, 144, 200, 34));
}

void CFileNameDlg::OnInitDialog()
{
    KeypadText& k = Ui().Keypad();
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_TEXT;
}

void CFileNameDlg::OnTextInput()
{
    // Enter from text entry is followed by one more text message with the
    // emptied keypad text; the accepted name must survive it.
    if (m_bAccepted)
        return;
    m_strName = Ui().Keypad().m_strKeypadText;
    SetDlgItemText(IDC_FILE_NAME_EDIT, QString::fromStdString(m_strName));
    // An earlier complaint about the name no longer applies once the text has changed.
    SetDlgItemText(IDC_FILE_NAME_ERROR, "");
}

void CFileNameDlg::OnEnter()
{
    if (m_strName.empty())
        return;
    if (!IsAcceptableFileName(m_strName)) {
        // Typed text that cannot name a file stays on the screen to be corrected.
        SetDlgItemText(IDC_FILE_NAME_ERROR, Tr("文件名无效"));
        return;
    }
    const std::string devicePath = "\\NOR Flash\\" + m_strName + m_strExtension;
    platform::TraceF("File name %s", devicePath.c_str());
    const auto path = m_Flash.Resolve(devicePath);
    std::error_code ec;
    // The path is tested before it is used, and with the error_code form a failed check counts as
    // no existing file, so no question is asked.
    if (path && std::filesystem::exists(*path, ec)) {
        platform::TraceF("File exist %s", devicePath.c_str());
        // Declining returns to the same screen with the typed name intact.
        if (!AskQuestion(Q_FILE_EXISTS))
            return;
    }
    // OnTextInput checks this flag, so it is set before the keypad text is emptied and the dialog
    // closes; FileName() also returns an empty name without it.
    m_bAccepted = true;
    leave_text_entry(Ui().Keypad());
    EndDialog(IDOK);
}

void CFileNameDlg::OnEsc()
{
    leave_text_entry(Ui().Keypad());
    EndDialog(IDCANCEL);
}

}  // namespace vex2::ui
