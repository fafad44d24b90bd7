// The main of the test programs that show screens: they need a QApplication,
// the string table and the screen font before any test runs, and the screens
// live on the 640 x 480 surface as in the application.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "device/string_table.h"
#include "ui/screen_window.h"
#include "ui/vex_dialog.h"

namespace vex2::ui::test {

inline int RunScreenTests(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    std::string error;
    if (!StringTable::Instance().LoadFile(VEX2_SOURCE_DIR "/resources/strings/strings.tsv", &error)) {
        std::fprintf(stderr, "string table: %s\n", error.c_str());
        return 1;
    }
    InstallScreenFonts();
    ScreenWindow window;
    window.show();
    return RUN_ALL_TESTS();
}

}  // namespace vex2::ui::test
