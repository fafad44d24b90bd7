#include "pipes/screens/velocity_calc_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "files/document_record.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/pipes_messages.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// A one-segment pipe (material 1, 100 m, 100 mm, 1500 m/s) and the factory
// materials database, driven by a small key script:
//   "1".."6", "Up", "Down", "Enter", "Esc"   key messages
//   "=TEXT"                                   the keypad text becomes TEXT (typed)
//   "!"                                       a message is in front: note it, close it with Enter
//   "@"                                       note the screen in front (for checks between keys)
struct VelocityRig {
    AppRig rig{"velocity"};
    std::unique_ptr<CPipeMaterialsDB> db;
    std::unique_ptr<DocumentRecord> document = std::make_unique<DocumentRecord>();
    KeyFeeder feeder;
    std::vector<QString> shown;               // message texts, in order
    std::vector<CVelocityCalcPage*> seen;     // "@" snapshots: the page in front, or null
    std::function<void(CVelocityCalcPage&)> onSnapshot;
    bool leftOpen = false;

    VelocityRig()
    {
        for (const auto& f : std::filesystem::directory_iterator(VEX2_SOURCE_DIR "/resources/factory"))
            std::filesystem::copy_file(f.path(), rig.folder / f.path().filename());
        db = std::make_unique<CPipeMaterialsDB>(platform::FlashFolder(rig.folder));
        EXPECT_TRUE(db->InitialiseAtStartUp());
        PipeSegment& s = document->Pipe[0];
        s.nMaterialIndex = 1;
        s.flLength = 100;
        s.flDiameter = 100;
        s.flVelocity = 1500;
        s.bInUse = 1;
        document->m_nSensorType = 1;
    }

    static CVelocityCalcPage* Page() { return dynamic_cast<CVelocityCalcPage*>(UiContext::Instance().ActiveDialog()); }

    void Script(const std::vector<std::string>& tokens)
    {
        const std::map<std::string, std::uint32_t> keys = {
            {"1", WM_KEY_1}, {"2", WM_KEY_2}, {"3", WM_KEY_3}, {"4", WM_KEY_4}, {"5", WM_KEY_5},
            {"6", WM_KEY_6}, {"Up", WM_KEY_UP}, {"Down", WM_KEY_DOWN}, {"Enter", WM_KEY_ENTER}, {"Esc", WM_KEY_ESC}};
        for (const std::string& t : tokens) {
            if (t == "!") {
                feeder.Do([this] {
                    auto* e = dynamic_cast<CErrorDialog*>(UiContext::Instance().ActiveDialog());
                    shown.push_back(e ? e->Message() : QStringLiteral("<no message in front>"));
                });
                feeder.Key(WM_KEY_ENTER);
            } else if (t == "@") {
                feeder.Do([this] {
                    seen.push_back(Page());
                    if (seen.back() && onSnapshot)
                        onSnapshot(*seen.back());
                });
            } else if (t.starts_with("=")) {
                feeder.Do([text = t.substr(1)] {
                    UiContext::Instance().Keypad().m_strKeypadText = text;
                    UiContext::Instance().PostToActive(WM_TEXT_INPUT);
                });
            } else {
                ASSERT_TRUE(keys.count(t)) << t;
                feeder.Key(keys.at(t));
            }
        }
        // A script that should have closed the screen but did not: close it, and say so.
        feeder.Do([this] {
            for (CVexDialog* d = UiContext::Instance().ActiveDialog(); d; d = UiContext::Instance().ActiveDialog()) {
                leftOpen = true;
                d->EndDialog(IDCANCEL);
                if (d == UiContext::Instance().ActiveDialog())
                    break;
            }
        });
    }

    bool Run(float timeDelay, bool imperial = false, bool milliseconds = false, CPipeMaterialsDB* database = nullptr,
             bool withDatabase = true)
    {
        feeder.Start();
        return RunVelocityCalculation(withDatabase ? (database ? database : db.get()) : nullptr, *document, timeDelay,
                                      imperial, milliseconds, 6, nullptr);
    }
};

TEST(VelocityCalcScreen, KeyDrivenCalculationsReachTheSegment)
{
    struct Case {
        const char* why;
        float timeDelay;
        std::vector<std::string> keys;
        std::vector<std::uint32_t> messages;
        float velocity;  // m/s in the segment
        float length = 100.0f;
    };
    const Case cases[] = {
        {"leak 20 m from A between the sensors: |100 - 40| / 0.05",
         0.05f, {"Enter", "2", "3", "=20", "Enter", "Enter"}, {}, 1200.0f},
        {"leak outside the sensors, negative delay: one Enter in NO_EDIT computes and accepts",
         -0.1f, {"Enter", "2", "2", "Esc", "@", "Enter"}, {}, 1000.0f},
        {"leak 45 m from A, near the middle: warned, then |100 - 90| / 0.05",
         0.05f, {"Enter", "2", "3", "=45", "Enter", "!", "Enter"}, {pipe_msg::E_LEAK_TOO_CLOSE_TO_CENTRE}, 200.0f},
        {"a length under 0.1 m is refused and edited again",
         0.05f, {"1", "=0.05", "Enter", "!", "=100", "Enter", "2", "2", "Esc", "Enter"}, {pipe_msg::E_INVALID_LENGTH_METRIC},
         2000.0f},
        {"after the result, a changed length recomputes it; an abandoned entry keeps the accepted length",
         0.1f, {"Enter", "2", "2", "Enter", "Esc", "1", "=200", "Enter", "1", "=", "Esc", "Enter"}, {}, 2000.0f, 200.0f},
        {"choosing 'no' after 'yes' with a distance gives back L / t",
         0.1f, {"Enter", "2", "3", "=20", "Enter", "2", "Esc", "Enter"}, {}, 1000.0f},
    };
    for (const Case& c : cases) {
        VelocityRig r;
        bool panel3BeforeLastEnter = true;
        r.onSnapshot = [&](CVelocityCalcPage& p) { panel3BeforeLastEnter = p.Panel3Shown(); };
        r.Script(c.keys);
        const bool changed = r.Run(c.timeDelay);
        EXPECT_FALSE(r.leftOpen) << c.why;
        EXPECT_TRUE(changed) << c.why;
        std::vector<QString> expected;
        for (auto id : c.messages)
            expected.push_back(MessageText(id));
        EXPECT_EQ(r.shown, expected) << c.why;
        const PipeSegment& s = r.document->Pipe[0];
        EXPECT_FLOAT_EQ(s.flVelocity, c.velocity) << c.why;
        EXPECT_EQ(s.nMaterialIndex, 1) << c.why;
        EXPECT_FLOAT_EQ(s.flLength, c.length) << c.why;
        EXPECT_FLOAT_EQ(s.flDiameter, 100.0f) << c.why;
        EXPECT_EQ(r.document->Pipe[1].bInUse, 0) << c.why;
        if (!r.seen.empty())
            EXPECT_FALSE(panel3BeforeLastEnter) << c.why << ": the velocity is computed by the accepting Enter";
    }
}

}  // namespace
}  // namespace vex2::ui::test
