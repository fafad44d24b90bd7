// Key scripts for demonstrations and screenshots: a text file of lines
//   press KEY [KEY...]     tap keys one after another (150 ms down, 350 ms up)
//   hold KEY MS            hold one key down for MS milliseconds
//   wait MS                do nothing for MS milliseconds
//   screenshot FILE.png    save what the screen shows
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
    enum Kind { PRESS, HOLD, WAIT, SCREENSHOT, QUIT } kind = WAIT;
    int qtKey = 0;          // PRESS, HOLD
    int milliseconds = 0;   // HOLD, WAIT
    std::string file;       // SCREENSHOT
    int line = 0;
};

// The steps of a script; on a malformed line, nothing and `error` says where.
std::optional<std::vector<KeyScriptStep>> ParseKeyScript(const std::string& text, std::string* error);
// The Qt key of a key name, 0 when unknown.
int KeyScriptKey(const std::string& name);

class KeyScriptRunner : public QObject {
    Q_OBJECT
public:
    KeyScriptRunner(std::vector<KeyScriptStep> steps, DesktopKeyMatrix& keys,
                    std::function<bool(const QString&)> screenshot, std::function<void()> quit,
                    QObject* parent = nullptr);
    void Start(int initialDelayMs = 1500);

private:
    void next();

    std::vector<KeyScriptStep> m_Steps;
    std::size_t m_nNext = 0;
    DesktopKeyMatrix& m_Keys;
    std::function<bool(const QString&)> m_Screenshot;
    std::function<void()> m_Quit;
    QTimer m_Timer;
};

}  // namespace vex2::ui
