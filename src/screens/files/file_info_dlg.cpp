/*
 * Shows the text fields of a results record and edits them through the keypad state shared in the
 * UiContext. The constructor copies the texts out of the record, edit() hands one of them to the
 * keypad, and OnTextInput brings each change back, cut to the field's limits. m_nEditing decides
 * what Enter means and how show_field draws a label. The record is not written until CopyTextsTo
 * is called, which RunFileInformation does after IDOK, so cancelling leaves the session's document
 * alone.
 */
#include "screens/files/file_info_dlg.h"

#include "app/app_screens.h"
#include "app/run_control.h"

#include <QFontMetrics>

#include "device/multi_tap.h"
#include "files/text_field.h"
#include "platform/trace.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

constexpr const char* FIELD_STYLE = "background: white; border: 1px solid #556; padding-left: 4px; color: black;";
constexpr const char* EDIT_STYLE =
    "background: #FFF6C8; border: 3px solid #1F5FBF; padding-left: 2px; color: black;";

// USER_REFERENCE is reached through the default branch, so a new Field value needs its own case or
// it would write over the user reference.
char* field_of(DocumentRecord& record, int field)
{
    switch (field) {
    case CFileInfoDlg::TITLE: return record.Title;
    case CFileInfoDlg::COMMENT1: return record.Comment1;
    case CFileInfoDlg::COMMENT2: return record.Comment2;
    case CFileInfoDlg::COMMENT3: return record.Comment3;
    default: return record.UserReference;
    }
}

std::size_t max_chars(int field)
{
    return field == CFileInfoDlg::USER_REFERENCE ? INFO_USER_REFERENCE_MAX_CHARS : INFO_TITLE_MAX_CHARS;
}

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx, so counting the other
// bytes counts characters.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void leave_text_entry(KeypadText& k)
{
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    k.m_nMultiTapMode = 0;
}

}  // namespace

// Advances one whole character at a time and stops before the one that would break either limit.
// With "aéb" (1 + 2 + 1 bytes) and maxBytes 2, "a" ends at 1, "é" would end at 3, and the result
// is "a".
std::string CutInfoText(const std::string& text, std::size_t maxChars, std::size_t maxBytes)
{
    std::size_t chars = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end + 1;
        while (next < text.size() && is_continuation(static_cast<unsigned char>(text[next])))
            ++next;
        if (chars == maxChars || next > maxBytes)
            break;
        ++chars;
        end = next;
    }
    return text.substr(0, end);
}

CFileInfoDlg::CFileInfoDlg(UiContext& ui, const DocumentRecord& record, QWidget* parent) : CVexDialog(ui, parent)
{
    AddTitle(Tr("文件信息"));
    const DocumentRecord& r = record;
    // The order of both arrays must follow enum Field, because f indexes them, m_Texts and the
    // label ids alike.
    const char* fields[FIELD_COUNT] = {r.Title, r.Comment1, r.Comment2, r.Comment3, r.UserReference};
    const char* labels[FIELD_COUNT] = {"标题", "注释", "注释", "注释", "用户参考"};
    int y = 66;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        m_Texts[f] = ReadTextField(std::span<const char>(fields[f], INFO_TEXT_BYTES));
        // The text as read, kept so that CopyTextsTo can tell an edited field from an untouched
        // one.
        m_Original[f] = m_Texts[f];
        AddKeyLegend(0, DigitKeyPicture(f + 1), Tr(labels[f]), QRect(14, y, 150, 40));
        // The ids run on from IDC_INFO_TITLE, and show_field finds the label by the same sum.
        QLabel* edit = AddLabel(IDC_INFO_TITLE + f, "", QRect(170, y, 456, 40), 20);
        edit->setStyleSheet(FIELD_STYLE);
        y += 52;
    }
    y += 8;
    AddLabel(0, Tr("创建日期"), QRect(14, y, 150, 40), 20);
    QLabel* date = AddLabel(IDC_INFO_DATE, QString::fromStdString(GetTextField(r.DateText)), QRect(170, y, 170, 40), 20);
    AddLabel(0, Tr("创建时间"), QRect(356, y, 110, 40), 20);
    QLabel* time = AddLabel(IDC_INFO_TIME, QString::fromStdString(GetTextField(r.TimeText)), QRect(470, y, 156, 40), 20);
    for (QLabel* l : {date, time})
        l->setStyleSheet("color: #333; border: 1px solid #99A; padding-left: 4px;");
    AddKeyLegend(0, PIC_KEY_ENTER, Tr("完成"), QRect(14, 424, 220, 40));
    AddKeyLegend(0, PIC_KEY_CANCEL, Tr("取消"), QRect(330, 424, 220, 40));
    for (int f = 0; f < FIELD_COUNT; ++f)
        show_field(f);
}

void CFileInfoDlg::OnInitDialog()
{
    // The keypad state outlives the dialog, so text or a mode left from an earlier entry is
    // dropped before browsing begins.
    leave_text_entry(Ui().Keypad());
    m_nEditing = BROWSING;
}

void CFileInfoDlg::edit(Field field)
{
    const int previous = m_nEditing;
    // Changed before the previous field is redrawn, since show_field compares against m_nEditing
    // to choose the style and the caret. Going from one field straight to another keeps the first
    // one's text, which OnTextInput has already stored.
    m_nEditing = field;
    if (previous != BROWSING)
        show_field(previous);
    KeypadText& k = Ui().Keypad();
    k.m_nKeypadMode = KEYPAD_MODE_TEXT;
    k.m_nMultiTapMode = MULTITAP_LETTERS;
    // Preloading the keypad makes typing continue from the present text instead of replacing it.
    k.m_strKeypadText = m_Texts[field];
    show_field(field);
}

void CFileInfoDlg::OnTextInput()
{
    // Text entry posts one more text message after Enter, with the text already
    // emptied: while browsing it belongs to no field.
    if (m_nEditing == BROWSING)
        return;
    KeypadText& k = Ui().Keypad();
    std::string text = SanitiseUtf8(k.m_strKeypadText);
    std::string cut = CutInfoText(text, max_chars(m_nEditing), INFO_TEXT_BYTES);
    // Cutting only removes bytes from the end, so a different size means that something was
    // dropped.
    if (cut.size() != text.size()) {
        std::size_t chars = 0;
        for (unsigned char c : text)
            chars += is_continuation(c) ? 0 : 1;
        platform::TraceF("String length %d", static_cast<int>(chars));
    }
    // The keypad text is cut as well, so that typing on and deleting act on what
    // the field shows.
    k.m_strKeypadText = cut;
    m_Texts[m_nEditing] = std::move(cut);
    show_field(m_nEditing);
}

void CFileInfoDlg::OnEnter()
{
    if (m_nEditing != BROWSING) {
        const int field = m_nEditing;
        // Set before the redraw so that the field loses its caret and edit style, and so that a
        // late text message finds no field to empty. A second Enter then reaches EndDialog.
        m_nEditing = BROWSING;
        leave_text_entry(Ui().Keypad());
        show_field(field);
        return;
    }
    EndDialog(IDOK);
}

void CFileInfoDlg::OnEsc()
{
    leave_text_entry(Ui().Keypad());
    m_nEditing = BROWSING;
    EndDialog(IDCANCEL);
}

void CFileInfoDlg::show_field(int field)
{
    const bool editing = field == m_nEditing;
    QLabel* label = Item<QLabel>(IDC_INFO_TITLE + field);
    // A 59-character title is wider than the field: while typing the end with the
    // caret stays in view, while browsing the beginning.
    const QString text = QString::fromStdString(m_Texts[field]) + (editing ? QStringLiteral("_") : QString());
    const int room = label->width() - 14;
    label->setText(QFontMetrics(label->font()).elidedText(text, editing ? Qt::ElideLeft : Qt::ElideRight, room));
    label->setStyleSheet(editing ? EDIT_STYLE : FIELD_STYLE);
}

void CFileInfoDlg::CopyTextsTo(DocumentRecord& record) const
{
    for (int f = 0; f < FIELD_COUNT; ++f)
        if (m_Texts[f] != m_Original[f])
            WriteTextField(std::span<char>(field_of(record, f), INFO_TEXT_BYTES), m_Texts[f]);
}

void RunFileInformation(UiContext& ui, CCorrelationSession& session, IAppScreens& screens)
{
    CFileInfoDlg dialog(ui, session.Document());
    if (dialog.DoModal() != IDOK)
        return;
    // The dialog worked on its own copies, so this is where the session's document first changes.
    // It must come before SaveDocument, or the file would be written with the old texts.
    dialog.CopyTextsTo(session.Document());
    if (session.m_bDocumentNamed)
        session.SaveDocument();
    screens.UpdateView(FILE_DETAILS);
}

}  // namespace vex2::ui
