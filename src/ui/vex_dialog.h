// The base of every screen: the key messages 33789..33806 routed to On1..On0,
// OnUpArr, OnDnArr, OnEnter, OnEsc, OnTextInput and OnPowerKey (a screen that
// does not override one ignores it); timers by id; controls by numeric id; key
// legends; the shared background; modal showing on a nested event loop, so the
// main menu's timers keep running under every screen.
//
// Every screen is given the screens' context (UiContext) at construction and
// registers a window handle with its WindowRegistry.
// Posting to it from any thread queues the message onto the screens' thread;
// a message for a screen that has gone is dropped.
//
// Screens' thread only (apart from posting through the registry).
#pragma once

#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>

#include "app/app_screens.h"
#include "device/string_table.h"
#include "platform/window_post.h"
#include "ui/pictures.h"
#include "ui/ui_context.h"

namespace vex2::ui {

inline constexpr int SCREEN_WIDTH = 640;
inline constexpr int SCREEN_HEIGHT = 480;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Dialog units to pixels: one unit is two pixels.
inline constexpr int DU = 2;
inline QRect DuRect(int x, int y, int w, int h) { return QRect(x * DU, y * DU, w * DU, h * DU); }

// Maps "MingLiU" to the distribution's CJK font and makes it the screens' font.
void InstallScreenFonts();
// The screens' font at `pixelSize`.
QFont ScreenFont(int pixelSize, bool bold = false);

// A key picture beside its label; disabled, the label is greyed. A label
// longer than its room (an English legend in a row laid out for a few Chinese
// characters) is drawn smaller, down to LABEL_MIN_PIXELS, rather than cut.
class CKeyLegend : public QWidget {
    Q_OBJECT
public:
    static constexpr int LABEL_PIXELS = 18;
    static constexpr int LABEL_MIN_PIXELS = 12;
    CKeyLegend(int keyPicture, const QString& label, QWidget* parent = nullptr);
    void SetLabel(const QString& label);
    // Places the picture and the label in the legend's geometry; done on every
    // resize, and at once by the screen that places a legend still hidden.
    void LayOut();
    QString Label() const { return m_pLabel->text(); }
    void SetKeyPicture(int keyPicture) { m_pKey->SetPicture(keyPicture); }
    int KeyPicture() const { return m_pKey->Picture(); }

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void apply_palette();
    void fit_label();
    CPictureCtrl* m_pKey;
    QLabel* m_pLabel;
};

class CVexDialog : public QWidget {
    Q_OBJECT
public:
    // A screen of `size` pixels (full screen by default) in `ui`, which
    // outlives it. With no parent it is placed on the screen surface when
    // there is one.
    explicit CVexDialog(UiContext& ui, QWidget* parent = nullptr, QSize size = {SCREEN_WIDTH, SCREEN_HEIGHT});
    ~CVexDialog() override;

    platform::WindowHandle Handle() const { return m_hWnd; }
    // The screens' context this screen was made in (and opens its screens in).
    UiContext& Ui() const { return m_Ui; }
    const StringTable& Strings() const { return m_Ui.Strings(); }
    // The texts of the context's string table (ui_context.h).
    QString Str(std::uint32_t id) const { return ui::Str(m_Ui.Strings(), id); }
    QString Tr(const char* chinese) const { return ui::Tr(m_Ui.Strings(), chinese); }
    QString MaterialShownName(const std::string& stored) const { return ui::MaterialShownName(m_Ui.Strings(), stored); }
    // The message dialog in this screen's context (ui/error_dialog.h).
    void DisplayErrorMessage(std::uint32_t stringId, int type, const MessageArgument& argument = {}) const;
    bool AskQuestion(std::uint32_t stringId, const MessageArgument& argument = {}) const;
    QString MessageText(std::uint32_t stringId, const MessageArgument& argument = {}) const;

    // Shows the screen in front and runs a nested event loop until EndDialog;
    // returns its result. OnInitDialog runs first.
    int DoModal();
    void EndDialog(int result);
    bool IsRunningModal() const { return m_pLoop != nullptr; }
    int Result() const { return m_nResult; }

    // Queues a message to this screen (as the core does through the registry).
    bool PostMessage(std::uint32_t message, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0);
    // Runs a message now: key messages go to their handlers, others to
    // OnUserMessage. Unmapped messages are ignored.
    void HandleMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

    // Puts the screen's catalogue texts (labels, key legends, group, check box
    // and list header captions) into the chosen language. A text that is no
    // catalogue text (a number, a name, a text put together) is left to the
    // screen's next update of it. DoModal does this when the language changed
    // since the screen last showed; a screen open while the language changes
    // (the settings menu, the two-station view) does it itself.
    void ApplyLanguage();
    Language TextLanguage() const { return m_TextLanguage; }

    // Timers by id (a second SetTimer with the same id restarts it).
    bool SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    bool HasTimer(int id) const { return m_Timers.count(id) != 0; }

    // Controls by numeric id.
    QWidget* GetDlgItem(int id) const;
    template <class T> T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    void ShowDlgItem(int id, bool show);
    // "ID<tab>TEXT" for every shown control that has a text, in id order: what a
    // script or a test reads off the screen (a list: its selected entry; a table:
    // its rows, separated by " | "; a key legend: its label).
    QString DescribeControls() const;
    void EnableDlgItem(int id, bool enable);

    QLabel* AddLabel(int id, const QString& text, QRect pixels, int pixelSize = 18,
                     Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool bold = false);
    CPictureCtrl* AddPicture(int id, int pictureId, QRect pixels);
    CKeyLegend* AddKeyLegend(int id, int keyPicture, const QString& label, QRect pixels);
    // Registers any other widget under `id`.
    template <class T> T* AddControl(int id, T* widget)
    {
        m_Controls[id] = widget;
        return widget;
    }

    // Screens' key handlers, public so that tests and owners can drive them.
    virtual void On1() {}
    virtual void On2() {}
    virtual void On3() {}
    virtual void On4() {}
    virtual void On5() {}
    virtual void On6() {}
    virtual void On7() {}
    virtual void On8() {}
    virtual void On9() {}
    virtual void On0() {}
    virtual void OnUpArr() {}
    virtual void OnDnArr() {}
    virtual void OnEnter() {}
    virtual void OnEsc() {}
    virtual void OnTextInput() {}
    virtual void OnPowerKey() {}
    // A key pressed on a PC keyboard (`numericPad`: on its numeric pad) while
    // this screen is in front, before the keypad's matrix sees it. True when
    // the screen took it; false leaves it to the keypad (the default).
    virtual bool OnDesktopKey(int qtKey, bool numericPad)
    {
        (void)qtKey;
        (void)numericPad;
        return false;
    }

signals:
    // Emitted after a message has been handled (tests and key scripts wait on it).
    void MessageHandled(std::uint32_t message);

protected:
    virtual void OnInitDialog() {}
    virtual void OnTimer(int id) { (void)id; }
    // Private messages other than keys; return true when handled.
    virtual bool OnUserMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    // A group caption across the top of a full screen.
    QLabel* AddTitle(const QString& title);

    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& m_Ui;
    platform::WindowHandle m_hWnd = 0;
    std::map<int, QWidget*> m_Controls;
    std::map<int, int> m_Timers;  // our id -> Qt timer id
    QEventLoop* m_pLoop = nullptr;
    int m_nResult = 0;
    // The language the screen's texts were last put in.
    Language m_TextLanguage;
};

}  // namespace vex2::ui
