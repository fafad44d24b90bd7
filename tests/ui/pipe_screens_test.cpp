#include "pipes/screens/correlation_setup_dlg.h"

#include <gtest/gtest.h>

#include "app/run_control.h"
#include "ui/korvin_app_screens.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

struct SetupRig {
    AppRig rig{"setup"};
    CQtAppScreens screens;
    KeyFeeder feeder;

    SetupRig() { rig.app->AttachScreens(screens); }
    DocumentRecord& Document() { return rig.app->Session()->Document(); }

};

TEST(CorrelationSetupScreen, RangeAndSensorTypeChosenByKeys)
{
    struct Case {
        std::vector<std::uint32_t> keys;
        std::int32_t depth;
        std::int32_t sensorType;
        const char* why;
    };
    const Case cases[] = {
        {{WM_KEY_6, WM_KEY_8}, 2, SENSOR_TYPE_HYDROPHONE, "long range, hydrophones"},
        {{WM_KEY_5, WM_KEY_8, WM_KEY_7}, 1, SENSOR_TYPE_ACCELEROMETER, "the last sensor key counts"},
        {{WM_KEY_ESC, WM_KEY_3, WM_KEY_4}, 0, SENSOR_TYPE_ACCELEROMETER, "Esc and 3 do nothing; type 0 means accelerometer"},
    };
    for (const Case& c : cases) {
        SetupRig r;
        std::int32_t depth = 1, type = 0;
        for (auto k : c.keys)
            r.feeder.Key(k);
        r.feeder.Key(WM_KEY_ENTER);
        r.feeder.Start();
        ASSERT_TRUE(r.screens.OpenCorrelationSetup(depth, type)) << c.why;
        EXPECT_EQ(depth, c.depth) << c.why;
        EXPECT_EQ(type, c.sensorType) << c.why;
    }
}

TEST(CorrelationSetupScreen, SensorTypeIsWrittenAtOnceAndRangeIsLockedByAPipe)
{
    SetupRig r;
    r.Document().Pipe[0].bInUse = 1;
    r.Document().Pipe[0].flLength = 100;
    r.Document().Pipe[0].flVelocity = 1000;
    bool rangeEnabled = true;
    std::int32_t typeBeforeEnter = 0;
    r.feeder.Key(WM_KEY_8);
    r.feeder.Do([&] {
        auto* d = dynamic_cast<CCorrelationSetupDlg*>(UiContext::Instance().ActiveDialog());
        ASSERT_NE(d, nullptr);
        rangeEnabled = d->GetDlgItem(IDC_SETUP_RANGE_LONG)->isEnabled();
        typeBeforeEnter = r.Document().m_nSensorType;
    });
    r.feeder.Key(WM_KEY_ENTER);
    r.feeder.Start();
    std::int32_t depth = 0, type = 0;
    ASSERT_TRUE(r.screens.OpenCorrelationSetup(depth, type));
    EXPECT_FALSE(rangeEnabled) << "the range follows the pipe";
    EXPECT_EQ(typeBeforeEnter, SENSOR_TYPE_HYDROPHONE) << "key 8 writes the document at once";
}

}  // namespace
}  // namespace vex2::ui::test
