// vex2: the hand-held's application on this machine. Parses the command line,
// finds the flash folder, optionally starts basesim on a pseudo-terminal, and
// hands the platform pieces (clock, serial ports, key matrix) to the instrument,
// which builds and runs everything else on a 640 x 480 screen window.
//
// SIGTERM, SIGINT and SIGHUP end the instrument as leaving it from the main
// menu does; basesim, started here, never outlives vex2.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

#include "app/run_control.h"
#include "app/vex2_app.h"
#include "device/gpio_key_matrix.h"
#include "device/key_matrix_source.h"
#include "device/string_table.h"
#include "platform/clock.h"
#include "platform/file_replace.h"
#include "platform/flash_folder.h"
#include "platform/hardware_variant.h"
#include "platform/installation.h"
#include "platform/serial_port_posix.h"
#include "platform/trace.h"
#include "ui/desktop_key_matrix.h"
#include "ui/error_dialog.h"
#include "instrument/instrument.h"
#include "instrument/key_script.h"
#include "screens/run/korvin_view.h"
#include "screens/run/three_station_form.h"
#include "ui/screen_window.h"
#include "instrument/screens_thread_watch.h"
#include "ui/ui_context.h"
#include "screens/menus/vex2_dlg.h"

namespace {

using namespace vex2;

// Gives an empty string when nothing is found, which main reports. A path from VEX2_BASESIM is
// taken without a look at the disk, so a wrong one shows up later, when the process does not
// start.
QString find_basesim()
{
    const QByteArray env = qgetenv("VEX2_BASESIM");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // Installed, basesim is beside vex2; in a build tree it is <build>/sim/basesim.
    const QDir here(QCoreApplication::applicationDirPath());
    // The folder of vex2 itself is tried first, so an installed basesim wins over one in a build
    // tree.
    for (const QString& candidate : {here.filePath("basesim"), here.filePath("../../sim/basesim")}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

// A folder of this run's own for basesim's link, removed at exit: under
// $XDG_RUNTIME_DIR (the user's own) when there is one, else the temporary folder.
std::unique_ptr<QTemporaryDir> make_link_folder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    // The runtime folder counts only when it is an absolute path to an existing, writable folder.
    // An unset variable gives an empty string, which is not absolute, so the temporary folder is
    // used.
    const QString base =
        QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable() ? runtime
                                                                                                       : QDir::tempPath();
    // QTemporaryDir replaces the XXXXXX with characters that make the name unique, so several vex2
    // can simulate side by side. Failure to create the folder is not reported here: the caller
    // must ask isValid().
    return std::make_unique<QTemporaryDir>(base + QStringLiteral("/vex2-simulate-XXXXXX"));
}

// Asks with SIGTERM first and kills only after 2 s without an end; the last wait lets the killed
// process be collected. It does nothing for a process that was never started, so main calls it on
// its ways out without asking whether --simulate was given.
void stop_basesim(QProcess& basesim)
{
    if (basesim.state() != QProcess::NotRunning) {
        basesim.terminate();
        if (!basesim.waitForFinished(2000))
            basesim.kill();
        basesim.waitForFinished(1000);
    }
}

// The ending signals reach the screens' thread through a pipe: a handler may
// only write a byte.
int g_SignalPipe[2] = {-1, -1};

// Runs in signal context, where write() is allowed but Qt, tracing and memory allocation are not.
// When the pipe is full the byte is dropped, which loses nothing: the bytes already there wake the
// reader just as well.
extern "C" void on_ending_signal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_SignalPipe[1], &byte, 1);
}

bool install_ending_signals()
{
    // The pipe must exist before the handlers are installed, or an early signal would write to
    // descriptor -1. O_NONBLOCK serves both ends: the handler cannot hang on a full pipe, and the
    // reader's loop ends when the pipe is empty.
    if (::pipe2(g_SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    ::sigemptyset(&action.sa_mask);
    // System calls that can be restarted carry on after the handler instead of failing with EINTR
    // in code that does not expect it.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    return true;
}

}  // namespace

// Checks the command line and the key script before it touches the flash folder or starts basesim,
// so a mistyped option leaves nothing behind. It returns 2 for a bad command line or script and 1
// when something needed at the start is missing; after that the code comes from the instrument,
// which a failed key script asks to quit with 3. Once basesim may be running, each early return
// must call stop_basesim first.
int main(int argc, char** argv)
{
    // Without a display the command line is still checked and answered (help,
    // version, errors), and a key script runs offscreen; only a session for a
    // person needs a screen.
    const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
    // Must be set before QApplication is constructed, because that is when Qt chooses its platform
    // plugin.
    if (noDisplay)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qtApp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vex2"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(platform::ProgramVersion()));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "VEX2: the leak-noise correlator's hand-held application on this machine.\n"
        "Keys: 0-9 digits; Up/Down arrows; Enter, Return or + = Enter; Esc or - = Esc;\n"
        ". = point; P = power key. Each key is scanned as on the instrument's keypad."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("flash"), QStringLiteral("The flash disk folder (default $VEX2_FLASH, else "
                                                              "$XDG_DATA_HOME/vex2/flash)."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Map a serial port, e.g. COM1=/dev/ttyUSB0 "
                                                             "(repeatable; default COM1=/dev/ttyS0)."),
                      QStringLiteral("COMn=PATH")});
    parser.addOption({QStringLiteral("device-config"),
                      QStringLiteral("Hardware variant 0..3 (DEVICE_CONFIG1..4; default 1, the full instrument)."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("simulate"),
                      QStringLiteral("Start basesim (optionally with SCENARIO) on a pseudo-terminal and connect COM1 "
                                     "to it. Write --simulate=SCENARIO for a scenario."),
                      QStringLiteral("SCENARIO")});
    parser.addOption({QStringLiteral("fast"),
                      QStringLiteral("With --simulate: the simulated base unit samples and answers as fast as it "
                                     "can, with no wire delay (for tests and measurements).")});
    parser.addOption({QStringLiteral("key-script"),
                      QStringLiteral("Run key presses, waits and 'screenshot NAME.png' lines from FILE, then exit."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("keypad"),
                      QStringLiteral("Key source: keyboard (default) or gpio (the hand-held's key matrix via "
                                     "/dev/mem)."),
                      QStringLiteral("SOURCE"), QStringLiteral("keyboard")});
    parser.addOption({QStringLiteral("windowed"), QStringLiteral("Show the screen in a 640 x 480 window (default).")});
    parser.addOption({QStringLiteral("fullscreen"), QStringLiteral("Show the screen full-screen.")});

    // --simulate takes an optional value: accept "--simulate" alone.
    QStringList args = qtApp.arguments();
    // The parser knows --simulate as an option that needs a value, so the bare form would be an
    // error or swallow the next argument. Both forms are therefore taken out of the list here, and
    // the parser's entry serves the help text. After "--simulate NAME", NAME stays behind as a
    // positional argument and is refused below.
    bool simulate = false;
    QString scenario;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--simulate")) {
            simulate = true;
            // The next argument moves into slot i when this one is removed; stepping back makes
            // the loop look at it too.
            args.removeAt(i--);
        } else if (args[i].startsWith(QStringLiteral("--simulate="))) {
            simulate = true;
            // 11 is the length of "--simulate=", so the rest is the scenario. If the option is
            // repeated with values, the last one counts.
            scenario = args[i].mid(11);
            args.removeAt(i--);
        }
    }
    // parse() hands errors back instead of ending the program as process() would, so the message
    // and the exit code are chosen here. It also leaves --help and --version to be answered by
    // hand; showHelp and showVersion do not return.
    if (!parser.parse(args)) {
        std::fprintf(stderr, "vex2: %s\nTry 'vex2 --help'.\n", parser.errorText().toLocal8Bit().constData());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "vex2: unexpected argument '%s'\nTry 'vex2 --help'.\n",
                     parser.positionalArguments().first().toLocal8Bit().constData());
        return 2;
    }
    // Tests the local flag, not the parser, which never sees --simulate because the loop above
    // removed it.
    if (parser.isSet(QStringLiteral("fast")) && !simulate) {
        std::fprintf(stderr, "vex2: --fast speeds up the simulated base unit: it needs --simulate\nTry 'vex2 --help'.\n");
        return 2;
    }

    // Stays empty when the option is not given, and goes to the instrument that way, so "not
    // given" remains distinct from variant 0.
    std::optional<int> deviceConfig;
    if (parser.isSet(QStringLiteral("device-config"))) {
        deviceConfig = platform::ParseDeviceConfig(parser.value(QStringLiteral("device-config")).toStdString());
        if (!deviceConfig) {
            std::fprintf(stderr, "vex2: --device-config takes 0, 1, 2 or 3\n");
            return 2;
        }
    }
    platform::PortMap ports;
    for (const QString& mapping : parser.values(QStringLiteral("port"))) {
        if (!ports.Add(mapping.toStdString())) {
            std::fprintf(stderr, "vex2: --port takes COMn=PATH (n 1..99), not '%s'\n", mapping.toLocal8Bit().constData());
            return 2;
        }
    }
    // Without the option this is the default registered above, "keyboard", so the check below
    // needs no case for its absence.
    const QString keypad = parser.value(QStringLiteral("keypad"));
    if (keypad != QStringLiteral("keyboard") && keypad != QStringLiteral("gpio")) {
        std::fprintf(stderr, "vex2: --keypad takes keyboard or gpio\n");
        return 2;
    }
    std::vector<ui::KeyScriptStep> script;
    const bool scripted = parser.isSet(QStringLiteral("key-script"));
    if (noDisplay && !scripted) {
        std::fprintf(stderr, "vex2: there is no display (DISPLAY and WAYLAND_DISPLAY are not set): run it on a "
                             "desktop, through scripts/run (which starts Xvfb), or with --key-script\n");
        return 1;
    }
    if (scripted) {
        QFile file(parser.value(QStringLiteral("key-script")));
        // The size is checked before reading, so a wrong file of great length is not loaded into
        // memory. The limit is 1 << 20, or 1048576 bytes; a file of just that size still passes.
        if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20)) {
            std::fprintf(stderr, "vex2: cannot read the key script %s\n", file.fileName().toLocal8Bit().constData());
            return 2;
        }
        std::string error;
        auto steps = ui::ParseKeyScript(file.readAll().toStdString(), &error);
        if (!steps) {
            std::fprintf(stderr, "vex2: %s: %s\n", file.fileName().toLocal8Bit().constData(), error.c_str());
            return 2;
        }
        script = std::move(*steps);
    }

    // The one string table and screens' context of the process.
    StringTable strings;
    std::string error;
    if (!strings.LoadFile(DefaultStringTableFile(), &error)) {
        std::fprintf(stderr, "vex2: cannot load the string table: %s\n", error.c_str());
        return 1;
    }

    // The flash folder, seeded with the factory files on first use.
    std::optional<std::string> flashArg;
    if (parser.isSet(QStringLiteral("flash")))
        flashArg = parser.value(QStringLiteral("flash")).toStdString();
    platform::FlashFolder flash(platform::FlashFolder::Locate(flashArg));
    if (!flash.Prepare(platform::FactoryDataFolder())) {
        std::fprintf(stderr, "vex2: cannot create the flash folder %s\n", flash.Folder().c_str());
        return 1;
    }
    // The trace file lies in the flash folder, so it can be set only once Prepare has succeeded.
    // Failures before this point go to stderr alone.
    platform::SetTraceFile(flash.Folder() / "vex2.log");

    // The simulated base unit on a pseudo-terminal. It is ended when vex2 ends,
    // and by the kernel when vex2 dies without ending it. COM1 is its link, not
    // the pseudo-terminal's own name: a basesim that dies and is started again
    // on the link is found again, as a base unit switched off and on is, and a
    // link left by a killed one is refused (the serial port checks its owner).
    std::unique_ptr<QTemporaryDir> linkFolder;  // outlives basesim: declared first
    QProcess basesim;
    if (simulate) {
        const QString program = find_basesim();
        if (program.isEmpty()) {
            std::fprintf(stderr, "vex2: --simulate: basesim is not available (not built beside vex2; set VEX2_BASESIM "
                                 "to its path)\n");
            return 1;
        }
        linkFolder = make_link_folder();
        if (!linkFolder->isValid()) {
            std::fprintf(stderr, "vex2: --simulate: cannot make a folder for basesim's link (%s)\n",
                         linkFolder->errorString().toLocal8Bit().constData());
            return 1;
        }
        const QString link = linkFolder->filePath(QStringLiteral("COM1"));
        QStringList simArgs{QStringLiteral("--link"), link};
        if (!scenario.isEmpty())
            simArgs << QStringLiteral("--scenario") << scenario;
        if (parser.isSet(QStringLiteral("fast")))
            simArgs << QStringLiteral("--fast") << QStringLiteral("--baud") << QStringLiteral("0");
        // What basesim writes to stderr appears on vex2's own, while its stdout stays a pipe, from
        // which its device path is read below.
        basesim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Taken before the fork. The child could not find it out reliably by itself: if vex2 had
        // already died, getppid() would name the process that adopted the child.
        const pid_t parent = ::getpid();
        // Runs in the child between fork and exec, where only calls that are legal after a fork
        // may be made, hence _exit and not exit. The kernel sends the death signal when the thread
        // that forked ends, so basesim must be started from the main thread, which lasts as long
        // as vex2. The getppid check covers a parent that died before prctl took effect, for which
        // no signal would come.
        basesim.setChildProcessModifier([parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)  // vex2 died before the line above
                ::_exit(1);
        });
        basesim.start(program, simArgs);
        // A started process is not yet a usable one: the first output shows that basesim has got
        // as far as its pseudo-terminal. Up to 5 s are allowed for the start and then up to 10 s
        // for that output.
        if (!basesim.waitForStarted(5000) || !basesim.waitForReadyRead(10000)) {
            std::fprintf(stderr, "vex2: --simulate: basesim did not start (%s)\n",
                         basesim.errorString().toLocal8Bit().constData());
            stop_basesim(basesim);
            return 1;
        }
        // The first line must be an absolute device path. Anything else is taken as a failed start
        // and quoted in the message; the path itself is used only for the checks and messages
        // here.
        const QString pty = QString::fromLocal8Bit(basesim.readLine()).trimmed();
        if (!pty.startsWith('/')) {
            std::fprintf(stderr, "vex2: --simulate: basesim said '%s' instead of its device path\n",
                         pty.toLocal8Bit().constData());
            stop_basesim(basesim);
            return 1;
        }
        ports.Set(1, link.toStdString());
        std::fprintf(stderr, "vex2: basesim on %s, COM1 is %s\n", pty.toLocal8Bit().constData(),
                     link.toLocal8Bit().constData());
    }

    ui::InstallScreenFonts();
    // The offset file is kept in the flash folder, so this has to follow Prepare.
    platform::RealClock clock(flash.Folder() / "ClockOffset.txt");

    ui::ScreenWindow window;
    window.setWindowIcon(QIcon(ui::RenderPicture(ui::PIC_APP_ICON, QSize(64, 64))));
    // From here on the objects refer to one another, and they are destroyed in reverse order: the
    // instrument goes before the key sources, the context and the window. Keep a new object above
    // whatever is given a reference to it.
    ui::UiContext context(strings);
    ui::DesktopKeyMatrix keyboard(context);
    GpioKeyMatrix gpio;
    // True also for a keyboard run, so that the instrument is told of an unmapped matrix only when
    // gpio was asked for and could not be opened.
    bool matrixMapped = true;
    if (keypad == QStringLiteral("gpio")) {
        std::string gpioError;
        // A failure here does not end vex2: the message is printed, the instrument learns of it
        // through keyMatrixMapped, and the desktop keyboard is still passed on as a key source.
        matrixMapped = gpio.Open("/dev/mem", &gpioError);
        if (!matrixMapped)
            std::fprintf(stderr, "vex2: the key matrix cannot be mapped: %s\n", gpioError.c_str());
    }
    FirstKeySource keys(keypad == QStringLiteral("gpio") ? &gpio : nullptr, &keyboard);

    ui::InstrumentOptions options;
    options.ports = ports;
    options.keyMatrix = &keys;
    options.keyMatrixMapped = matrixMapped;
    options.deviceConfig = deviceConfig;
    options.comms.debugFile = flash.Folder() / "DebugFile.txt";
    ui::CInstrument instrument(clock, context, flash, options);
    if (!instrument.Initialise()) {
        stop_basesim(basesim);
        return 1;  // the version file cannot be written: end without a screen
    }

    // Installed only now because the reader of the pipe calls the instrument. Until here a signal
    // has its default effect and ends vex2 at once, and basesim is then ended by the death signal
    // set above.
    if (!install_ending_signals()) {
        std::fprintf(stderr, "vex2: cannot watch for the ending signals\n");
        stop_basesim(basesim);
        return 1;
    }
    // Brings the signal into the event loop of the screens' thread, where the instrument may be
    // called. A signal that arrives before the loop runs is not lost, as its byte waits in the
    // pipe.
    QSocketNotifier endingSignal(g_SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&endingSignal, &QSocketNotifier::activated, [&instrument] {
        char bytes[16];
        // Reads until the pipe is empty, since the notifier would fire again for any byte left
        // over. Several signals in quick succession thus lead to one Quit.
        while (::read(g_SignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        platform::Trace("vex2: ending on a signal");
        instrument.Quit(0);
    });

    if (parser.isSet(QStringLiteral("fullscreen")))
        window.showFullScreen();
    else
        window.show();

    std::unique_ptr<ui::KeyScriptRunner> runner;
    if (scripted) {
        // The quit callback holds the unique_ptr by reference because the runner does not exist
        // yet while its arguments are built; by the time a script ends, the pointer is set. The
        // script is moved away here and must not be used afterwards.
        runner = std::make_unique<ui::KeyScriptRunner>(
            std::move(script), keyboard, [&window](const QString& file) { return window.SaveScreenshot(file); },
            [&runner, &instrument] { instrument.Quit(runner->Failed() ? 3 : 0); });
        ui::KeyScriptProbes probes;
        // The first line names the class of the dialog in front after "screen" and a tab, with "-"
        // when there is none; the controls' texts follow. The file is written as UTF-8.
        probes.fields = [&context](const QString& file) {
            ui::CVexDialog* front = context.ActiveDialog();
            const QString text = QStringLiteral("screen\t") +
                                 QString::fromLatin1(front ? front->metaObject()->className() : "-") +
                                 QLatin1Char('\n') + (front ? front->DescribeControls() : QString());
            const QByteArray bytes = text.toUtf8();
            return !platform::WriteFileReplacing(
                file.toStdString(),
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
        };
        // A run can be started from two screens. With the three-station form in front, its Enter
        // key alone decides; otherwise the correlation view must be in front and offer Enter in
        // its main mode.
        probes.ready = [&instrument, &context] {
            if (auto* form = dynamic_cast<ui::CThreeStationForm*>(context.ActiveDialog()))
                return form->IsKeyEnabled(ui::IDC_3ST_KEY_ENTER);
            return instrument.View().IsShownInFront() &&
                   instrument.View().IsOptionEnabled(ui::VIEW_MODE_MAIN, ui::OPTION_KEY_ENTER);
        };
        // Two processed blocks make a pair, and the division drops a half-finished one: 7 blocks
        // count as 3 pairs.
        probes.pairs = [&instrument] {
            return static_cast<int>(instrument.App().Session()->RunControl().m_nBlocksProcessed / 2);
        };
        // Gives 0 when the dialog in front is not a message, so a wait for a catalogue text goes
        // on until the right dialog is up.
        probes.message = [&context] {
            auto* message = dynamic_cast<ui::CErrorDialog*>(context.ActiveDialog());
            return message ? message->StringId() : 0u;
        };
        // The probes have to be in place before Start, since the script's waits and field dumps
        // depend on them.
        runner->SetProbes(std::move(probes));
        // Leave time for the start-up boxes and checks before the first key.
        runner->Start(6000);
    }

    // The responsiveness figures of bench/soak.sh.
    std::unique_ptr<ui::ScreensThreadWatch> watch;
    // Being set is enough, even to an empty value. The watch is created last because its clock
    // starts at once but its timer can fire only in the event loop: start-up work done in between
    // would show as a stall.
    if (std::getenv("VEX2_MEASURE")) {
        watch = std::make_unique<ui::ScreensThreadWatch>();
        context.SetMeasuringKeys(true);
    }

    const int code = instrument.Run();
    // The watch traces its totals as it is destroyed, and this happens before stop_basesim, which
    // can block for up to 3 s. The runner goes while the window, the context and the instrument,
    // which its callbacks refer to, still exist.
    watch.reset();
    runner.reset();
    stop_basesim(basesim);
    return code;
}
