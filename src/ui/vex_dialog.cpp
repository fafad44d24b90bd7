#include "ui/vex_dialog.h"

#include <QAbstractButton>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QTreeWidget>
#include <QPainter>
#include <QTimerEvent>

#include "device/keypad_messages.h"
#include "ui/error_dialog.h"
#include "ui/screen_window.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
const char* const CJK_FONT = "WenQuanYi Micro Hei";
}

void InstallScreenFonts()
{
    QFont::insertSubstitution(QStringLiteral("MingLiU"), QString::fromLatin1(CJK_FONT));
    QFont f(QString::fromLatin1(CJK_FONT));
    f.setPixelSize(16);
    QGuiApplication::setFont(f);
}

QFont ScreenFont(int pixelSize, bool bold)
{
    QFont f(QString::fromLatin1(CJK_FONT));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// ---- CKeyLegend ----

CKeyLegend::CKeyLegend(int keyPicture, const QString& label, QWidget* parent)
    : QWidget(parent), m_pKey(new CPictureCtrl(keyPicture, this)), m_pLabel(new QLabel(label, this))
{
    m_pLabel->setFont(ScreenFont(LABEL_PIXELS));
    m_pLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    apply_palette();
}

void CKeyLegend::SetLabel(const QString& label)
{
    m_pLabel->setText(label);
    fit_label();
}

void CKeyLegend::resizeEvent(QResizeEvent*)
{
    LayOut();
}

void CKeyLegend::LayOut()
{
    const QSize natural = PictureSize(m_pKey->Picture());
    const int keyHeight = std::min(height(), 30);
    const int keyWidth = natural.height() > 0 ? natural.width() * keyHeight / natural.height() : 0;
    m_pKey->setGeometry(0, (height() - keyHeight) / 2, keyWidth, keyHeight);
    m_pLabel->setGeometry(keyWidth + 8, 0, std::max(0, width() - keyWidth - 8), height());
    fit_label();
}

void CKeyLegend::fit_label()
{
    const int room = m_pLabel->width();
    QFont font = ScreenFont(LABEL_PIXELS);
    while (room > 0 && font.pixelSize() > LABEL_MIN_PIXELS &&
           QFontMetrics(font).horizontalAdvance(m_pLabel->text()) > room)
        font.setPixelSize(font.pixelSize() - 1);
    if (font != m_pLabel->font())
        m_pLabel->setFont(font);
}

void CKeyLegend::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange)
        apply_palette();
    QWidget::changeEvent(e);
}

void CKeyLegend::apply_palette()
{
    QPalette pal = m_pLabel->palette();
    pal.setColor(QPalette::WindowText, isEnabled() ? QColor(0x10, 0x18, 0x28) : QColor(0x98, 0x9C, 0xA4));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x98, 0x9C, 0xA4));
    m_pLabel->setPalette(pal);
}

// ---- CVexDialog ----

CVexDialog::CVexDialog(UiContext& ui, QWidget* parent, QSize size)
    : QWidget(parent ? parent : ScreenWindow::Surface()), m_Ui(ui), m_TextLanguage(ui.Strings().CurrentLanguage())
{
    resize(size);
    setFont(ScreenFont(18));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(BACKGROUND_RED, BACKGROUND_GREEN, BACKGROUND_BLUE));
    pal.setColor(QPalette::WindowText, QColor(0x10, 0x18, 0x28));
    setPalette(pal);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    hide();

    QPointer<CVexDialog> self(this);
    m_hWnd = m_Ui.Registry().Register(
        [self](std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
            // Any thread: queue onto the screens' thread; dropped if the screen has gone.
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, message, wParam, lParam] {
                    if (self)
                        self->HandleMessage(message, wParam, lParam);
                },
                Qt::QueuedConnection);
        });
}

CVexDialog::~CVexDialog()
{
    m_Ui.Registry().Unregister(m_hWnd);
    m_Ui.RemoveActive(this);
    if (m_pLoop)
        m_pLoop->exit(IDCANCEL);
}

void CVexDialog::DisplayErrorMessage(std::uint32_t stringId, int type, const MessageArgument& argument) const
{
    ui::DisplayErrorMessage(m_Ui, stringId, type, argument);
}

bool CVexDialog::AskQuestion(std::uint32_t stringId, const MessageArgument& argument) const
{
    return ui::AskQuestion(m_Ui, stringId, argument);
}

QString CVexDialog::MessageText(std::uint32_t stringId, const MessageArgument& argument) const
{
    return ui::MessageText(m_Ui.Strings(), stringId, argument);
}

int CVexDialog::DoModal()
{
    if (m_Ui.ClosingAllScreens())
        return m_nResult = IDCANCEL;
    m_nResult = 0;
    if (QWidget* p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    if (m_TextLanguage != m_Ui.Strings().CurrentLanguage())
        ApplyLanguage();
    OnInitDialog();
    if (m_nResult != 0)  // ended during its initialisation
        return m_nResult;
    show();
    raise();
    setFocus();
    m_Ui.PushActive(this);
    QEventLoop loop;
    m_pLoop = &loop;
    QPointer<CVexDialog> self(this);
    const int result = loop.exec();
    if (self) {
        m_pLoop = nullptr;
        m_Ui.RemoveActive(this);
        hide();
    }
    return result;
}

void CVexDialog::EndDialog(int result)
{
    m_nResult = result;
    if (m_pLoop)
        m_pLoop->exit(result);
}

bool CVexDialog::PostMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    return m_Ui.Registry().PostMessage(m_hWnd, message, wParam, lParam);
}

void CVexDialog::HandleMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    QPointer<CVexDialog> self(this);
    switch (message) {
    case WM_KEY_1: On1(); break;
    case WM_KEY_2: On2(); break;
    case WM_KEY_3: On3(); break;
    case WM_KEY_4: On4(); break;
    case WM_KEY_5: On5(); break;
    case WM_KEY_6: On6(); break;
    case WM_KEY_7: On7(); break;
    case WM_KEY_8: On8(); break;
    case WM_KEY_9: On9(); break;
    case WM_KEY_0: On0(); break;
    case WM_KEY_UP: OnUpArr(); break;
    case WM_KEY_DOWN: OnDnArr(); break;
    case WM_KEY_ENTER: OnEnter(); break;
    case WM_KEY_ESC: OnEsc(); break;
    case WM_TEXT_INPUT: OnTextInput(); break;
    case WM_POWER_KEY: OnPowerKey(); break;
    default: OnUserMessage(message, wParam, lParam); break;
    }
    // Measuring: every key gets a repaint, so that its time to the screen
    // counts even when nothing it did changed a pixel.
    if (self && message >= WM_KEY_1 && message <= WM_KEY_ESC && m_Ui.MeasuringKeys())
        update();
    if (self)
        emit MessageHandled(message);
}

bool CVexDialog::OnUserMessage(std::uint32_t, platform::WPARAM, platform::LPARAM)
{
    return false;
}

bool CVexDialog::SetTimer(int id, int milliseconds)
{
    KillTimer(id);
    const int qtId = startTimer(milliseconds);
    if (qtId == 0)
        return false;
    m_Timers[id] = qtId;
    return true;
}

void CVexDialog::KillTimer(int id)
{
    auto it = m_Timers.find(id);
    if (it == m_Timers.end())
        return;
    killTimer(it->second);
    m_Timers.erase(it);
}

void CVexDialog::timerEvent(QTimerEvent* event)
{
    for (const auto& [id, qtId] : m_Timers) {
        if (qtId == event->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QWidget::timerEvent(event);
}

void CVexDialog::paintEvent(QPaintEvent*)
{
    m_Ui.ScreenPainting(metaObject()->className());
    // Screens smaller than the surface get a frame so they stand out.
    if (!parentWidget() || size() == parentWidget()->size())
        return;
    QPainter p(this);
    p.setPen(QPen(QColor(0x40, 0x50, 0x70), 2));
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

QString CVexDialog::DescribeControls() const
{
    QString out;
    for (const auto& [id, widget] : m_Controls) {
        if (id < 0 || !widget || !widget->isVisibleTo(this))
            continue;
        QString line;
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
            line = list->currentItem() ? list->currentItem()->text() : QString();
        } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
            for (int row = 0; row < tree->topLevelItemCount(); ++row) {
                const QTreeWidgetItem* item = tree->topLevelItem(row);
                QStringList cells;
                for (int column = 0; column < item->columnCount(); ++column)
                    cells << item->text(column);
                line += (row ? QStringLiteral(" | ") : QString()) + cells.join(QLatin1Char(' '));
            }
        } else if (auto* legend = qobject_cast<CKeyLegend*>(widget)) {
            line = legend->Label();
        } else {
            const QVariant text = widget->property("text");
            if (!text.isValid())
                continue;
            line = text.toString();
        }
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += QString::number(id) + QLatin1Char('\t') + line + QLatin1Char('\n');
    }
    return out;
}

namespace {

// `text`, a text of `slot` of widget `w` in `from`, in the chosen language. The
// entry found is noted on the widget with the text it gave, so that a text
// two entries share in one language (the service menu's "Cancel") goes back to
// the entry it came from.
QString translated(const StringTable& table, QObject* w, const char* slot, const QString& text, Language from)
{
    if (text.isEmpty())
        return text;
    const QByteArray idKey = QByteArray("vex2CatalogueId_") + slot;
    const QByteArray textKey = QByteArray("vex2CatalogueText_") + slot;
    std::optional<std::uint32_t> id;
    if (w->property(idKey).isValid() && w->property(textKey).toString() == text)
        id = w->property(idKey).toUInt();
    const std::string utf8 = text.toStdString();
    if (!id)
        id = table.IdOfText(utf8, from);
    if (!id && from == Language::English)  // shown in Chinese for want of its English
        id = table.IdOfText(utf8, Language::Chinese);
    if (!id)
        return text;
    const QString result = QString::fromStdString(table.Get(*id));
    w->setProperty(idKey, *id);
    w->setProperty(textKey, result);
    return result;
}

}  // namespace

void CVexDialog::ApplyLanguage()
{
    const Language from = m_TextLanguage;
    m_TextLanguage = m_Ui.Strings().CurrentLanguage();
    if (from == m_TextLanguage)
        return;
    // A screen inside this one (the two-station view in the main menu) puts
    // its own texts into the language.
    auto mine = [this](const QWidget* w) {
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (const auto* screen = qobject_cast<const CVexDialog*>(p))
                return screen == this;
        return false;
    };
    for (QLabel* label : findChildren<QLabel*>())
        if (mine(label))
            label->setText(translated(Strings(), label, "text", label->text(), from));
    for (QGroupBox* group : findChildren<QGroupBox*>())
        if (mine(group))
            group->setTitle(translated(Strings(), group, "title", group->title(), from));
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        if (mine(button))
            button->setText(translated(Strings(), button, "text", button->text(), from));
    for (CPictureCtrl* picture : findChildren<CPictureCtrl*>())
        if (mine(picture) && picture->Picture() == PIC_WAIT)
            picture->SetCaption(Tr("请等待..."));
    for (QTreeWidget* tree : findChildren<QTreeWidget*>()) {
        if (!mine(tree))
            continue;
        QTreeWidgetItem* header = tree->headerItem();
        for (int column = 0; header && column < header->columnCount(); ++column) {
            const QByteArray slot = "header" + QByteArray::number(column);
            header->setText(column, translated(Strings(), tree, slot.constData(), header->text(column), from));
        }
    }
    update();
}

QWidget* CVexDialog::GetDlgItem(int id) const
{
    auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

void CVexDialog::SetDlgItemText(int id, const QString& text)
{
    QWidget* w = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* legend = qobject_cast<CKeyLegend*>(w))
        legend->SetLabel(text);
    else if (w)
        w->setProperty("text", text);
}

QString CVexDialog::GetDlgItemText(int id) const
{
    QWidget* w = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* legend = qobject_cast<CKeyLegend*>(w))
        return legend->Label();
    return w ? w->property("text").toString() : QString();
}

void CVexDialog::ShowDlgItem(int id, bool show)
{
    if (QWidget* w = GetDlgItem(id))
        w->setVisible(show);
}

void CVexDialog::EnableDlgItem(int id, bool enable)
{
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enable);
}

QLabel* CVexDialog::AddLabel(int id, const QString& text, QRect pixels, int pixelSize, Qt::Alignment align, bool bold)
{
    auto* label = new QLabel(text, this);
    label->setFont(ScreenFont(pixelSize, bold));
    label->setAlignment(align);
    label->setGeometry(pixels);
    return AddControl(id, label);
}

CPictureCtrl* CVexDialog::AddPicture(int id, int pictureId, QRect pixels)
{
    auto* picture = new CPictureCtrl(pictureId, this);
    picture->setGeometry(pixels);
    if (pictureId == PIC_WAIT)
        picture->SetCaption(Tr("请等待..."));
    return AddControl(id, picture);
}

CKeyLegend* CVexDialog::AddKeyLegend(int id, int keyPicture, const QString& label, QRect pixels)
{
    auto* legend = new CKeyLegend(keyPicture, label, this);
    legend->setGeometry(pixels);
    legend->LayOut();
    return AddControl(id, legend);
}

QLabel* CVexDialog::AddTitle(const QString& title)
{
    QLabel* label = AddLabel(-1, title, QRect(0, 0, width(), 52), 24, Qt::AlignCenter, true);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, QColor(0x2E, 0x4A, 0x78));
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    m_Controls.erase(-1);
    return label;
}

}  // namespace vex2::ui
