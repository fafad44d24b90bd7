// vex2 --simulate as a person runs it: COM1 is basesim's link in a folder of
// the run's own. basesim is killed (SIGKILL: its link stays), its pseudo-terminal
// number goes to another program's terminal, which the instrument must not
// open, and a new basesim on the link is found again. The folder goes at exit.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "e2e/program_support.h"

namespace vex2::ui::test {
namespace {

namespace fs = std::filesystem;

// A process's merged output, read as it comes.
class Output {
public:
    explicit Output(QProcess& p) : p_(p) {}
    // Waits (bounded) for `text` at or after `from`; its position, or npos.
    std::size_t WaitFor(const std::string& text, int ms, std::size_t from = 0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            text_ += p_.readAll().toStdString();
            const auto at = text_.find(text, from);
            if (at != std::string::npos || std::chrono::steady_clock::now() >= end)
                return at;
            p_.waitForReadyRead(100);
        }
    }
    std::string Line(std::size_t at) const { return text_.substr(at, text_.find('\n', at) - at); }
    long Count(const std::string& text) const
    {
        long n = 0;
        for (auto at = text_.find(text); at != std::string::npos; at = text_.find(text, at + 1))
            ++n;
        return n;
    }
    const std::string& Text() const { return text_; }

private:
    QProcess& p_;
    std::string text_;
};

// Another program's terminal: a pseudo-terminal of the test's own.
struct Terminal {
    int master = -1;
    std::string path;
    Terminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            path = ::ptsname(master);
    }
    ~Terminal()
    {
        if (master >= 0)
            ::close(master);
    }
};

// The terminal the kernel hands out under `path` once it is free (the lowest
// free number comes first), or nothing.
std::unique_ptr<Terminal> TakeNumber(const std::string& path)
{
    std::vector<std::unique_ptr<Terminal>> others;
    for (int i = 0; i < 64; ++i) {
        auto t = std::make_unique<Terminal>();
        if (t->path == path)
            return t;
        others.push_back(std::move(t));
    }
    return nullptr;
}

TEST(SimulateLink, ARestartedBasesimIsFoundAgainAndAStaleLinkIsNeverOpened)
{
    const fs::path folder = fs::temp_directory_path() / ("vex2_simulate_link_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "run");
    QProcessEnvironment env = ProgramEnvironment(true);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((folder / "run").string()));
    QProcess vex2;
    vex2.setProcessEnvironment(env);
    vex2.setProcessChannelMode(QProcess::MergedChannels);
    vex2.start(QStringLiteral(VEX2_BINARY_DIR "/src/instrument/vex2"),
               {QStringLiteral("--flash"), QString::fromStdString((folder / "flash").string()),
                QStringLiteral("--simulate"), QStringLiteral("--fast")});
    ASSERT_TRUE(vex2.waitForStarted(10000));
    Output out(vex2);

    const std::string named = "COM1 is ";
    const auto at = out.WaitFor(named, 20000);
    ASSERT_NE(at, std::string::npos) << out.Text();
    const fs::path link = out.Line(at).substr(named.size());
    EXPECT_EQ(link.parent_path().parent_path(), folder / "run") << "the link's folder is the run's own";
    EXPECT_EQ(link.parent_path().filename().string().rfind("vex2-simulate-", 0), 0u) << link;
    ASSERT_NE(out.WaitFor("COM port opened", 20000), std::string::npos) << out.Text();

    // SIGKILL: basesim removes nothing.
    std::ifstream owner(link.string() + ".owner");
    std::string word;
    pid_t first = 0;
    owner >> word >> first;
    ASSERT_EQ(word, "basesim");
    ASSERT_GT(first, 0);
    const std::string stalePath = fs::read_symlink(link).string();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    const auto down = out.WaitFor(" hung up; reopening it", 20000);
    ASSERT_NE(down, std::string::npos) << out.Text();
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "a killed basesim leaves its link";

    // Its number goes to another program's terminal.
    const auto reused = TakeNumber(stalePath);
    ASSERT_TRUE(reused) << stalePath << " was not handed out again";
    termios before{};
    ASSERT_EQ(::tcgetattr(reused->master, &before), 0);
    const auto refused = out.WaitFor("is a stale link", 20000, down);
    ASSERT_NE(refused, std::string::npos) << out.Text();
    EXPECT_NE(out.Line(refused).find(stalePath), std::string::npos) << out.Line(refused);
    termios after{};
    ASSERT_EQ(::tcgetattr(reused->master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the other program's terminal was not made the serial line";

    // A new basesim on the same link replaces the stale one; the instrument finds it.
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(VEX2_BINARY_DIR "/sim/basesim"),
                 {QStringLiteral("--baud"), QStringLiteral("0"), QStringLiteral("--fast"), QStringLiteral("-v"),
                  QStringLiteral("--link"), QString::fromStdString(link.string())});
    ASSERT_TRUE(second.waitForStarted(10000));
    Output served(second);
    const auto back = out.WaitFor("reopened after ", 20000, refused);
    ASSERT_NE(back, std::string::npos) << out.Text() << served.Text();
    EXPECT_NE(served.WaitFor("request type", 20000), std::string::npos) << "the instrument talks to the new basesim";
    EXPECT_LE(out.Count("trying again every second"), 3)
        << "one line for each reason the line could not be opened, not one a second:\n" << out.Text();

    // While it serves the link, a third basesim may not take it.
    QProcess third;
    third.setProcessChannelMode(QProcess::MergedChannels);
    third.start(QStringLiteral(VEX2_BINARY_DIR "/sim/basesim"),
                {QStringLiteral("--baud"), QStringLiteral("0"), QStringLiteral("--link"),
                 QString::fromStdString(link.string())});
    ASSERT_TRUE(third.waitForFinished(10000));
    EXPECT_EQ(third.exitCode(), 1);
    EXPECT_NE(third.readAll().toStdString().find("is served by a running basesim"), std::string::npos);

    vex2.terminate();
    ASSERT_TRUE(vex2.waitForFinished(20000));
    EXPECT_EQ(vex2.exitCode(), 0);
    EXPECT_FALSE(fs::exists(link.parent_path())) << "the run's link folder is removed at exit";
    second.terminate();
    second.waitForFinished(5000);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vex2::ui::test
