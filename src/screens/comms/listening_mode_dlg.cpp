/*
 * Runs the listening screen as a state machine driven by two timers. The one-second timer polls
 * the units while idle and counts down the slice while listening; the step timer calls step(),
 * which ends one wait and starts what follows it. A choice passes through stopping, settling, the
 * sensor check, the headphone request and the start request, while a renewal joins that path at
 * begin_start. m_Purpose tells the shared steps whether they serve a choice, a renewal or a close,
 * and every chain ends in finish().
 */
#include "screens/comms/listening_mode_dlg.h"

#include <QApplication>
#include <QGroupBox>
#include <QProgressBar>
#include <algorithm>

#include "app/vex2_app.h"
#include "platform/trace.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

// One bit per unit, 1 + 2 + 4 + 8, so a single status request covers all four.
constexpr int ALL_UNITS_MASK = 15;
constexpr std::uint32_t IDS_SECONDS = 62391;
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

}  // namespace

// ---- CProgressDlg ----

CProgressDlg::CProgressDlg(UiContext& ui, int startCount, QWidget* parent)
    : CVexDialog(ui, parent, QSize(160 * DU, 60 * DU)), m_nCount(startCount)
{
    AddLabel(1000, Tr("处理中，请等待……"), QRect(10, 8, width() - 20, 36), 20, Qt::AlignCenter);
    auto* bar = AddControl(IDC_PROGRESS_BAR, new QProgressBar(this));
    bar->setRange(0, RANGE);
    bar->setTextVisible(false);
    bar->setGeometry(20, 50, width() - 40, 24);
    AddLabel(1002, QStringLiteral("0"), QRect(20, 78, 60, 26), 16);
    AddLabel(1003, QStringLiteral("15 ") + Str(IDS_SECONDS), QRect(width() - 100, 78, 80, 26), 16,
             Qt::AlignRight | Qt::AlignVCenter);
    show_count();
}

void CProgressDlg::OnInitDialog()
{
    // The listening screen's countdown rests at -1 between the end of a slice and its renewal.
    // There is nothing to wait for then, so the dialog reports IDOK at once.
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
    --m_nCount;
    show_count();
    // Closes below 0, not at 0: a start count of 3 goes 2, 1, 0, -1 and ends on the fourth tick.
    // begin_stop reads IDOK as "the slice has ended".
    if (m_nCount < 0) {
        KillTimer(TIMER_ID);
        EndDialog(IDOK);
    }
}

void CProgressDlg::show_count()
{
    // The count finishes at -1, outside the bar's range, hence the clamp.
    if (auto* bar = Item<QProgressBar>(IDC_PROGRESS_BAR))
        bar->setValue(std::clamp(m_nCount, 0, RANGE));
}

// ---- CListeningModeDlg ----

CListeningModeDlg::CListeningModeDlg(UiContext& ui, CVEX2App& app, QWidget* parent)
    : CVexDialog(ui, parent), m_App(app), m_Exchange(app.Exchange())
{
    make_group(this, Tr("监听: 选择设备"), QRect(20, 16, 600, 250));
    // Columns in key order: base unit, Red, Blue, Yellow.
    for (int u = 0; u < UNIT_COUNT; ++u) {
        const int x = 40 + u * 145;
        AddPicture(IDC_LISTEN_PICTURE[u], UNIT_PICTURE[u], QRect(x + 25, 70, 80, 80));
        auto* button = AddControl(IDC_LISTEN_BUTTON[u], new QRadioButton(QString::number(u + 1), this));
        button->setFont(ScreenFont(22, true));
        // Without focus the buttons get no key events, so arrow keys cannot move the check mark
        // past choose_unit.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QRadioButton::indicator { width: 22px; height: 22px; }"));
        button->setGeometry(x + 35, 170, 80, 40);
        // Stays disabled until refresh_units sees the unit respond.
        button->setEnabled(false);
        connect(button, &QRadioButton::clicked, this, [this, u] { choose_unit(u); });
        m_Button[static_cast<std::size_t>(u)] = button;
    }
    make_group(this, Tr("状态"), QRect(20, 280, 600, 110));
    AddLabel(IDC_LISTEN_STATUS, Tr("耳机未插好"), QRect(50, 320, 540, 50), 22, Qt::AlignCenter, true);
    AddKeyLegend(IDC_LISTEN_CANCEL, PIC_KEY_CANCEL, Tr("取消"), QRect(460, 420, 160, 40));
}

void CListeningModeDlg::OnInitDialog()
{
    // The label is created with a headphone message, which must not show before any check has been
    // made.
    SetDlgItemText(IDC_LISTEN_STATUS, QString());
    request_sensor_status();
    // Show what the exchange already knows rather than a blank screen for a second.
    refresh_units();
    SetTimer(TIMER_ID, TIMER_MS);
}

void CListeningModeDlg::request_sensor_status()
{
    m_Exchange.SetSensorStatusUpdated(false);
    CThreadMessage m = MakeThreadMessage(TM_GET_SENSOR_STATUS);
    m.UnitMask = ALL_UNITS_MASK;
    m_Exchange.AddMessage(m);
}

void CListeningModeDlg::OnTimer(int id)
{
    if (id == STEP_TIMER_ID) {
        step();
        return;
    }
    if (id != TIMER_ID)
        return;
    // Nothing is polled while a slice runs, so m_bResponded and m_bSensor keep their last values
    // until finish() refreshes them. From 15 the countdown needs sixteen ticks to reach -1; the
    // seventeenth starts the renewal pause, unless another step is under way.
    if (m_bListening) {
        if (m_nCountdown >= 0) {
            --m_nCountdown;
        } else if (!Busy()) {
            m_Purpose = Purpose::Renew;
            m_Step = Step::RenewPause;
            // The pause is measured in ticks alone; m_nStepSecond is read only by the reply waits.
            m_nStepTick = m_App.Clock().GetTickCount();
            SetTimer(STEP_TIMER_ID, static_cast<int>(REPLY_POLL_MS));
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
    // Going through the button makes a key behave like a click: the check mark moves and the
    // clicked signal runs choose_unit.
    QRadioButton* button = m_Button[static_cast<std::size_t>(unit)];
    if (button->isEnabled())
        button->click();
}

void CListeningModeDlg::choose_unit(int unit)
{
    // A second chain would overwrite the m_Step and m_nChosenUnit of the first, so choices made
    // during a wait are dropped. Picking the unit being heard does nothing, but picking it again
    // after a failure starts a new attempt.
    if (Busy() || (m_bListening && m_nCurrentUnit == unit))
        return;
    enable_buttons(false);
    m_Purpose = Purpose::Choose;
    m_nChosenUnit = unit;
    if (m_bListening) {
        begin_stop();
    } else {
        m_bStopped = true;  // nothing to stop
        // With no slice to end, the settling pause is skipped and the sensor check follows
        // directly.
        after_settle();
    }
}

// An outstation's slice is left to run out (the countdown screen); the base
// unit is asked to stop.
void CListeningModeDlg::begin_stop()
{
    if (m_nCurrentUnit != 0) {
        // Starts from the seconds left in the slice, so the dialog and the slice end together. Any
        // result but IDOK counts as a failed stop.
        CProgressDlg progress(Ui(), m_nCountdown, this);
        begin_settle(progress.DoModal() == IDOK);
        return;
    }
    m_Exchange.Request<cmd::StopListening>(MakeThreadMessage(TM_STOP_LISTENING_MODE));
    begin_reply_wait(Step::StoppingBase);
}

void CListeningModeDlg::begin_settle(bool stopped)
{
    m_bStopped = stopped;
    m_Step = Step::Settling;
    m_nStepTick = m_App.Clock().GetTickCount();
    SetTimer(STEP_TIMER_ID, static_cast<int>(REPLY_POLL_MS));
}

void CListeningModeDlg::after_settle()
{
    m_Step = Step::None;
    // Closing goes ahead whether or not the stop succeeded. A choice does not: it gives up below
    // with m_nCurrentUnit unchanged, so finish() checks the former unit's button again.
    if (m_Purpose == Purpose::Close) {
        finish();
        return;
    }
    m_bListening = false;
    if (!m_bStopped) {
        show_status(IDS_LISTEN_FAILED);
        finish();
        return;
    }
    m_nCurrentUnit = m_nChosenUnit;
    const auto i = static_cast<std::size_t>(m_nCurrentUnit);
    // Uses the flag from the last refresh_units call; no new status request is made here.
    if (!m_bSensor[i]) {
        show_status(IDS_LISTEN_NO_SENSOR);
        finish();
        return;
    }
    show_status(IDS_LISTEN_CHECKING_HEADPHONES);
    m_Exchange.Request<cmd::GetHeadphoneStatus>();
    begin_reply_wait(Step::Headphones);
}

void CListeningModeDlg::begin_start()
{
    // Only a renewal gets here with m_bListening set, as after_settle clears it for a choice. The
    // unit's listening text therefore stays up during a renewal.
    if (!m_bListening)
        show_status(IDS_LISTEN_REQUESTING);
    CThreadMessage m = MakeThreadMessage(TM_START_LISTENING_MODE);
    m.Unit = m_nCurrentUnit;
    m_Exchange.Request<cmd::StartListening>(m);
    begin_reply_wait(Step::Starting);
}

void CListeningModeDlg::after_start(bool active)
{
    if (active) {
        m_nCountdown = SLICE_SECONDS;
        m_bListening = true;
    }
    // A successful renewal leaves the status text alone and only restarts the countdown. A failed
    // one ends listening, after which OnTimer goes back to polling.
    if (m_Purpose == Purpose::Renew) {
        if (!active) {
            m_bListening = false;
            show_status(IDS_LISTEN_FAILED);
        }
    } else {
        show_status(active ? LISTENING_TEXT[static_cast<std::size_t>(m_nCurrentUnit)] : IDS_LISTEN_FAILED);
    }
    finish();
}

// The end of a chain of steps: the screen answers keys again, and an Esc that
// came meanwhile closes it now.
void CListeningModeDlg::finish()
{
    // Must precede the close_screen call below, which tests Busy() and would otherwise just note
    // the request again.
    m_Step = Step::None;
    KillTimer(STEP_TIMER_ID);
    if (m_Purpose == Purpose::Close) {
        m_bListening = false;
        EndDialog(IDCANCEL);
        KillTimer(TIMER_ID);
        platform::Trace("CListeningModeDlg::OnClose End");
        return;
    }
    // The click has already moved the check mark, even if the choice failed, so it is set back to
    // the current unit. setChecked does not emit clicked, so choose_unit is not entered again.
    for (int u = 0; u < UNIT_COUNT; ++u)
        m_Button[static_cast<std::size_t>(u)]->setChecked(u == m_nCurrentUnit);
    refresh_units();
    if (m_bCloseRequested)
        close_screen();
}

void CListeningModeDlg::begin_reply_wait(Step step)
{
    m_Step = step;
    m_nStepTick = m_App.Clock().GetTickCount();
    m_nStepSecond = platform::ToEpochSeconds(m_App.Clock().GetLocalTime());
    SetTimer(STEP_TIMER_ID, static_cast<int>(REPLY_POLL_MS));
}

template <class Flag> bool CListeningModeDlg::reply_wait_over(Flag flag, bool& replied) const
{
    // The flag is tested before the clocks, so a reply found on the last poll still counts.
    replied = flag();
    if (replied)
        return true;
    const platform::IClock& clock = m_App.Clock();
    // Whole seconds are compared, so the wait ends between 5 and 6 seconds: begun at 10.9 (second
    // 10), it is over when second 16 starts, 5.1 seconds later.
    const std::int64_t waited = platform::ToEpochSeconds(clock.GetLocalTime()) - m_nStepSecond;
    return waited > REPLY_WAIT_SECONDS || clock.GetTickCount() - m_nStepTick > REPLY_WAIT_LIMIT_MS;
}

void CListeningModeDlg::step()
{
    // Unsigned subtraction stays right when the tick count wraps: from 4294967200 to 304 gives
    // 400.
    const std::uint32_t elapsed = m_App.Clock().GetTickCount() - m_nStepTick;
    bool replied = false;
    std::optional<bool> active;  // the reply: listening active, or headphones connected
    switch (m_Step) {
    case Step::None: KillTimer(STEP_TIMER_ID); return;
    case Step::StoppingBase:
        // The lambda stores the taken reply in `active`, which is empty after a timeout; `replied`
        // must be tested before *active is read.
        if (reply_wait_over([&] { return (active = m_Exchange.Take<cmd::StopListening>()).has_value(); }, replied))
            begin_settle(replied && !*active);
        return;
    case Step::Settling:
        if (elapsed >= STOP_SETTLE_MS)
            after_settle();
        return;
    case Step::Headphones:
        if (reply_wait_over([&] { return (active = m_Exchange.Take<cmd::GetHeadphoneStatus>()).has_value(); },
                            replied)) {
            // No reply in time is reported just like headphones that are not connected.
            if (replied && *active) {
                begin_start();
            } else {
                show_status(IDS_LISTEN_NO_HEADPHONES);
                finish();
            }
        }
        return;
    case Step::Starting:
        // The active flag alone is not enough: it is still set from the previous
        // slice when a renewal goes unanswered.
        if (reply_wait_over([&] { return (active = m_Exchange.Take<cmd::StartListening>()).has_value(); }, replied))
            after_start(replied && *active);
        return;
    case Step::RenewPause:
        if (elapsed >= RENEW_PAUSE_MS)
            begin_start();
        return;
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
    if (Busy()) {
        m_bCloseRequested = true;  // acted on when the step under way has ended
        return;
    }
    m_Purpose = Purpose::Close;
    enable_buttons(false);
    // While an outstation is heard, closing therefore waits in the progress dialog until its slice
    // has run out; for the base unit it waits for the stop reply and the settling pause.
    if (m_bListening) {
        begin_stop();
        return;
    }
    finish();
}

void RunListeningMode(UiContext& ui, CVEX2App& app, QWidget* parent)
{
    CListeningModeDlg dialog(ui, app, parent);
    dialog.DoModal();
}

}  // namespace vex2::ui
