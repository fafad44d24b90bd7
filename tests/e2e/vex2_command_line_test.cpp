// vex2's command line as a user meets it, on a machine without a display:
// every mistake gets a clear message and exit code 2, never a crash.
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <string>

#include "platform/installation.h"

namespace vex2::ui {
namespace {

TEST(Vex2CommandLine, AnswersAndRefusesWithoutADisplay)
{
    struct Case {
        QStringList args;
        int exitCode;
        std::string says;  // in stdout or stderr
    } cases[] = {
        {{"--help"}, 0, "--key-script"},
        {{"--version"}, 0, std::string("vex2 ") + platform::ProgramVersion()},
        {{"--bogus"}, 2, "Unknown option 'bogus'"},
        {{"extra"}, 2, "unexpected argument 'extra'"},
        {{"--fast"}, 2, "it needs --simulate"},
        {{"--device-config", "9"}, 2, "--device-config"},
        {{"--key-script", "/nonexistent/x.keys"}, 2, "x.keys"},
        {{}, 1, "there is no display"},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess vex2;
        vex2.setProcessEnvironment(env);
        vex2.start(QStringLiteral(VEX2_BINARY_DIR "/src/instrument/vex2"), c.args);
        ASSERT_TRUE(vex2.waitForFinished(30000));
        EXPECT_EQ(vex2.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(vex2.exitCode(), c.exitCode);
        const std::string said = (vex2.readAllStandardOutput() + vex2.readAllStandardError()).toStdString();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace vex2::ui
