/*
 * Turns a text script of key presses, waits and captures into a list of steps, then plays them
 * against the desktop key matrix from a timer on the Qt event loop. Parsing is all or nothing: the
 * first bad line rejects the whole script, so playback starts only from a complete list. During
 * playback each step but quit re-arms the one timer for its successor, and the waits poll by
 * stepping the index back to themselves. A capture that cannot be written or a wait that times out
 * marks the run as failed, but the script goes on.
 */
#include "instrument/key_script.h"

#include <QDateTime>
#include <QFileInfo>
#include <cstdio>
#include <sstream>

#include "ui/desktop_key_matrix.h"

namespace vex2::ui {

namespace {
// A tap holds the key for 150 ms, and the next step comes 350 ms after the release, so "press 1 2"
// starts its second key 500 ms after the first.
constexpr int TAP_DOWN_MS = 150;
constexpr int TAP_UP_MS = 350;
constexpr int MAX_MS = 600000;
constexpr int POLL_MS = 50;

// Takes decimal digits only, so a sign, a space or a unit is refused. The limit of six characters
// keeps std::stoi from overflowing; "999999" gets past it and is then refused by the range check,
// with `out` already written. The script's counts and message ids are read here too, and so share
// the 600000 ceiling.
bool parse_ms(const std::string& text, int& out)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoi(text);
    return out <= MAX_MS;
}
}  // namespace

// Returns 0 for a name it does not know, which the parser takes as an error. Names are
// case-sensitive.
int KeyScriptKey(const std::string& name)
{
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
        return Qt::Key_0 + (name[0] - '0');
    if (name == "up")
        return Qt::Key_Up;
    if (name == "down")
        return Qt::Key_Down;
    if (name == "enter")
        return Qt::Key_Return;
    if (name == "esc")
        return Qt::Key_Escape;
    if (name == "point")
        return Qt::Key_Period;
    if (name == "power")
        return Qt::Key_P;
    return 0;
}

// Blank and comment lines count towards the line number, so messages match what an editor shows.
// `error` may be null and is written only on failure. An empty script is valid and gives no steps,
// which makes the runner quit at its first tick.
std::optional<std::vector<KeyScriptStep>> ParseKeyScript(const std::string& text, std::string* error)
{
    std::vector<KeyScriptStep> steps;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto fail = [&](const std::string& why) -> std::optional<std::vector<KeyScriptStep>> {
        if (error)
            *error = "line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        // A '#' starts a comment anywhere in the line, so a file name cannot contain one.
        if (auto hash = raw.find('#'); hash != std::string::npos)
            raw.erase(hash);
        std::istringstream words(raw);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        KeyScriptStep step;
        step.line = lineNo;
        if (w[0] == "press" || w[0] == "key") {
            if (w.size() < 2)
                return fail("press needs at least one key");
            // One step per key: "press 1 2 enter" becomes three steps with the same line number.
            for (std::size_t i = 1; i < w.size(); ++i) {
                step.kind = KeyScriptStep::PRESS;
                step.qtKey = KeyScriptKey(w[i]);
                if (!step.qtKey)
                    return fail("unknown key \"" + w[i] + "\"");
                steps.push_back(step);
            }
        } else if (w[0] == "hold") {
            step.kind = KeyScriptStep::HOLD;
            // The word count is tested first, so that w[1] and w[2] exist when they are read.
            if (w.size() != 3 || !(step.qtKey = KeyScriptKey(w[1])) || !parse_ms(w[2], step.milliseconds))
                return fail("hold takes a key and milliseconds (at most 600000)");
            steps.push_back(step);
        } else if (w[0] == "wait") {
            step.kind = KeyScriptStep::WAIT;
            if (w.size() != 2 || !parse_ms(w[1], step.milliseconds))
                return fail("wait takes milliseconds (at most 600000)");
            steps.push_back(step);
        } else if (w[0] == "screenshot") {
            step.kind = KeyScriptStep::SCREENSHOT;
            // Five characters is the shortest name with something before the extension, such as
            // "a.png".
            if (w.size() != 2 || w[1].size() < 5 || w[1].compare(w[1].size() - 4, 4, ".png") != 0)
                return fail("screenshot takes one file name ending in .png");
            step.file = w[1];
            steps.push_back(step);
        } else if (w[0] == "fields") {
            step.kind = KeyScriptStep::FIELDS;
            if (w.size() != 2 || w[1].size() < 5 || w[1].compare(w[1].size() - 4, 4, ".txt") != 0)
                return fail("fields takes one file name ending in .txt");
            step.file = w[1];
            steps.push_back(step);
        } else if (w[0] == "wait-ready") {
            step.kind = KeyScriptStep::WAIT_READY;
            if (w.size() != 2 || !parse_ms(w[1], step.milliseconds))
                return fail("wait-ready takes milliseconds (at most 600000)");
            steps.push_back(step);
        } else if (w[0] == "wait-pairs") {
            step.kind = KeyScriptStep::WAIT_PAIRS;
            if (w.size() != 3 || !parse_ms(w[1], step.count) || step.count < 1 || step.count > 100000 ||
                !parse_ms(w[2], step.milliseconds))
                return fail("wait-pairs takes a number of pairs (1 to 100000) and milliseconds (at most 600000)");
            steps.push_back(step);
        } else if (w[0] == "wait-message") {
            step.kind = KeyScriptStep::WAIT_MESSAGE;
            if (w.size() != 3 || !parse_ms(w[1], step.count) || step.count < 1 || !parse_ms(w[2], step.milliseconds))
                return fail("wait-message takes a catalogue id and milliseconds (at most 600000)");
            steps.push_back(step);
        } else if (w[0] == "quit") {
            step.kind = KeyScriptStep::QUIT;
            steps.push_back(step);
        } else {
            return fail("unknown command \"" + w[0] + "\"");
        }
    }
    return steps;
}

KeyScriptRunner::KeyScriptRunner(std::vector<KeyScriptStep> steps, DesktopKeyMatrix& keys,
                                 std::function<bool(const QString&)> screenshot, std::function<void()> quit,
                                 QObject* parent)
    : QObject(parent), m_Steps(std::move(steps)), m_Keys(keys), m_Screenshot(std::move(screenshot)),
      m_Quit(std::move(quit))
{
    // Single shot, because each step chooses its own delay; a step that does not start the timer
    // again ends the playback.
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, &KeyScriptRunner::next);
}

void KeyScriptRunner::Start(int initialDelayMs)
{
    m_Timer.start(initialDelayMs);
}

void KeyScriptRunner::next()
{
    // Running off the end quits, so a script needs no final "quit".
    if (m_nNext >= m_Steps.size()) {
        m_Quit();
        return;
    }
    // Every step but a plain wait acts on what the last key did: go on only
    // once the scanner has seen that key come and go, however late it scans.
    if (m_Steps[m_nNext].kind != KeyScriptStep::WAIT && !m_Keys.ReadyForNextKey()) {
        m_Timer.start(POLL_MS);
        return;
    }
    // The index moves on before the step runs; an unfinished wait below moves it back.
    const KeyScriptStep& step = m_Steps[m_nNext++];
    switch (step.kind) {
    case KeyScriptStep::PRESS:
    case KeyScriptStep::HOLD: {
        const int key = step.qtKey;
        m_Keys.Press(key);
        const int down = step.kind == KeyScriptStep::PRESS ? TAP_DOWN_MS : step.milliseconds;
        // The release has its own timer, since m_Timer is already taken for the next step. The key
        // is captured by value because the lambda runs after this call has returned.
        QTimer::singleShot(down, this, [this, key] { m_Keys.Release(key); });
        m_Timer.start(down + TAP_UP_MS);
        break;
    }
    case KeyScriptStep::WAIT: m_Timer.start(step.milliseconds); break;
    case KeyScriptStep::SCREENSHOT: {
        const QString file = QString::fromStdString(step.file);
        if (m_Screenshot(file))
            std::fprintf(stderr, "vex2: screenshot %s\n", QFileInfo(file).absoluteFilePath().toLocal8Bit().constData());
        else {
            std::fprintf(stderr, "vex2: key script line %d: cannot write %s\n", step.line, step.file.c_str());
            m_bFailed = true;
        }
        m_Timer.start(0);
        break;
    }
    case KeyScriptStep::FIELDS: {
        const QString file = QString::fromStdString(step.file);
        if (!m_Probes.fields || !m_Probes.fields(file)) {
            std::fprintf(stderr, "vex2: key script line %d: cannot write %s\n", step.line, step.file.c_str());
            m_bFailed = true;
        }
        m_Timer.start(0);
        break;
    }
    case KeyScriptStep::WAIT_READY:
    case KeyScriptStep::WAIT_PAIRS:
    case KeyScriptStep::WAIT_MESSAGE: {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Negative means that no wait is in progress. The start time is kept across polls, so the
        // limit covers the whole wait and not a single poll.
        if (m_nWaitStarted < 0)
            m_nWaitStarted = now;
        // Tested before the time limit, so a wait of 0 ms still checks its condition once.
        if (condition_met(step)) {
            m_nWaitStarted = -1;
            m_Timer.start(0);
        } else if (now - m_nWaitStarted >= step.milliseconds) {
            std::fprintf(stderr, "vex2: key script line %d: still waiting after %d ms; going on\n", step.line,
                         step.milliseconds);
            m_bFailed = true;
            m_nWaitStarted = -1;
            m_Timer.start(0);
        } else {
            --m_nNext;  // the same step again
            m_Timer.start(POLL_MS);
        }
        break;
    }
    case KeyScriptStep::QUIT: m_Quit(); break;
    }
}

// A probe that is not set counts as a condition not met, so such a wait runs to its time limit and
// fails. Pairs need at least the given count, while a message must match its id exactly.
bool KeyScriptRunner::condition_met(const KeyScriptStep& step) const
{
    if (step.kind == KeyScriptStep::WAIT_READY)
        return m_Probes.ready && m_Probes.ready();
    if (step.kind == KeyScriptStep::WAIT_MESSAGE)
        return m_Probes.message && m_Probes.message() == static_cast<std::uint32_t>(step.count);
    return m_Probes.pairs && m_Probes.pairs() >= step.count;
}

}  // namespace vex2::ui
