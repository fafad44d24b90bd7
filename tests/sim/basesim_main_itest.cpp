// The basesim executable as a user runs it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the built basesim program as a child process and judges it by what a user can observe: its
// output, its exit status, the symbolic link it makes and the signals it obeys. Each round goes
// through the same steps: Spawn starts the program with both output streams on pipes, ReadFrom
// collects text, and Wait reaps the child and closes the pipes. Reading therefore has to come
// before Wait. The first test keeps the program running and stops it with a signal, while the
// second lets each command line end by itself.
const std::filesystem::path kBasesim = std::filesystem::path(VEX2_BINARY_DIR) / "sim" / "basesim";

struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output
    int err = -1;  // its standard error
};

Child Spawn(const std::vector<std::string>& args)
{
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        // The default Child carries pid -1, as does a failed fork, so callers need only one check
        // for a failed start.
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The write ends become descriptors 1 and 2, which survive execv, so the program's
        // ordinary output lands in the pipes.
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv;
        std::string program = kBasesim.string();
        argv.push_back(program.data());
        // execv wants writable char pointers, so the arguments are copied. The copy and the
        // program string must stay alive until the call, because argv only points into them.
        std::vector<std::string> copy = args;
        for (auto& a : copy) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, and 127 matches none of the statuses the tests expect.
        _exit(127);
    }
    // The parent must drop its write ends, or reading would never see end of file after the child
    // exits.
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0]};
}

// Reads until the descriptor closes or a line is complete (wantLine), with a
// guard against a hang.
std::string ReadFrom(int fd, bool wantLine)
{
    std::string text;
    // At most 200 polls of up to 100 ms each, so a silent child is given up after about 20 s and
    // the caller gets whatever had arrived.
    for (int i = 0; i < 200; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        // A closed write end also wakes poll, and read then returns 0, which ends the loop without
        // waiting for the guard.
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
        if (wantLine && text.find('\n') != std::string::npos) {
            break;
        }
    }
    return text;
}

int Wait(const Child& c)
{
    int status = 0;
    // Polls for about 10 s (200 times 50 ms) before the child is killed.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
            close(c.out);
            close(c.err);
            // A death by signal is reported as 128 plus its number, so a SIGTERM that the program
            // did not handle gives 143 and fails a test that expects 0.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(50000);
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, &status, 0);
    return -1;
}

TEST(BasesimProgramTest, PrintsTheDeviceFirstLinksItAndStopsCleanlyOnSignals)
{
    ASSERT_TRUE(std::filesystem::exists(kBasesim)) << "build the basesim target first";
    const auto link = std::filesystem::temp_directory_path() / ("vex2_basesim_itest_tty." + std::to_string(getpid()));
    std::filesystem::remove(link);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Child c = Spawn({"--baud", "0", "--fast", "--link", link.string()});
        // This must stop the test when the start failed, since kill with pid -1 would signal every
        // process the user may signal.
        ASSERT_GT(c.pid, 0);
        std::string line = ReadFrom(c.out, true);
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\n') << "the first line is flushed at once";
        line.pop_back();
        EXPECT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), line);
        int fd = open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0) << "the hand-held's end opens";
        if (fd >= 0) {
            close(fd);
        }
        kill(c.pid, signal);
        EXPECT_EQ(Wait(c), 0);
        // symlink_status looks at the link itself. Following it would report a dangling link as
        // absent once the terminal behind it is gone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "the link is removed on exit";
    }
}

TEST(BasesimProgramTest, HelpAndBadInputHaveTheirExitStatus)
{
    ASSERT_TRUE(std::filesystem::exists(kBasesim)) << "build the basesim target first";
    const auto bad = std::filesystem::temp_directory_path() / ("vex2_basesim_itest_bad." + std::to_string(getpid()) + ".json");
    {
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before any child reads it. This file serves two cases: as a scenario with a
        // bad length, and as the ordinary file standing where a link is wanted.
        std::ofstream(bad) << R"({"pipe": {"segments": [{"length_m": -1}]}})";
    }
    const auto badRecording = std::filesystem::temp_directory_path() /
                              ("vex2_basesim_itest_recording." + std::to_string(getpid()) + ".json");
    {
        std::ofstream(badRecording) << R"({"leaks": [{"recording": {"file": "nowhere.wav"}}]})";
    }
    const struct {
        const char* why;
        std::vector<std::string> args;
        int status;
        const char* out;  // in standard output
        const char* err;  // in standard error
    } cases[] = {
        {"help", {"--help"}, 0, "--record FILE", ""},
        {"a check describes the scenario", {"--check", "--scenario", "mixed-pipe"}, 0, "pipe 180.0 m in 3 segment(s)", ""},
        {"an unknown option", {"--bogus"}, 2, "", "basesim: --bogus: unknown option"},
        {"a scenario that is not there", {"--scenario", "no-such-scenario"}, 1, "", "no-such-scenario.json: cannot be read"},
        {"a bad scenario names its field", {"--scenario", bad.string()}, 1, "", "pipe.segments[0].length_m: must be between"},
        {"a link that would replace a file", {"--link", bad.string(), "--baud", "0"}, 1, "", "is not a symbolic link"},
        {"a recording that is not there names its field", {"--scenario", badRecording.string()}, 1, "",
         "leaks[0].recording.file: cannot read \""},
        {"a check describes a recording", {"--check", "--scenario", "recorded-leak"}, 0,
         "recording: ../recordings/leak-hiss.wav, 8000 Hz, 1 channel(s), 6.00 s", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Child child = Spawn(c.args);
        ASSERT_GT(child.pid, 0);
        // Both reads run until the child closes the stream, so the whole output is in hand before
        // Wait closes the descriptors.
        std::string out = ReadFrom(child.out, false);
        std::string err = ReadFrom(child.err, false);
        EXPECT_EQ(Wait(child), c.status);
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(bad)) << "the file in the way was left alone";
    std::filesystem::remove(bad);
    std::filesystem::remove(badRecording);
}

}  // namespace
