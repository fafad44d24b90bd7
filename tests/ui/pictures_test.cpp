/*
 * Draws every picture that AllPictureIds lists, in colour and greyed, and judges the pixels
 * themselves instead of comparing with stored images. The coloured ones are also laid out with
 * their ids on one sheet, saved as pictures.png for a person to look at. The battery gauge lookup
 * and an unknown id are checked afterwards.
 */
#include "ui/pictures.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "ui/screen_window.h"
#include "ui/ui_fixture.h"
#include "ui/vex_dialog.h"

namespace vex2::ui::test {
namespace {

int opaque_pixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(Pictures, EveryPictureDrawsAndGreyedOnesHaveNoColour)
{
    QImage sheet(640, 480, QImage::Format_ARGB32);
    sheet.fill(QColor(BACKGROUND_RED, BACKGROUND_GREEN, BACKGROUND_BLUE));
    QPainter p(&sheet);
    p.setFont(ScreenFont(10));
    int x = 4, y = 4, rowHeight = 0;
    for (int id : AllPictureIds()) {
        QSize size = PictureSize(id);
        if (size.width() > 120)
            size.scale(120, 60, Qt::KeepAspectRatio);
        const QImage image = RenderPicture(id, size).toImage();
        // More than a twentieth of the area must be painted: a 120 by 60 picture needs over 360
        // pixels.
        EXPECT_GT(opaque_pixels(image), size.width() * size.height() / 20) << "picture " << id << " is empty";
        const QImage grey = RenderPicture(id, size, false).toImage();
        bool coloured = false;
        for (int gy = 0; gy < grey.height() && !coloured; ++gy)
            for (int gx = 0; gx < grey.width(); ++gx) {
                const QRgb c = grey.pixel(gx, gy);
                // Only fully opaque pixels are judged, and channel differences of up to 8 still
                // pass as grey.
                if (qAlpha(c) == 255 && (std::abs(qRed(c) - qGreen(c)) > 8 || std::abs(qGreen(c) - qBlue(c)) > 8)) {
                    coloured = true;
                    break;
                }
            }
        // PIC_KEY_ENTER alone may stay coloured when greyed.
        EXPECT_FALSE(coloured && id != PIC_KEY_ENTER) << "greyed picture " << id << " keeps its colours";
        // The row breaks before a picture would pass the 640 pixel edge; the 16 extra pixels leave
        // room for the id under it.
        if (x + size.width() + 4 > 640) {
            x = 4;
            y += rowHeight + 16;
            rowHeight = 0;
        }
        p.drawImage(x, y, image);
        p.drawText(QRect(x, y + size.height(), std::max(size.width(), 30), 14), Qt::AlignLeft, QString::number(id));
        x += std::max(size.width(), 30) + 6;
        rowHeight = std::max(rowHeight, size.height());
    }
    p.end();
    EXPECT_TRUE(sheet.save(QString::fromStdString(ScreenshotPath("pictures.png"))));
    EXPECT_EQ(BatteryGaugePicture(1, 5), 360);
    EXPECT_EQ(BatteryGaugePicture(0, 1), 371);
    EXPECT_EQ(BatteryGaugePicture(3, 0), PIC_GAUGE_EMPTY);
    EXPECT_EQ(BatteryGaugePicture(2, 6), PIC_GAUGE_GREY);
    EXPECT_FALSE(HasPicture(12345));
}

}  // namespace
}  // namespace vex2::ui::test
