// The instrument's pictures, addressed by their resource numbers and drawn as
// vector pictures (units in their colours, battery gauges, radio and sensor
// icons, key pictures, message icons). Screens' thread only.
#pragma once

#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QSize>
#include <QWidget>

class QPainter;

namespace vex2::ui {

// Resource numbers the screens use.
enum PictureId : int {
    PIC_RADIO_GREY = 131,          // unit not responding
    PIC_GRAPH_EMPTY = 264,
    PIC_UNIT_RED = 266,
    PIC_UNIT_BLUE = 268,
    PIC_KEY_ENTER = 274,
    PIC_KEY_CANCEL = 275,          // the Esc key
    PIC_SENSOR_BLUE = 277,
    PIC_SENSOR_RED = 278,
    PIC_SENSOR_NONE = 291,
    PIC_UNIT_BASE = 293,           // the hand-held
    PIC_UNIT_YELLOW = 294,
    PIC_KEY_DONE = 296,            // the Enter key of "完成"
    PIC_MOVE_UP = 321,
    PIC_MOVE_DOWN = 324,
    PIC_RADIO_HIGH = 341,
    PIC_GAUGE_EMPTY = 348,
    PIC_CHARGER = 349,
    PIC_UNIT_NOT_ANSWERING = 374,  // an outstation that does not answer
    PIC_BASE_NOT_ANSWERING = 375,
    PIC_GAUGE_GREY = 365,
    PIC_RADIO_LOW = 404,
    PIC_SENSOR_YELLOW = 403,
    PIC_ERROR = 419,
    PIC_WARNING = 420,
    PIC_PIPE_GREY = 422,
    PIC_SENSOR_BASE = 433,
    PIC_WAIT = 458,
    // Pictures of keys without a resource number of their own.
    PIC_KEY_0 = 5000,              // PIC_KEY_0 + n for digit n
    PIC_KEY_UP = 5010,
    PIC_KEY_DOWN = 5011,
    PIC_KEY_POINT = 5012,
    PIC_APP_ICON = 5020,
};

// Battery gauge picture of `unit` (0 base, 1 Red, 2 Blue, 3 Yellow) at gauge
// level 0..6 (0 empty, 5 full, 6 no reading).
int BatteryGaugePicture(int unit, int level);
// The key picture of a digit 0..9.
inline int DigitKeyPicture(int digit) { return PIC_KEY_0 + digit; }

bool HasPicture(int id);
QSize PictureSize(int id);
// Draws picture `id` into `r`; a disabled picture is drawn greyed. `caption`
// is the text of a picture that carries one (PIC_WAIT; its Chinese when empty).
void DrawPicture(QPainter& p, int id, const QRectF& r, bool enabled = true, const QString& caption = {});
QPixmap RenderPicture(int id, QSize size = {}, bool enabled = true);
// Every picture id, for a contact sheet.
std::vector<int> AllPictureIds();

// A static picture control.
class CPictureCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CPictureCtrl(int pictureId, QWidget* parent = nullptr);
    void SetPicture(int pictureId);
    int Picture() const { return m_nPicture; }
    // The text drawn in a picture that carries one (DrawPicture).
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_nPicture;
    QString m_strCaption;
};

}  // namespace vex2::ui
