// Key steps for the test bodies that run inside the assembled instrument
// (instrument_rig.h).
#pragma once


#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "e2e/instrument_rig.h"
#include "ui/test_ui.h"

namespace vex2::ui::test {

// Steps run one after the other from a timer, which keeps firing inside the
// modal screens' loops: a key is posted to the screen in front, a wait polls its
// condition until it holds or its deadline fails the test.
class Script {
public:
    void Key(std::uint32_t key)
    {
        Add("key", [key] {
            EXPECT_TRUE(TestUi().PostToActive(key)) << "no screen in front";
            return true;
        });
    }
    void Type(const std::string& text)
    {
        Do([text] {
            TestUi().Keypad().m_strKeypadText = text;
            TestUi().PostToActive(WM_TEXT_INPUT);
        });
    }
    void Do(std::function<void()> f)
    {
        Add("do", [f = std::move(f)] {
            f();
            return true;
        });
    }
    void Until(const std::string& what, std::function<bool()> condition, int deadlineMs = 30000)
    {
        Add(what, std::move(condition), deadlineMs);
    }
    template <class T> void Front(int deadlineMs = 20000)
    {
        Until(std::string("in front: ") + T::staticMetaObject.className(),
              [] { return vex2::ui::test::Front<T>() != nullptr; }, deadlineMs);
    }

    // Runs every step; false when one ran out of time (named in the failure).
    bool Run()
    {
        QTimer timer;
        bool finished = false;
        bool failed = false;
        QElapsedTimer since;
        since.start();
        QObject::connect(&timer, &QTimer::timeout, [&] {
            while (!m_Steps.empty() && !failed) {
                Step& s = m_Steps.front();
                if (!s.started) {
                    s.started = true;
                    since.restart();
                }
                if (!s.run()) {
                    if (since.elapsed() > s.deadlineMs) {
                        ADD_FAILURE() << "waited " << s.deadlineMs << " ms for " << s.what << "; in front: "
                                      << FrontName();
                        failed = true;
                    }
                    return;
                }
                m_Steps.pop_front();
                return;  // one step a tick: a posted key is handled before the next step
            }
            finished = true;
            timer.stop();
        });
        timer.start(10);
        PumpUntil([&] { return finished; }, 20 * 60 * 1000);
        timer.stop();
        m_Steps.clear();
        return !failed;
    }

private:
    struct Step {
        std::string what;
        std::function<bool()> run;
        int deadlineMs = 0;
        bool started = false;
    };
    void Add(const std::string& what, std::function<bool()> run, int deadlineMs = 0)
    {
        m_Steps.push_back({what, std::move(run), deadlineMs});
    }
    std::deque<Step> m_Steps;
};

}  // namespace vex2::ui::test
