/*
 * Drives five battery pictures that lie on the same spot, at most one of them visible. The status
 * timer collects the charge reply, status_tick reduces its code to a display type, and apply_type
 * turns that type into a still picture or a running animation. From OnInitDialog on, polling is
 * disabled and the shared power state says that the screen is shown. Both are undone in
 * close_screen, so each way of closing has to go through it.
 */
#include "screens/device/charging_screen_dlg.h"

#include <QPainter>

#include "app/vex2_app.h"
#include "comms/thread_message.h"
#include "device/device_power.h"
#include "platform/trace.h"

namespace vex2::ui {

// ---- CChargingBatteryPicture ----

CChargingBatteryPicture::CChargingBatteryPicture(int fill, QWidget* parent) : QWidget(parent), m_nFill(fill)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CChargingBatteryPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The body ends at width() - 10; the tip begins there, is 7 wide, and so stays 3 pixels inside
    // the widget.
    const QRectF body(2, 3, width() - 12, height() - 6);
    const QRectF tip(body.right(), height() / 2.0 - height() / 6.0, 7, height() / 3.0);
    p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE0, 0xE0, 0xE0));
    p.drawRect(tip);
    const QRectF inside = body.adjusted(4, 4, -4, -4);
    // Empty shows a thin bar, so the picture still reads as a battery.
    const double share = m_nFill == 0 ? 0.06 : m_nFill / 4.0;
    p.setBrush(m_nFill == 0 ? QColor(0xD0, 0x30, 0x30) : QColor(0x40, 0xC8, 0x50));
    p.drawRect(QRectF(inside.left(), inside.top(), inside.width() * share, inside.height()));
}

// ---- CChargingScreenDlg ----

CChargingScreenDlg::CChargingScreenDlg(UiContext& ui, CVEX2App& app, CDevicePower& power, std::uint32_t systemStartTick,
                                       QWidget* parent)
    : CVexDialog(ui, parent), m_App(app), m_Power(power), m_nSystemStartTick(systemStartTick)
{
    for (std::size_t i = 0; i < PICTURES.size(); ++i) {
        // The index in PICTURES is also the fill level, which lets ShownPicture return the index
        // directly.
        auto* picture = AddControl(PICTURES[i], new CChargingBatteryPicture(static_cast<int>(i), this));
        picture->setGeometry(DuRect(271, 6, 43, 17));
        picture->hide();
    }
}

CChargingScreenDlg::~CChargingScreenDlg()
{
    // Closed by the instrument ending rather than by a key: polling comes back
    // all the same.
    if (m_bOpen)
        close_screen();
}

void CChargingScreenDlg::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

int CChargingScreenDlg::ShownPicture() const
{
    // isHidden tells each control's own state, even while the dialog itself is not on the screen;
    // isVisible would not.
    for (std::size_t i = 0; i < PICTURES.size(); ++i)
        if (!GetDlgItem(PICTURES[i])->isHidden())
            return static_cast<int>(i);
    return -1;
}

void CChargingScreenDlg::OnInitDialog()
{
    platform::Trace("CChargingScreenDlg::OnInitDialog");
    m_bOpen = true;
    m_Power.State().m_bChargingScreenShown = true;
    m_Power.SetPollingEnabled(false);
    ask_charge_status();
    // Both types must agree with the full picture shown below, because apply_type does nothing for
    // a type that is already shown.
    m_nWantedType = m_nShownType = 3;
    KillTimer(ANIMATION_TIMER);
    m_nAnimationMs = 0;
    show_only(4);
    m_nLastRepeatTick.reset();
    SetTimer(STATUS_TIMER, STATUS_MS);
}

void CChargingScreenDlg::ask_charge_status()
{
    m_App.Exchange().Request<cmd::FetchChargeStatus>(CThreadMessageExchange::Queue::Priority);
}

void CChargingScreenDlg::show_only(int index)
{
    for (std::size_t i = 0; i < PICTURES.size(); ++i)
        ShowDlgItem(PICTURES[i], static_cast<int>(i) == index);
}

void CChargingScreenDlg::OnTimer(int id)
{
    if (id == STATUS_TIMER)
        status_tick();
    else if (id == ANIMATION_TIMER)
        animation_tick();
}

void CChargingScreenDlg::status_tick()
{
    CThreadMessageExchange& exchange = m_App.Exchange();
    const std::uint32_t now = m_App.Clock().GetTickCount();
    int type = 0;
    if (const auto charge = exchange.Take<cmd::FetchChargeStatus>()) {
        const int code = (*charge)[CHARGE_STATE_CODE];
        // Unsigned subtraction survives a wrap of the tick counter: a start at 0xFFFFFF00 and now
        // at 0x100 give 0x200, or 512 ms.
        if (code != 5 && now - m_nSystemStartTick < START_GRACE_MS)
            type = 3;
        else if (code == 1 || code == 2)
            type = 1;
        else if (code == 3 || code == 4)
            type = 2;
        else if (code == 5)
            type = 3;
        else
            type = 4;
    }
    if (type == 0) {
        // With no reply the picture stays as it is. The limit is "more than 5000 ms", so with
        // ticks exactly 1000 ms apart the next repetition comes on the sixth tick after the last
        // one.
        if (!m_nLastRepeatTick || now - *m_nLastRepeatTick > REPEAT_MS) {
            platform::Trace("CChargingScreenDlg - no charge reply, asking again");
            ask_charge_status();
            m_nLastRepeatTick = now;
        }
        return;
    }
    ask_charge_status();
    apply_type(type);
}

void CChargingScreenDlg::apply_type(int type)
{
    m_nWantedType = type;
    // Without this return, each status tick would restart the animation from its first picture.
    if (type == m_nShownType)
        return;
    m_nShownType = type;
    KillTimer(ANIMATION_TIMER);
    m_nAnimationMs = 0;
    switch (type) {
    // Type and picture numbers differ: type 3 is the full picture 4, type 4 the empty picture 0.
    case 3: show_only(4); return;
    case 4: show_only(0); return;
    case 1:
        m_nAnimationIndex = 0;
        m_nAnimationMs = CHARGING_STEP_MS;
        break;
    case 2:
        m_nAnimationIndex = 2;
        m_nAnimationMs = TOPPING_UP_STEP_MS;
        break;
    default: return;
    }
    show_only(m_nAnimationIndex);
    SetTimer(ANIMATION_TIMER, m_nAnimationMs);
}

void CChargingScreenDlg::animation_tick()
{
    // Type 1 runs 0, 1, 2, 3, 4 and round again. Type 2 turns the wrap to 0 into 2 and so runs 2,
    // 3, 4; its three steps of 416 ms take 1248 ms, nearly the 1250 ms of five steps of 250.
    m_nAnimationIndex = (m_nAnimationIndex + 1) % 5;
    if (m_nWantedType == 2 && m_nAnimationIndex == 0)
        m_nAnimationIndex = 2;
    show_only(m_nAnimationIndex);
}

void CChargingScreenDlg::close_screen()
{
    // Tells the destructor that the work here is already done after a key has closed the screen.
    m_bOpen = false;
    KillTimer(ANIMATION_TIMER);
    KillTimer(STATUS_TIMER);
    m_Power.State().m_bChargingScreenShown = false;
    m_Power.SetPollingEnabled(true);
}

void CChargingScreenDlg::OnEsc()
{
    platform::Trace("CChargingScreenDlg::OnEsc");
    close_screen();
    EndDialog(IDCANCEL);
}

void CChargingScreenDlg::OnPowerKey()
{
    platform::Trace("CChargingScreenDlg::OnPowerKey");
    close_screen();
    EndDialog(IDCANCEL);
}

}  // namespace vex2::ui
