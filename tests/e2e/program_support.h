// What the end-to-end tests that start the real vex2 (and kcdtool) share: the
// program's environment, the scenarios' folder, and readers of what the
// program leaves behind (a screen's "fields" dump, its trace, kcdtool's JSON).
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vex2::ui::test {

inline const std::filesystem::path kScenarios = VEX2_SOURCE_DIR "/tests/e2e/scenarios";

// No window (offscreen), the trace on standard error or off, and a fonts folder
// of the build's own, so that the screen font's installation at first start
// never writes into the home folder of whoever runs the tests.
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

// Starts vex2 on scenario `name` of tests/e2e/scenarios (its .json for basesim,
// --fast, its .keys as the key script), in `out` with the flash folder
// out/flash, the trace in out/trace.txt and standard output in out/stdout.txt.
// The caller waits for it.
inline void StartScriptedRun(QProcess& vex2, const std::filesystem::path& out, const std::string& name)
{
    vex2.setWorkingDirectory(QString::fromStdString(out.string()));
    vex2.setProcessEnvironment(ProgramEnvironment(true));
    vex2.setStandardErrorFile(QString::fromStdString((out / "trace.txt").string()));
    vex2.setStandardOutputFile(QString::fromStdString((out / "stdout.txt").string()));
    vex2.start(QStringLiteral(VEX2_BINARY_DIR "/src/instrument/vex2"),
               {QStringLiteral("--flash"), QString::fromStdString((out / "flash").string()),
                QStringLiteral("--simulate=") + QString::fromStdString((kScenarios / (name + ".json")).string()),
                QStringLiteral("--fast"), QStringLiteral("--key-script"),
                QString::fromStdString((kScenarios / (name + ".keys")).string())});
}

// The texts of one "fields" dump: control id -> text; the screen's class under
// kScreen (labels without an id of their own are listed under 0).
inline constexpr int kScreen = -1;

inline std::map<int, std::string> ReadFields(const std::filesystem::path& file)
{
    std::map<int, std::string> fields;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string key = line.substr(0, tab);
        if (key == "screen")
            fields[kScreen] = line.substr(tab + 1);
        else if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos)
            fields[std::stoi(key)] = line.substr(tab + 1);
    }
    return fields;
}

// The number a field starts with ("62.5米" -> 62.5).
inline std::optional<double> LeadingNumber(const std::string& text)
{
    std::istringstream in(text);
    double value = 0;
    if (!(in >> value))
        return std::nullopt;
    return value;
}

// kcdtool's JSON answer (discarded, so not an object, when it failed).
inline nlohmann::json KcdTool(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(VEX2_BINARY_DIR "/tools/kcdtool"), args);
    p.waitForFinished(120000);
    return nlohmann::json::parse(p.readAllStandardOutput().toStdString(), nullptr, false);
}

// Lines of a trace, in order.
inline std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Index of the first line containing `text` at or after `from`, or -1.
inline long Find(const std::vector<std::string>& lines, const std::string& text, long from = 0)
{
    for (long i = std::max(0L, from); i < static_cast<long>(lines.size()); ++i)
        if (lines[static_cast<std::size_t>(i)].find(text) != std::string::npos)
            return i;
    return -1;
}

// Lines containing `text` in [from, to) (to < 0: to the end).
inline long Count(const std::vector<std::string>& lines, const std::string& text, long from = 0, long to = -1)
{
    long n = 0;
    const long end = to < 0 ? static_cast<long>(lines.size()) : to;
    for (long i = std::max(0L, from); i < end; ++i)
        n += lines[static_cast<std::size_t>(i)].find(text) != std::string::npos ? 1 : 0;
    return n;
}

}  // namespace vex2::ui::test
