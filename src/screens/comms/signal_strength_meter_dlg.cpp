/*
 * Searches for outstations, then measures their radio link with one request at a time. A timer
 * steps the search through ask() and OnTimer until all three are found or the attempts run out;
 * search_ended() then stops the timer and sends the first statistics request. From there each
 * WM_SIGNAL_STATS_READY message triggers the next request and a redraw from the exchange's
 * counters. stop() restarts the timer only to wait for a request still outstanding, and
 * close_screen() undoes the registration with the exchange before ending the dialog.
 */
#include "screens/comms/signal_strength_meter_dlg.h"

#include <QGroupBox>
#include <QPainter>

#include "app/vex2_app.h"
#include "screens/comms/radio_mode_restore.h"
#include "platform/trace.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

constexpr std::uint32_t IDS_OK = 64060;
constexpr std::array<int, 3> UNIT_PICTURE = {PIC_UNIT_RED, PIC_UNIT_BLUE, PIC_UNIT_YELLOW};
constexpr std::array<int, 3> UNIT_PICTURE_ID = {1252, 1253, 1251};
// Bit 1 << unit for units 1 to 3; bit 1, the base unit, is left out of the search.
constexpr std::array<int, 3> UNIT_BIT = {2, 4, 8};
constexpr int ROW_Y = 118;
constexpr int ROW_HEIGHT = 102;
constexpr std::array<int, 3> COLUMN_X = {120, 290, 460};  // success, confirmed, failed

// A label written in Chinese, in the chosen language.

QString percent(unsigned value, unsigned requests)
{
    // Before the first exchange there are no requests, and the guard gives 0.00% instead of
    // dividing by zero. 3 of 7 gives 42.86%.
    return QString::asprintf("%.2f%%", requests == 0 ? 0.0 : 100.0 * value / requests);
}

}  // namespace

// ---- CSignalStrengthMeterBarCtrl ----

void CSignalStrengthMeterBarCtrl::SetValues(unsigned requests, unsigned good, unsigned perfect)
{
    m_nRequests = requests;
    m_nGood = good;
    m_nPerfect = perfect;
    update();
}

void CSignalStrengthMeterBarCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.setBrush(Qt::white);
    // drawRect's outline extends one pixel beyond the given width and height, so the rectangle is
    // shrunk to keep the border inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const unsigned n = m_nRequests;
    if (n == 0)
        return;
    // The 64-bit width keeps the products below from overflowing however large the counts grow.
    const long long w = inner.width();
    const int left = inner.left();
    // Good includes perfect, so both edges are measured from the left. On a 500-pixel bar the
    // inner width is 498: with 10 requests, 8 good and 5 perfect, perfectX is 250 and goodX 399,
    // giving green 1-249, yellow 250-398 and red 399-498. The min keeps a count above the requests
    // within the bar.
    const int goodX = left + static_cast<int>(w * std::min(m_nGood, n) / n);
    const int perfectX = left + static_cast<int>(w * std::min(m_nPerfect, n) / n);
    p.fillRect(QRect(QPoint(goodX, inner.top()), inner.bottomRight()), QColor(Qt::red));
    if (m_nPerfect > 0)
        p.fillRect(QRect(left, inner.top(), perfectX - left, inner.height()), QColor(118, 238, 0));
    if (m_nPerfect < m_nGood)
        p.fillRect(QRect(perfectX, inner.top(), goodX - perfectX, inner.height()), QColor(Qt::yellow));
}

// ---- CSignalStrengthMeterDlg ----

CSignalStrengthMeterDlg::CSignalStrengthMeterDlg(UiContext& ui, CVEX2App& app, QWidget* parent)
    : CVexDialog(ui, parent), m_App(app), m_Exchange(app.Exchange())
{
    AddTitle(Tr("信号强度指示计"));
    const char* heads[] = {"成功", "确定", "失败"};
    for (int c = 0; c < 3; ++c) {
        const int x = COLUMN_X[static_cast<std::size_t>(c)];
        AddLabel(-1, Tr(heads[c]), QRect(x, 58, 160, 24), 17, Qt::AlignCenter, true);
        AddLabel(-1, Tr("计数器"), QRect(x, 84, 80, 22), 14, Qt::AlignCenter);
        AddLabel(-1, Tr("%"), QRect(x + 80, 84, 80, 22), 14, Qt::AlignCenter);
    }
    for (std::size_t r = 0; r < 3; ++r) {
        const MeterRowIds& ids = IDC_METER_ROW[r];
        const int y = ROW_Y + static_cast<int>(r) * ROW_HEIGHT;
        auto* frame = new QGroupBox(this);
        frame->setGeometry(4, y - 6, 632, ROW_HEIGHT - 4);
        AddPicture(UNIT_PICTURE_ID[r], UNIT_PICTURE[r], QRect(12, y + 4, 50, 50));
        AddPicture(ids.radio, PIC_RADIO_GREY, QRect(68, y + 10, 40, 40));
        // The order must match the column heads and COLUMN_X: perfect, good, failed. show_counters
        // lists its values in the same order.
        const std::array<std::pair<int, int>, 3> fields = {
            std::pair{ids.perfectCount, ids.perfectPercent}, std::pair{ids.goodCount, ids.goodPercent},
            std::pair{ids.failedCount, ids.failedPercent}};
        for (std::size_t c = 0; c < 3; ++c) {
            AddLabel(fields[c].first, QString(), QRect(COLUMN_X[c], y, 80, 26), 16, Qt::AlignCenter);
            AddLabel(fields[c].second, QString(), QRect(COLUMN_X[c] + 80, y, 80, 26), 16, Qt::AlignCenter);
        }
        auto* bar = AddControl(ids.bar, new CSignalStrengthMeterBarCtrl(this));
        bar->setGeometry(120, y + 30, 500, 20);
        auto* status = AddLabel(ids.status, QString(), QRect(120, y + 52, 510, 42), 15);
        status->setWordWrap(true);
    }
    AddKeyLegend(IDC_METER_OK, PIC_KEY_DONE, Str(IDS_OK), QRect(460, 436, 170, 40));
}

CSignalStrengthMeterDlg::~CSignalStrengthMeterDlg()
{
    // Covers a dialog destroyed without close_screen. The comparison leaves the registration alone
    // if it names another window.
    if (m_Exchange.GetSignalMeterWnd() == Handle())
        m_Exchange.SetSignalMeterWnd(0);
}

void CSignalStrengthMeterDlg::OnInitDialog()
{
    const int radio = m_App.RadioPower() == RADIO_POWER_HIGH ? PIC_RADIO_HIGH : PIC_RADIO_LOW;
    for (std::size_t r = 0; r < 3; ++r) {
        SetDlgItemText(IDC_METER_ROW[r].status, Str(IDS_SEARCHING));
        Item<CPictureCtrl>(IDC_METER_ROW[r].radio)->SetPicture(radio);
        // Units are numbered from 1 here because 0 is the base unit. Clearing the counters also
        // makes them agree with m_LastCounters, which starts at zero.
        m_Exchange.SetSignalCounters(static_cast<int>(r) + 1, {});
    }
    show_rows(false);
    m_State = State::Asking;
    SetTimer(TIMER_ID, TIMER_MS);
}

void CSignalStrengthMeterDlg::show_rows(bool show)
{
    for (std::size_t r = 0; r < 3; ++r) {
        const MeterRowIds& ids = IDC_METER_ROW[r];
        // Rows of outstations not found stay hidden even when show is true; only their status text
        // is seen.
        const bool visible = show && m_bFound[r];
        for (int id : {ids.perfectCount, ids.perfectPercent, ids.goodCount, ids.goodPercent, ids.failedCount,
                       ids.failedPercent, ids.bar})
            ShowDlgItem(id, visible);
    }
}

void CSignalStrengthMeterDlg::OnTimer(int id)
{
    if (id != TIMER_ID)
        return;
    switch (m_State) {
    case State::Asking: ask(); return;
    case State::Waiting: {
        // A status exchange that fails sets no flag: after a while it counts as
        // an attempt that found nobody new.
        const bool answered = m_Exchange.GetSensorStatusUpdated();
        // The tick is counted only while there is no answer. If none ever comes, each attempt
        // takes one tick to ask and 20 to wait, so the search ends on tick 63.
        if (!answered && ++m_nWaitTicks < ANSWER_TICKS)
            return;
        for (std::size_t r = 0; r < 3; ++r) {
            // The responded flags may date from an earlier exchange, so they are read only when
            // this attempt was answered. A unit once found stays found.
            if (!m_bFound[r] && answered && m_Exchange.GetUnitResponded(static_cast<int>(r) + 1)) {
                m_bFound[r] = true;
                SetDlgItemText(IDC_METER_ROW[r].status, Str(IDS_FOUND));
            }
        }
        const bool all = m_bFound[0] && m_bFound[1] && m_bFound[2];
        if (all || m_nAttempts >= SEARCH_ATTEMPTS)
            search_ended();
        else
            m_State = State::Asking;
        return;
    }
    case State::Closing:
        // The exchange under way is answered first; one that never is (the comms
        // thread stuck on a dead link) does not keep the screen open for ever.
        if (!m_bOutstanding || ++m_nWaitTicks >= ANSWER_TICKS)
            close_screen();
        return;
    case State::Metering:
    case State::Stopped: return;
    }
}

void CSignalStrengthMeterDlg::ask()
{
    int mask = 0;
    // Only units still missing are asked for: with Red found the mask is 4 + 8 = 12.
    for (std::size_t r = 0; r < 3; ++r)
        if (!m_bFound[r])
            mask |= UNIT_BIT[r];
    // Cleared before the message is queued; clearing it afterwards could wipe out a quick answer,
    // and not clearing it would let an old one count for this attempt.
    m_Exchange.SetSensorStatusUpdated(false);
    CThreadMessage m = MakeThreadMessage(TM_GET_SENSOR_STATUS);
    m.UnitMask = mask;
    m_Exchange.AddMessage(m);
    m_State = State::Waiting;
    m_nWaitTicks = 0;
    ++m_nAttempts;
}

void CSignalStrengthMeterDlg::search_ended()
{
    show_rows(true);
    bool any = false;
    for (std::size_t r = 0; r < 3; ++r) {
        if (m_bFound[r])
            any = true;
        else
            SetDlgItemText(IDC_METER_ROW[r].status, Str(IDS_NOT_FOUND));
    }
    // Metering is paced by the notifications, not by the timer.
    KillTimer(TIMER_ID);
    if (!any) {
        platform::Trace("CSignalStrengthMeterDlg - no outstation found");
        // No request was sent, so Enter or Esc closes the screen at once from this state.
        m_State = State::Stopped;
        return;
    }
    // The window is registered before the first request goes out, so that its notification has
    // somewhere to arrive.
    m_Exchange.SetSignalMeterWnd(Handle());
    m_Exchange.SetSignalMeterUnits({0, m_bFound[0], m_bFound[1], m_bFound[2]});
    m_Exchange.SetSignalMeterSettingsChanged(1);
    m_State = State::Metering;
    show_counters();
    request_stats();
}

void CSignalStrengthMeterDlg::request_stats()
{
    m_Exchange.AddMessage(MakeThreadMessage(TM_REQUEST_SSM_STATS));
    m_bOutstanding = true;
    m_bMetered = true;
}

bool CSignalStrengthMeterDlg::OnUserMessage(std::uint32_t message, platform::WPARAM, platform::LPARAM)
{
    if (message != WM_SIGNAL_STATS_READY)
        return false;
    m_bOutstanding = false;
    // The next request is queued before the labels are redrawn, so the exchange need not wait for
    // the screen. When closing, none is sent, and m_bOutstanding stays false for OnTimer to act
    // on.
    if (m_State == State::Metering)
        request_stats();
    // show_counters may rewrite the status texts, which would replace the stopping message.
    if (m_State != State::Closing)
        show_counters();
    return true;
}

void CSignalStrengthMeterDlg::show_counters()
{
    using X = CThreadMessageExchange;
    for (std::size_t r = 0; r < 3; ++r) {
        if (!m_bFound[r])
            continue;
        const MeterRowIds& ids = IDC_METER_ROW[r];
        const X::SignalCounters c = m_Exchange.GetSignalCounters(static_cast<int>(r) + 1);
        const unsigned n = c[X::SIGNAL_REQUESTS];
        const std::array<std::pair<int, int>, 3> fields = {
            std::pair{ids.perfectCount, ids.perfectPercent}, std::pair{ids.goodCount, ids.goodPercent},
            std::pair{ids.failedCount, ids.failedPercent}};
        const std::array<unsigned, 3> values = {c[X::SIGNAL_PERFECT], c[X::SIGNAL_GOOD], c[X::SIGNAL_FAILED]};
        for (std::size_t k = 0; k < 3; ++k) {
            SetDlgItemText(fields[k].first, QString::number(values[k]));
            SetDlgItemText(fields[k].second, percent(values[k], n));
        }
        if (auto* bar = qobject_cast<CSignalStrengthMeterBarCtrl*>(GetDlgItem(ids.bar)))
            bar->SetValues(n, c[X::SIGNAL_GOOD], c[X::SIGNAL_PERFECT]);
        // Exchanges with this unit since the last look: a run of failures says
        // it has gone (switched off, out of range).
        const X::SignalCounters& last = m_LastCounters[r];
        // Unchanged requests mean this unit had no exchange since the last look, so its run of
        // misses stands. Otherwise a good count that did not grow is a miss: requests 10 to 11
        // with good still 8 gives one miss, a second such look gives two and the silent text, and
        // any growth resets the run to 0.
        if (c[X::SIGNAL_REQUESTS] != last[X::SIGNAL_REQUESTS]) {
            const bool failed = c[X::SIGNAL_GOOD] == last[X::SIGNAL_GOOD];
            m_nMisses[r] = failed ? m_nMisses[r] + 1 : 0;
            SetDlgItemText(ids.status, Str(m_nMisses[r] >= SILENT_AFTER ? IDS_UNIT_SILENT : IDS_FOUND));
        }
        // `last` refers to this element, so it may be overwritten only after the comparisons.
        m_LastCounters[r] = c;
    }
}

void CSignalStrengthMeterDlg::stop()
{
    // A repeated key press must not restart the wait by resetting m_nWaitTicks.
    if (m_State == State::Closing)
        return;
    if (!m_bOutstanding) {
        close_screen();
        return;
    }
    show_rows(false);
    for (const MeterRowIds& ids : IDC_METER_ROW)
        SetDlgItemText(ids.status, Str(IDS_STOPPING_METER));
    m_State = State::Closing;
    // The search uses the same counter, so it is reset to give the last exchange its full 20
    // ticks.
    m_nWaitTicks = 0;
    SetTimer(TIMER_ID, TIMER_MS);
}

void CSignalStrengthMeterDlg::close_screen()
{
    KillTimer(TIMER_ID);
    if (m_Exchange.GetSignalMeterWnd() == Handle())
        m_Exchange.SetSignalMeterWnd(0);
    // Still outstanding here means that the wait in State::Closing ran out.
    if (m_bOutstanding)
        m_Exchange.DestroyQueue();
    // Queued after any DestroyQueue call, so that call cannot affect it. A screen closed during
    // the search, or with nobody found, sent no radio requests and skips this.
    if (m_bMetered)
        QueueNormalRadioMode(m_App);
    m_bMetered = false;
    EndDialog(IDOK);
}

void RunSignalMeter(UiContext& ui, CVEX2App& app)
{
    CSignalStrengthMeterDlg dialog(ui, app);
    dialog.DoModal();
}

}  // namespace vex2::ui
