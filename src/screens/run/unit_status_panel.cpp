/*
 * Keeps the last known state of the units and draws it in three places: left unit, right unit and
 * base unit. ShowStatus stores a new status and then calls DisplayCorrelationSensors, which asks
 * the app for the sensor combination, decides which unit belongs in which place and has
 * draw_unit_place set the pictures. Unit numbers index the stored arrays, while place numbers 0 to
 * 2 select the controls. The status caption and the elapsed time are separate from this; the
 * elapsed time of a run shows only between StartElapsed and ClearElapsed.
 */
#include "screens/run/unit_status_panel.h"

#include <QGroupBox>

#include "app/vex2_app.h"
#include "comms/comms_thread.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/vex_dialog.h"

namespace vex2::ui {

namespace {

// Anything other than 1 to 3 gives the base unit picture, whereas sensor_picture falls back to no
// sensor.
int unit_picture(int unit)
{
    switch (unit) {
    case 1: return PIC_UNIT_RED;
    case 2: return PIC_UNIT_BLUE;
    case 3: return PIC_UNIT_YELLOW;
    default: return PIC_UNIT_BASE;
    }
}

int sensor_picture(int unit)
{
    switch (unit) {
    case 0: return PIC_SENSOR_BASE;
    case 1: return PIC_SENSOR_RED;
    case 2: return PIC_SENSOR_BLUE;
    case 3: return PIC_SENSOR_YELLOW;
    default: return PIC_SENSOR_NONE;
    }
}

// The units (1 Red, 2 Blue, 3 Yellow, 0 base unit) drawn left and right.
bool units_of(std::int32_t combination, int& left, int& right)
{
    // Each code is the sum of two units, with base 1, Red 2, Blue 4 and Yellow 8: 10 = 2 + 8 is
    // Red and Yellow. The base unit, when present, is returned as right. For other codes left and
    // right are not changed.
    switch (combination) {
    case 6: left = 1; right = 2; return true;
    case 10: left = 1; right = 3; return true;
    case 12: left = 2; right = 3; return true;
    case 3: left = 1; right = 0; return true;
    case 5: left = 2; right = 0; return true;
    case 9: left = 3; right = 0; return true;
    default: return false;
    }
}

}  // namespace

CUnitStatusPanel::CUnitStatusPanel(CVexDialog& dialog, CVEX2App& app, QGroupBox* statusGroup)
    : m_Dialog(dialog), m_App(app), m_pStatusGroup(statusGroup)
{
    m_Dialog.AddControl(IDC_STATUS_GROUP, m_pStatusGroup);
    // Three places of 116 pixels: left unit, right unit, base unit.
    const int top = 414;
    // Builds one place from its left edge x. The last picture ends at x + 112, which leaves 4
    // pixels before the next place. The pictures set here hold until the first redraw.
    auto place = [this, top](int x, int pic, int gauge, int radio, int sensor, int unitPicture) {
        m_Dialog.AddPicture(pic, unitPicture, QRect(x, top, 26, 40));
        m_Dialog.AddPicture(gauge, PIC_GAUGE_GREY, QRect(x + 28, top + 4, 30, 32));
        m_Dialog.AddPicture(radio, PIC_RADIO_GREY, QRect(x + 60, top + 4, 24, 32));
        m_Dialog.AddPicture(sensor, PIC_SENSOR_NONE, QRect(x + 86, top + 4, 26, 32));
    };
    place(278, IDC_LEFT_PICTURE, IDC_LEFT_GAUGE, IDC_LEFT_RADIO, IDC_LEFT_SENSOR, PIC_UNIT_RED);
    place(394, IDC_RIGHT_PICTURE, IDC_RIGHT_GAUGE, IDC_RIGHT_RADIO, IDC_RIGHT_SENSOR, PIC_UNIT_BLUE);
    place(510, IDC_BASE_PICTURE, IDC_BASE_GAUGE, IDC_BASE_RADIO, IDC_BASE_SENSOR, PIC_UNIT_BASE);
}

// Only stores the two flags of the base unit; they become visible at the next redraw.
void CUnitStatusPanel::ShowBaseUnit(const UnitsStatus& status)
{
    m_bResponding[0] = status.responding[0];
    m_bSensorConnected[0] = status.sensorConnected[0];
}

void CUnitStatusPanel::ShowStatus(const UnitsStatus& status)
{
    // The charge part is optional. Without it the last battery levels and charger state stay in
    // use.
    if (status.charge) {
        for (int unit = 0; unit < 4; ++unit)
            m_nBatteryLevel[unit] = (*status.charge)[unit];
        m_bOnCharge = (*status.charge)[CHARGE_STATE_CODE] != 0;
    }
    m_bResponding = status.responding;
    m_bSensorConnected = status.sensorConnected;
    // Has to come after the assignments above, since the drawing reads the stored state.
    DisplayCorrelationSensors();
}

// Both arguments are used as indexes unchecked: place must be 0 to 2 and unit 0 to 3.
void CUnitStatusPanel::draw_unit_place(int place, int unit)
{
    static constexpr int IDS[3][4] = {{IDC_LEFT_PICTURE, IDC_LEFT_GAUGE, IDC_LEFT_RADIO, IDC_LEFT_SENSOR},
                                      {IDC_RIGHT_PICTURE, IDC_RIGHT_GAUGE, IDC_RIGHT_RADIO, IDC_RIGHT_SENSOR},
                                      {IDC_BASE_PICTURE, IDC_BASE_GAUGE, IDC_BASE_RADIO, IDC_BASE_SENSOR}};
    const int* ids = IDS[place];
    auto set = [this](int id, int picture) {
        if (auto* pic = m_Dialog.Item<CPictureCtrl>(id))
            pic->SetPicture(picture);
    };
    set(ids[0], unit_picture(unit));
    // A silent unit gets the fixed level 6, so its last stored battery level is not shown as if
    // current.
    int gauge = m_bResponding[unit] ? BatteryGaugePicture(unit, GaugeLevel(m_nBatteryLevel[unit])) : BatteryGaugePicture(unit, 6);
    // Takes precedence over either gauge, even when the base unit is not responding.
    if (unit == 0 && m_bOnCharge)
        gauge = PIC_CHARGER;
    set(ids[1], gauge);
    set(ids[2], !m_bResponding[unit] ? PIC_RADIO_GREY : (m_App.RadioPower() == RADIO_POWER_HIGH ? PIC_RADIO_HIGH : PIC_RADIO_LOW));
    DisplaySensorStatus(place, unit);
}

void CUnitStatusPanel::DisplaySensorStatus(int place, int unit)
{
    static constexpr int IDS[3] = {IDC_LEFT_SENSOR, IDC_RIGHT_SENSOR, IDC_BASE_SENSOR};
    if (place < 0 || place > 2)
        return;
    auto* pic = m_Dialog.Item<CPictureCtrl>(IDS[place]);
    if (!pic)
        return;
    if (unit < 0 || unit > 3) {
        platform::Trace("DisplaySensorStatus - FAILED");
        pic->SetPicture(PIC_SENSOR_NONE);
        return;
    }
    // Both flags are needed: a sensor reported as connected is not shown while its unit is silent.
    pic->SetPicture(m_bResponding[unit] && m_bSensorConnected[unit] ? sensor_picture(unit) : PIC_SENSOR_NONE);
}

void CUnitStatusPanel::DisplayCorrelationSensors()
{
    int left = 0, right = 0;
    if (!units_of(m_App.SensorCombination(), left, right)) {
        for (int id : {IDC_LEFT_UNIT, IDC_RIGHT_UNIT})
            m_Dialog.ShowDlgItem(id, false);
    } else {
        m_Dialog.ShowDlgItem(IDC_LEFT_UNIT, true);
        m_Dialog.ShowDlgItem(IDC_RIGHT_UNIT, true);
        // The result of Item is used directly, so the dialog must already hold both controls as
        // CPictureCtrl.
        m_Dialog.Item<CPictureCtrl>(IDC_LEFT_UNIT)->SetPicture(unit_picture(left));
        m_Dialog.Item<CPictureCtrl>(IDC_RIGHT_UNIT)->SetPicture(unit_picture(right));
        // With the base unit in the pair, the other unit moves next to it and the left place is
        // hidden. Code 5 gives left = 2 and right = 0, so Blue is drawn in place 1.
        const bool baseInPair = right == 0;
        for (int id : {IDC_LEFT_PICTURE, IDC_LEFT_GAUGE, IDC_LEFT_RADIO, IDC_LEFT_SENSOR})
            m_Dialog.ShowDlgItem(id, !baseInPair);
        if (baseInPair) {
            draw_unit_place(1, left);
        } else {
            draw_unit_place(0, left);
            draw_unit_place(1, right);
        }
    }
    // The base unit is redrawn whatever the combination, known or not.
    draw_unit_place(2, 0);
}

void CUnitStatusPanel::SetStatusText(const QString& text)
{
    QString caption = m_pStatusGroup->title();
    // Removes the earlier status so that texts do not pile up: "A - x" becomes "A - y". The fixed
    // part of the caption must therefore not contain " - " itself.
    const int cut = caption.indexOf(" - ");
    if (cut >= 0)
        caption.truncate(cut);
    m_pStatusGroup->setTitle(caption + " - " + text);
}

QString CUnitStatusPanel::StatusCaption() const { return m_pStatusGroup->title(); }

void CUnitStatusPanel::StartElapsed()
{
    // Must be set first, because ShowRunElapsed ignores the text while the flag is false.
    m_bStartTimeSet = true;
    ShowRunElapsed(QString::fromStdString(vex2::ElapsedText(0)));
}

void CUnitStatusPanel::ClearElapsed()
{
    m_Dialog.SetDlgItemText(IDC_ELAPSED, "");
    m_strElapsed.clear();
    // Elapsed texts of a run that still arrive after this are dropped until the next StartElapsed.
    m_bStartTimeSet = false;
}

void CUnitStatusPanel::ShowRunElapsed(const QString& text)
{
    if (m_bStartTimeSet)
        ShowElapsed(text);
}

// Shows the text regardless of m_bStartTimeSet; the check is in ShowRunElapsed.
void CUnitStatusPanel::ShowElapsed(const QString& text)
{
    m_strElapsed = text;
    m_Dialog.SetDlgItemText(IDC_ELAPSED, m_strElapsed);
}

}  // namespace vex2::ui
