/*
 * Shows a text of the string table in a modal dialog and returns how it was answered. The free
 * functions at the end check that the string exists, fill its place holder, set up a CErrorDialog
 * on the stack and run it. The setters only store values, which OnInitDialog then puts on the
 * controls, so they have to be called before DoModal.
 */
#include "ui/error_dialog.h"

#include "device/string_table.h"
#include "platform/trace.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr int FOCUS_TIMER = 1;
constexpr int FOCUS_TIMER_MS = 500;
}  // namespace

CErrorDialog::CErrorDialog(UiContext& ui, QWidget* parent) : CVexDialog(ui, parent, QSize(206 * DU, 115 * DU))
{
    AddPicture(IDC_ERROR_ICON, PIC_ERROR, QRect(14, 16, 40, 40));
    // Both pictures take the same rectangle; OnInitDialog shows one and hides the other.
    AddPicture(IDC_WARNING_ICON, PIC_WARNING, QRect(14, 16, 40, 40));
    QLabel* text = AddLabel(IDC_ERROR_TEXT, QString(), QRect(66, 14, 189 * DU - 46, 168), 18,
                            Qt::AlignLeft | Qt::AlignTop);
    text->setWordWrap(true);
    AddKeyLegend(IDC_ERROR_OK, PIC_KEY_ENTER, Tr("确定"), QRect(24, 188, 150, 32));
    // The table's own word for Cancel is used when it has one, else the built-in text. The x
    // position mirrors the OK legend: 24 from the right edge, 150 wide.
    AddKeyLegend(IDC_ERROR_CANCEL, PIC_KEY_CANCEL, Str(63209).isEmpty() ? Tr("取消") : Str(63209),
                 QRect(width() - 24 - 150, 188, 150, 32));
}

void CErrorDialog::SetErrorMessage(const QString& text, bool bIsCritical)
{
    platform::Trace("CErrorDialog::SetErrorMessage");
    platform::Trace(bIsCritical ? "CErrorDialog::SetErrorMessage bIsCritical TRUE"
                                : "CErrorDialog::SetErrorMessage bIsCritical FALSE");
    m_strMessage = text;
    m_bIsCritical = bIsCritical;
}

void CErrorDialog::OnInitDialog()
{
    SetDlgItemText(IDC_ERROR_TEXT, m_strMessage);
    ShowDlgItem(IDC_ERROR_ICON, m_bIsCritical);
    ShowDlgItem(IDC_WARNING_ICON, !m_bIsCritical);
    m_nTimerTicks = 0;
    // Only a message without Cancel starts the focus timer; a question runs without it.
    if (!m_bShowCancel) {
        platform::Trace("CErrorDialog::m_bShowCancel == false");
        SetTimer(FOCUS_TIMER, FOCUS_TIMER_MS);
    }
    ShowDlgItem(IDC_ERROR_CANCEL, m_bShowCancel);
    platform::Trace("CErrorDialog::OnInitDialog");
}

void CErrorDialog::OnTimer(int id)
{
    if (id != FOCUS_TIMER)
        return;
    // The first tick, after 500 ms, takes the focus; the second, at about 1000 ms, only stops the
    // timer.
    if (++m_nTimerTicks == 1) {
        platform::Trace("ErrorDlg-Timer");
        setFocus();
        platform::Trace("ErrorDlg-Timer SetFocus complete");
    } else {
        KillTimer(FOCUS_TIMER);
        platform::Trace("ErrorDlg-Timer complete");
    }
}

void CErrorDialog::OnEnter()
{
    platform::Trace("CErrorDialog::OnEnter");
    KillTimer(FOCUS_TIMER);
    EndDialog(IDOK);
    platform::Trace("CErrorDialog::OnEnter complete");
}

void CErrorDialog::OnEsc()
{
    platform::Trace("CErrorDialog::OnEsc");
    KillTimer(FOCUS_TIMER);
    EndDialog(IDCANCEL);
    platform::Trace("CErrorDialog::OnEsc complete");
}

// A missing string gives an empty text. An argument that holds neither a number nor a text leaves
// the place holder unfilled.
QString MessageText(const StringTable& strings, std::uint32_t stringId, const MessageArgument& argument)
{
    const auto text = strings.Find(stringId);
    if (!text)
        return {};
    std::string filled = *text;
    if (const auto* number = std::get_if<std::int64_t>(&argument))
        filled = FillPlaceholder(filled, static_cast<long long>(*number));
    else if (const auto* value = std::get_if<std::string>(&argument))
        filled = FillPlaceholder(filled, *value);
    return QString::fromStdString(filled);
}

// Records and traces the id only; the text has to be set through SetErrorMessage.
void CErrorDialog::SetStringId(std::uint32_t id)
{
    m_nStringId = id;
    platform::TraceF("CErrorDialog - message %u", static_cast<unsigned>(id));
}

// Any type other than MSG_STYLE_STOP gets the warning picture. The answer is dropped, so Enter and
// Esc do the same for the caller.
void DisplayErrorMessage(UiContext& ui, std::uint32_t stringId, int type, const MessageArgument& argument)
{
    platform::Trace("Error - DisplayErrorMessage");
    if (!ui.Strings().Has(stringId))
        return;
    CErrorDialog dialog(ui);
    dialog.SetErrorMessage(MessageText(ui.Strings(), stringId, argument), type == MSG_STYLE_STOP);
    dialog.SetStringId(stringId);
    dialog.DoModal();
}

// Returns 1 even when the string is missing and nothing was shown, so the result does not tell
// whether the user saw a message.
int DisplayErrorMessageDialog(UiContext& ui, std::uint32_t stringId)
{
    if (!ui.Strings().Has(stringId))
        return 1;
    CErrorDialog dialog(ui);
    dialog.SetErrorMessage(MessageText(ui.Strings(), stringId), true);
    dialog.SetStringId(stringId);
    dialog.DoModal();
    return 1;
}

bool AskQuestion(UiContext& ui, std::uint32_t stringId, const MessageArgument& argument)
{
    if (!ui.Strings().Has(stringId))
        return false;
    CErrorDialog dialog(ui);
    dialog.SetErrorMessage(MessageText(ui.Strings(), stringId, argument), false);
    dialog.SetStringId(stringId);
    // Has to be set before DoModal, because OnInitDialog reads it to show the Cancel legend and to
    // leave out the focus timer.
    dialog.m_bShowCancel = true;
    return dialog.DoModal() == IDOK;
}

}  // namespace vex2::ui
