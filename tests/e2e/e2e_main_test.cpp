// The end-to-end program's own main: the screens need a QApplication, the
// string table and the screen font before any test runs.
#include <QApplication>
#include <gtest/gtest.h>

#include "device/string_table.h"
#include "ui/screen_window.h"
#include "ui/vex_dialog.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    std::string error;
    if (!vex2::StringTable::Instance().LoadFile(VEX2_SOURCE_DIR "/resources/strings/strings.tsv", &error)) {
        fprintf(stderr, "string table: %s\n", error.c_str());
        return 1;
    }
    vex2::ui::InstallScreenFonts();
    vex2::ui::ScreenWindow window;
    window.show();
    return RUN_ALL_TESTS();
}
