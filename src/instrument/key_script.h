// Key scripts for demonstrations and screenshots: a text file of lines
//   press KEY [KEY...]     tap keys one after another (150 ms down, 350 ms up)
//   hold KEY MS            hold one key down for MS milliseconds
//   wait MS                do nothing for MS milliseconds
//   screenshot FILE.png    save what the screen shows
//   fields FILE.txt        write the texts of the screen in front, one control a line
//   wait-ready MS          wait (at most MS) until the correlation view can start
//   wait-pairs N MS        wait (at most MS) until N pairs are correlated in the run
//   wait-message ID MS     wait (at most MS) until the message dialog shows catalogue text ID
//   quit                   end the program (also done at the end of the script)
// KEY: 0..9, up, down, enter, esc, point, power. '#' starts a comment.
// The keys go through the PC keyboard's key matrix, so the keypad scanner sees
// them as real presses. Screens' thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vex2::ui {

class DesktopKeyMatrix;

struct KeyScriptStep {
    enum Kind { PRESS, HOLD, WAIT, SCREENSHOT, FIELDS, WAIT_READY, WAIT_PAIRS, WAIT_MESSAGE, QUIT } kind = WAIT;
    int qtKey = 0;          // PRESS, HOLD
    int milliseconds = 0;   // HOLD, WAIT, WAIT_READY, WAIT_PAIRS (the longest wait)
    int count = 0;          // WAIT_PAIRS; WAIT_MESSAGE: the catalogue id
    std::string file;       // SCREENSHOT, FIELDS
    int line = 0;
};

// The steps of a script; on a malformed line, nothing and `error` says where.
std::optional<std::vector<KeyScriptStep>> ParseKeyScript(const std::string& text, std::string* error);
// The Qt key of a key name, 0 when unknown.
int KeyScriptKey(const std::string& name);

// What the waits and the field dump ask of the running program.
struct KeyScriptProbes {
    std::function<bool(const QString&)> fields;  // writes the front screen's texts
    std::function<bool()> ready;                 // the view can start a run
    std::function<int()> pairs;                  // pairs correlated in the current run
    std::function<std::uint32_t()> message;      // the catalogue id shown in front, 0: none
};

class KeyScriptRunner : public QObject {
    Q_OBJECT
public:
    KeyScriptRunner(std::vector<KeyScriptStep> steps, DesktopKeyMatrix& keys,
                    std::function<bool(const QString&)> screenshot, std::function<void()> quit,
                    QObject* parent = nullptr);
    void SetProbes(KeyScriptProbes probes) { m_Probes = std::move(probes); }
    void Start(int initialDelayMs = 1500);
    // True when a wait ran out or a file could not be written.
    bool Failed() const { return m_bFailed; }

private:
    void next();
    bool condition_met(const KeyScriptStep& step) const;

    std::vector<KeyScriptStep> m_Steps;
    std::size_t m_nNext = 0;
    DesktopKeyMatrix& m_Keys;
    std::function<bool(const QString&)> m_Screenshot;
    std::function<void()> m_Quit;
    KeyScriptProbes m_Probes;
    QTimer m_Timer;
    qint64 m_nWaitStarted = -1;
    bool m_bFailed = false;
};

}  // namespace vex2::ui
