// The filter screen opened by its entry function and driven by posted keys,
// for the screen's tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pipes/pipes_messages.h"
#include "screens/pipes/filter_settings_dlg.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {

// The screen opened by its entry function, driven by posted keys. Warnings
// are recorded unless a test asks for the real message dialog.
struct FilterRig {
    KeyFeeder feeder;
    RecordingPipesMessages messages;
    bool realMessages = false;
    FilterInfo filters{};
    std::array<std::uint32_t, SPECTRUM_COLUMNS> heights1{};
    std::array<std::uint32_t, SPECTRUM_COLUMNS> heights2{};
    std::int32_t combination = 6;  // Red-Blue
    std::optional<CoherenceOffer> offer;  // what key 3 shows
    std::optional<FilterChoiceOffer> choices;  // what the PC's numeric pad 3 steps
    bool accepted = false;
    bool leftOpen = false;

    static CFilterSettingsDlg* Front() { return dynamic_cast<CFilterSettingsDlg*>(TestUi().ActiveDialog()); }
    void Type(const std::string& text) { feeder.Type(text); }
    void Repeat(std::uint32_t key, int times)
    {
        for (int i = 0; i < times; ++i)
            feeder.Key(key);
    }
    void Check(std::function<void(CFilterSettingsDlg&)> check)
    {
        feeder.Do([check] {
            CFilterSettingsDlg* d = Front();
            ASSERT_NE(d, nullptr) << "the filter screen is not in front";
            check(*d);
        });
    }
    // Runs the script; a screen the script left open is closed (and reported).
    void Run()
    {
        feeder.Do([this] {
            if (CFilterSettingsDlg* d = Front()) {
                leftOpen = true;
                d->EndDialog(IDCANCEL);
            }
        });
        feeder.Start();
        accepted = RunFilterSettings(TestUi(), filters, combination, heights1, heights2, nullptr,
                                     realMessages ? nullptr : &messages, offer ? &*offer : nullptr,
                                     choices ? &*choices : nullptr);
        TestUi().Keypad() = KeypadText{};
    }
};

}  // namespace vex2::ui::test
