// The environment of the real vex2 started by an end-to-end test: no window
// (offscreen), the trace on standard error or off, and a fonts folder of the
// build's own, so that the screen font's installation at first start never
// writes into the home folder of whoever runs the tests.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace vex2::ui::test {

inline QProcessEnvironment ProgramEnvironment(bool trace)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (trace)
        env.insert(QStringLiteral("VEX2_TRACE"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("VEX2_TRACE"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral(VEX2_BINARY_DIR "/e2e/xdg-data"));
    return env;
}

}  // namespace vex2::ui::test
