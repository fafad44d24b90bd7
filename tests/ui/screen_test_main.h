// The main of the test programs that show screens: they need a QApplication,
// the string table and the screen font before any test runs, and the screens
// live on the 640 x 480 surface as in the application.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "device/string_table.h"
#include "ui/error_dialog.h"
#include "screens/run/korvin_view.h"
#include "ui/screen_window.h"
#include "ui/test_ui.h"
#include "ui/ui_context.h"
#include "screens/menus/vex2_dlg.h"
#include "ui/vex_dialog.h"

namespace vex2::ui::test {

// Every modal screen a test opens has a deadline: one left in front for longer
// than any test needs (waiting for a key that never comes) fails the test and is
// closed, instead of hanging the run until the CI limit. The main menu and the
// correlation view stay in front for whole runs by design.
class ModalDeadline : public QObject {
public:
    static constexpr qint64 LIMIT_MS = 90000;

    ModalDeadline()
    {
        connect(&m_Timer, &QTimer::timeout, this, [this] { check(); });
        m_Timer.start(1000);
    }

private:
    void check()
    {
        CVexDialog* front = TestUi().ActiveDialog();
        if (front != m_Front) {
            m_Front = front;
            m_Since.start();
            return;
        }
        if (!front || !front->IsRunningModal() || dynamic_cast<CVEX2Dlg*>(front) || dynamic_cast<CKorvinView*>(front))
            return;
        if (m_Since.elapsed() < LIMIT_MS)
            return;
        auto* message = dynamic_cast<CErrorDialog*>(front);
        ADD_FAILURE() << front->metaObject()->className() << " was left in front for " << LIMIT_MS / 1000
                      << " s without a key" << (message ? ": " + message->Message().toStdString() : std::string());
        front->EndDialog(IDCANCEL);
        m_Since.start();
    }

    QTimer m_Timer;
    QPointer<CVexDialog> m_Front;
    QElapsedTimer m_Since;
};

inline int RunScreenTests(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    std::string error;
    if (!TestStrings().LoadFile(VEX2_SOURCE_DIR "/resources/strings/strings.tsv", &error)) {
        std::fprintf(stderr, "string table: %s\n", error.c_str());
        return 1;
    }
    InstallScreenFonts();
    ScreenWindow window;
    window.show();
    ModalDeadline deadline;
    return RUN_ALL_TESTS();
}

}  // namespace vex2::ui::test
