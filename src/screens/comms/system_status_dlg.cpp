/*
 * Shows one box per unit, whose three pictures refresh works out anew from the exchange at opening
 * and on each tick. The dialog does not wait for replies: OnTimer draws what is held now, and the
 * requests it queues show their effect in a later refresh. Whether a unit has responded decides
 * first, because without a response its sensor and battery values are not used.
 */
#include "screens/comms/system_status_dlg.h"

#include <QGroupBox>

#include "app/vex2_app.h"
#include "comms/unit_status.h"
#include "platform/trace.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

// One bit for each unit: 1 + 2 + 4 + 8 = 15.
constexpr int ALL_UNITS_MASK = 15;
constexpr std::uint32_t IDS_SYSTEM_STATUS = 64022;
constexpr std::uint32_t IDS_DONE = 64057;

constexpr std::array<int, UNIT_COUNT> UNIT_PICTURE = {PIC_UNIT_BASE, PIC_UNIT_RED, PIC_UNIT_BLUE, PIC_UNIT_YELLOW};
constexpr std::array<int, UNIT_COUNT> SENSOR_PICTURE = {PIC_SENSOR_BLUE, PIC_SENSOR_RED, PIC_SENSOR_BLUE,
                                                        PIC_SENSOR_YELLOW};
// Boxes: base unit top left, Blue top right, Red bottom left, Yellow bottom right.
constexpr std::array<QPoint, UNIT_COUNT> BOX_ORIGIN = {QPoint(10, 60), QPoint(325, 60), QPoint(10, 250),
                                                       QPoint(325, 250)};
// The left boxes end at 10 + 305 = 315, 10 pixels before the right ones at 325. The upper row ends
// at 60 + 180 = 240, again 10 before the lower one.
constexpr int BOX_WIDTH = 305;
constexpr int BOX_HEIGHT = 180;

// A label written in Chinese, in the chosen language.

}  // namespace

CSystemStatusDlg::CSystemStatusDlg(UiContext& ui, CVEX2App& app, QWidget* parent)
    : CVexDialog(ui, parent), m_App(app), m_Exchange(app.Exchange())
{
    AddTitle(Str(IDS_SYSTEM_STATUS));
    const char* captions[] = {"电量", "无线电信号", "传感器连接"};
    for (int u = 0; u < UNIT_COUNT; ++u) {
        const auto i = static_cast<std::size_t>(u);
        const QPoint o = BOX_ORIGIN[i];
        auto* box = new QGroupBox(this);
        box->setGeometry(o.x(), o.y(), BOX_WIDTH, BOX_HEIGHT);
        AddPicture(-1, UNIT_PICTURE[i], QRect(o.x() + 6, o.y() + 14, 52, 52));
        // Must stay in the order of the captions: battery, radio, sensor.
        const std::array<int, 3> ids = {IDC_STATUS_BATTERY[i], IDC_STATUS_RADIO[i], IDC_STATUS_SENSOR[i]};
        for (int c = 0; c < 3; ++c) {
            const int x = o.x() + 64 + c * 80;
            // The grey radio picture is only a placeholder in all three places; the refresh in
            // OnInitDialog sets the proper ones.
            AddPicture(ids[static_cast<std::size_t>(c)], PIC_RADIO_GREY, QRect(x + 12, o.y() + 24, 56, 56));
            AddLabel(-1, Tr(captions[c]), QRect(x, o.y() + 92, 80, 60), 14, Qt::AlignHCenter | Qt::AlignTop)
                ->setWordWrap(true);
        }
    }
    AddKeyLegend(IDC_STATUS_DONE, PIC_KEY_DONE, Str(IDS_DONE), QRect(460, 436, 170, 40));
}

int CSystemStatusDlg::Picture(int controlId) const
{
    const auto* picture = Item<CPictureCtrl>(controlId);
    return picture ? picture->Picture() : 0;
}

void CSystemStatusDlg::OnInitDialog()
{
    // What the exchange already knows, rather than a blank screen for a second.
    refresh();
    SetTimer(TIMER_ID, TIMER_MS);
}

void CSystemStatusDlg::OnTimer(int id)
{
    if (id != TIMER_ID)
        return;
    refresh();
    // The count reaches 10 on the tenth tick, so the first requests of this screen go out about 10
    // s after it opens.
    if (++m_nTickCount >= REQUEST_TICKS) {
        // Lowered before the requests are queued, so that this line cannot wipe out a mark set by
        // their replies.
        m_Exchange.SetSensorStatusUpdated(false);
        m_Exchange.Request<cmd::FetchChargeStatus>();
        CThreadMessage m = MakeThreadMessage(TM_GET_SENSOR_STATUS);
        m.UnitMask = ALL_UNITS_MASK;
        m_Exchange.AddMessage(m);
        m_nTickCount = 0;
    }
}

void CSystemStatusDlg::refresh()
{
    // Read on every tick but requested only on every tenth, so the value is looked at with Peek
    // and not taken out.
    const ChargeStatus charge = m_Exchange.Peek<cmd::FetchChargeStatus>();
    const bool onCharge = charge[CHARGE_STATE_CODE] != 0;
    const int radioPicture = m_App.RadioPower() == RADIO_POWER_HIGH ? PIC_RADIO_HIGH : PIC_RADIO_LOW;
    for (int u = 0; u < UNIT_COUNT; ++u) {
        const auto i = static_cast<std::size_t>(u);
        const bool responded = m_Exchange.GetUnitResponded(u);
        const bool sensor = m_Exchange.GetSensorConnected(u);
        Item<CPictureCtrl>(IDC_STATUS_SENSOR[i])->SetPicture(responded && sensor ? SENSOR_PICTURE[i] : PIC_SENSOR_NONE);
        Item<CPictureCtrl>(IDC_STATUS_RADIO[i])->SetPicture(responded ? radioPicture : PIC_RADIO_GREY);
        int battery = BatteryGaugePicture(u, BATTERY_BAND_NO_READING);
        // The charge state concerns the base unit alone. While it charges, unit 0 shows the
        // charger, and Red still shows the gauge for its own reading in charge[1].
        if (responded)
            battery = u == 0 && onCharge ? PIC_CHARGER : BatteryGaugePicture(u, BatteryBand(charge[i]));
        Item<CPictureCtrl>(IDC_STATUS_BATTERY[i])->SetPicture(battery);
    }
}

void CSystemStatusDlg::close_screen()
{
    m_Exchange.DestroyQueue();
    KillTimer(TIMER_ID);
    EndDialog(IDOK);
}

void RunSystemStatus(UiContext& ui, CVEX2App& app)
{
    CSystemStatusDlg dialog(ui, app);
    dialog.DoModal();
}

}  // namespace vex2::ui
