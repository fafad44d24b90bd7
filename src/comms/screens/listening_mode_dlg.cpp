/*
 * Runs the screen on which one of four units is chosen for listening, and keeps that listening
 * going in timed slices until another unit is chosen or the screen closes. Before that, the timer
 * asks for sensor status and redraws the units from the exchange. A choice ends any current
 * listening, checks for headphones and asks for the start, each time queuing a message and polling
 * the exchange for the reply flag. While listening, the same timer counts the slice down and then
 * renews it; m_bBusy holds the renewal back during a choice or a close.
 */
#include "comms/screens/listening_mode_dlg.h"

#include <QApplication>
#include <QGroupBox>
#include <QProgressBar>
#include <algorithm>

#include "app/vex2_app.h"
#include "platform/trace.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

// One bit per unit: 1 + 2 + 4 + 8 = 15 asks for the base unit, Red, Blue and Yellow at once.
constexpr int ALL_UNITS_MASK = 15;
constexpr std::uint32_t RENEW_PAUSE_MS = 1000;
constexpr std::uint32_t STOP_SETTLE_MS = 500;
// The tick count bounds a wait too, so that a calendar clock set back meanwhile
// cannot stretch it.
constexpr std::uint32_t REPLY_WAIT_LIMIT_MS = 6000;

constexpr std::array<int, UNIT_COUNT> UNIT_PICTURE = {PIC_UNIT_BASE, PIC_UNIT_RED, PIC_UNIT_BLUE, PIC_UNIT_YELLOW};
constexpr std::array<std::uint32_t, UNIT_COUNT> LISTENING_TEXT = {IDS_LISTEN_BASE_UNIT, IDS_LISTEN_RED,
                                                                  IDS_LISTEN_BLUE, IDS_LISTEN_YELLOW};
constexpr int IDC_PROGRESS_BAR = 1001;

QGroupBox* make_group(QWidget* parent, const QString& title, QRect r)
{
    auto* g = new QGroupBox(title, parent);
    g->setFont(ScreenFont(18, true));
    g->setGeometry(r);
    return g;
}

// Qt keeps override cursors on a stack, so each set needs exactly one restore. The scope provides
// it on every way out, and a copy would restore twice.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// ---- CProgressDlg ----

CProgressDlg::CProgressDlg(int startCount, QWidget* parent)
    : CVexDialog(parent, QSize(160 * DU, 60 * DU)), m_nCount(startCount)
{
    AddLabel(1000, QString::fromUtf8("处理中，请等待……"), QRect(10, 8, width() - 20, 36), 20, Qt::AlignCenter);
    auto* bar = AddControl(IDC_PROGRESS_BAR, new QProgressBar(this));
    bar->setRange(0, RANGE);
    bar->setTextVisible(false);
    bar->setGeometry(20, 50, width() - 40, 24);
    AddLabel(1002, QStringLiteral("0"), QRect(20, 78, 60, 26), 16);
    AddLabel(1003, QString::fromUtf8("15 秒"), QRect(width() - 100, 78, 80, 26), 16,
             Qt::AlignRight | Qt::AlignVCenter);
    show_count();
}

void CProgressDlg::OnInitDialog()
{
    // A slice that has already run out gives a count of -1; there is nothing to wait for, so the
    // dialog ends at once with the result of a full wait.
    if (m_nCount < 0) {
        EndDialog(IDOK);
        return;
    }
    SetTimer(TIMER_ID, 1000);
}

void CProgressDlg::OnTimer(int id)
{
    if (id != TIMER_ID)
        return;
    // The dialog closes one tick after the count reaches 0: a start of 2 goes 1, 0, -1 and takes
    // three ticks, about 3 seconds.
    --m_nCount;
    show_count();
    if (m_nCount < 0) {
        KillTimer(TIMER_ID);
        EndDialog(IDOK);
    }
}

void CProgressDlg::show_count()
{
    // The last tick brings the count to -1, which the clamp shows as 0.
    if (auto* bar = Item<QProgressBar>(IDC_PROGRESS_BAR))
        bar->setValue(std::clamp(m_nCount, 0, RANGE));
}

// ---- CListeningModeDlg ----

CListeningModeDlg::CListeningModeDlg(CVEX2App& app, QWidget* parent)
    : CVexDialog(parent), m_App(app), m_Exchange(app.Exchange())
{
    make_group(this, QString::fromUtf8("监听: 选择设备"), QRect(20, 16, 600, 250));
    // Columns in key order: base unit, Red, Blue, Yellow.
    for (int u = 0; u < UNIT_COUNT; ++u) {
        const int x = 40 + u * 145;
        AddPicture(IDC_LISTEN_PICTURE[u], UNIT_PICTURE[u], QRect(x + 25, 70, 80, 80));
        auto* button = AddControl(IDC_LISTEN_BUTTON[u], new QRadioButton(QString::number(u + 1), this));
        button->setFont(ScreenFont(22, true));
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QRadioButton::indicator { width: 22px; height: 22px; }"));
        button->setGeometry(x + 35, 170, 80, 40);
        // Stays disabled until refresh_units finds that the unit has responded.
        button->setEnabled(false);
        // clicked, unlike toggled, is not emitted by setChecked, so choose_unit can set the check
        // marks without starting another choice.
        connect(button, &QRadioButton::clicked, this, [this, u] { choose_unit(u); });
        m_Button[static_cast<std::size_t>(u)] = button;
    }
    make_group(this, QString::fromUtf8("状态"), QRect(20, 280, 600, 110));
    AddLabel(IDC_LISTEN_STATUS, QString::fromUtf8("耳机未插好"), QRect(50, 320, 540, 50), 22, Qt::AlignCenter, true);
    AddKeyLegend(IDC_LISTEN_CANCEL, PIC_KEY_CANCEL, QString::fromUtf8("取消"), QRect(460, 420, 160, 40));
}

void CListeningModeDlg::OnInitDialog()
{
    SetDlgItemText(IDC_LISTEN_STATUS, QString());
    request_sensor_status();
    // Show what the exchange already knows rather than a blank screen for a second.
    refresh_units();
    SetTimer(TIMER_ID, TIMER_MS);
}

void CListeningModeDlg::request_sensor_status()
{
    // Cleared before the request is queued, so that an update arriving afterwards is not wiped
    // out.
    m_Exchange.SetSensorStatusUpdated(false);
    CThreadMessage m = MakeThreadMessage(TM_GET_SENSOR_STATUS);
    m.UnitMask = ALL_UNITS_MASK;
    m_Exchange.AddMessage(m);
}

void CListeningModeDlg::OnTimer(int id)
{
    if (id != TIMER_ID)
        return;
    // While listening, unit status is neither requested nor redrawn. A countdown of 2 goes 1, 0,
    // -1 in three ticks, and the fourth renews the slice.
    if (m_bListening) {
        if (m_nCountdown >= 0) {
            --m_nCountdown;
        } else if (!m_bBusy) {
            m_App.Clock().Sleep(RENEW_PAUSE_MS);
            // start_listening leaves m_bListening alone on failure, so it is cleared here and the
            // next tick goes back to polling the units.
            if (!start_listening(m_nCurrentUnit)) {
                m_bListening = false;
                show_status(IDS_LISTEN_FAILED);
            }
        }
        return;
    }
    if (++m_nTickCount >= POLL_TICKS) {
        request_sensor_status();
        m_nTickCount = 0;
    }
    refresh_units();
}

void CListeningModeDlg::refresh_units()
{
    for (int u = 0; u < UNIT_COUNT; ++u) {
        const auto i = static_cast<std::size_t>(u);
        m_bResponded[i] = m_Exchange.GetUnitResponded(u);
        m_bSensor[i] = m_Exchange.GetSensorConnected(u);
        const int notAnswering = u == 0 ? PIC_BASE_NOT_ANSWERING : PIC_UNIT_NOT_ANSWERING;
        if (auto* picture = Item<CPictureCtrl>(IDC_LISTEN_PICTURE[i]))
            picture->SetPicture(m_bResponded[i] ? UNIT_PICTURE[i] : notAnswering);
        m_Button[i]->setEnabled(m_bResponded[i]);
    }
    // Undoes enable_buttons(false), which turns the cancel entry off along with the units.
    EnableDlgItem(IDC_LISTEN_CANCEL, true);
}

void CListeningModeDlg::enable_buttons(bool enable)
{
    for (auto* button : m_Button)
        button->setEnabled(enable);
    EnableDlgItem(IDC_LISTEN_CANCEL, enable);
}

void CListeningModeDlg::show_status(std::uint32_t id) { SetDlgItemText(IDC_LISTEN_STATUS, Str(id)); }

void CListeningModeDlg::click(int unit)
{
    QRadioButton* button = m_Button[static_cast<std::size_t>(unit)];
    if (button->isEnabled())
        button->click();
}

void CListeningModeDlg::choose_unit(int unit)
{
    const auto i = static_cast<std::size_t>(unit);
    if (m_bListening && m_nCurrentUnit == unit)
        return;
    // Set before the waits below: the countdown can run out while the progress dialog is up, and
    // OnTimer would then renew the unit being left.
    m_bBusy = true;
    enable_buttons(false);
    if (m_bListening && !stop_listening()) {
        show_status(IDS_LISTEN_FAILED);
        return;
    }
    // Changed only after stop_listening, which goes by the old unit to decide how to stop.
    m_nCurrentUnit = unit;

    std::uint32_t status = IDS_LISTEN_NO_SENSOR;
    // Without a sensor nothing is sent; the unit still becomes the current one and its button is
    // checked, but no listening starts.
    if (m_bSensor[i]) {
        show_status(IDS_LISTEN_CHECKING_HEADPHONES);
        m_Exchange.SetHeadphoneReply(false);
        m_Exchange.AddMessage(MakeThreadMessage(TM_GET_HEADPHONE_STATUS));
        const bool replied = wait_for_reply([this] { return m_Exchange.GetHeadphoneReply(); });
        // A missing reply counts as no headphones; the connected flag is read only once a reply
        // has come.
        const bool connected = replied && m_Exchange.GetHeadphonesConnected();
        if (!connected)
            status = IDS_LISTEN_NO_HEADPHONES;
        else
            status = start_listening(unit) ? LISTENING_TEXT[i] : IDS_LISTEN_FAILED;
    }
    show_status(status);
    for (int u = 0; u < UNIT_COUNT; ++u)
        m_Button[static_cast<std::size_t>(u)]->setChecked(u == m_nCurrentUnit);
    refresh_units();
    m_bBusy = false;
}

bool CListeningModeDlg::start_listening(int unit)
{
    // During a renewal m_bListening is still set, so the unit's listening text stays on the
    // screen.
    if (!m_bListening)
        show_status(IDS_LISTEN_REQUESTING);
    // The reply flag goes down before the message is queued. The other way round, a quick reply
    // could be cleared and the wait would run to its limit.
    m_Exchange.SetListeningReply(false);
    CThreadMessage m = MakeThreadMessage(TM_START_LISTENING_MODE);
    m.Unit = unit;
    m_Exchange.AddMessage(m);
    // The active flag alone is not enough: it is still set from the previous
    // slice when a renewal goes unanswered.
    const bool replied = wait_for_reply([this] { return m_Exchange.GetListeningReply(); });
    const bool active = replied && m_Exchange.GetListeningModeActive();
    if (active) {
        m_nCountdown = SLICE_SECONDS;
        m_bListening = true;
    }
    return active;
}

bool CListeningModeDlg::stop_listening()
{
    m_bBusy = true;
    bool stopped = false;
    if (m_nCurrentUnit != 0) {
        // No request: the outstation's slice is left to run out.
        CProgressDlg progress(m_nCountdown, this);
        stopped = progress.DoModal() == IDOK;
    } else {
        WaitCursor cursor;
        m_Exchange.SetListeningReply(false);
        m_Exchange.AddMessage(MakeThreadMessage(TM_STOP_LISTENING_MODE));
        const bool replied = wait_for_reply([this] { return m_Exchange.GetListeningReply(); });
        // A reply alone is not enough: the active flag must be off as well.
        stopped = replied && !m_Exchange.GetListeningModeActive();
    }
    m_App.Clock().Sleep(STOP_SETTLE_MS);
    // Cleared whether or not the stop succeeded, so the timer returns to polling and does not
    // renew.
    m_bListening = false;
    return stopped;
}

template <class Flag> bool CListeningModeDlg::wait_for_reply(Flag flag)
{
    platform::IClock& clock = m_App.Clock();
    const std::int64_t start = platform::ToEpochSeconds(clock.GetLocalTime());
    const std::uint32_t startTick = clock.GetTickCount();
    for (;;) {
        if (flag())
            return true;
        clock.Sleep(REPLY_POLL_MS);
        const std::int64_t waited = platform::ToEpochSeconds(clock.GetLocalTime()) - start;
        // Unsigned subtraction survives a wrap of the tick count: from 0xFFFFFF00 to 0x00000100
        // gives 512. The flag is read once more so that a reply that came during the last sleep
        // still counts.
        if (waited > REPLY_WAIT_SECONDS || clock.GetTickCount() - startTick > REPLY_WAIT_LIMIT_MS)
            return flag();
    }
}

void CListeningModeDlg::OnEsc()
{
    platform::Trace("CListeningModeDlg::OnEsc Start");
    close_screen();
}

void CListeningModeDlg::close_screen()
{
    platform::Trace("CListeningModeDlg::OnClose Start");
    // Keeps OnTimer from renewing while stop_listening waits. Its result is not used: the screen
    // closes either way.
    m_bBusy = true;
    if (m_bListening)
        stop_listening();
    EndDialog(IDCANCEL);
    KillTimer(TIMER_ID);
    platform::Trace("CListeningModeDlg::OnClose End");
}

void RunListeningMode(CVEX2App& app, QWidget* parent)
{
    CListeningModeDlg dialog(app, parent);
    dialog.DoModal();
}

}  // namespace vex2::ui
