// The string table and the screens' context of a screen test program: made
// once by its main (RunScreenTests) before any test runs, as vex2's main makes
// its own, and handed to every screen and application the tests build.
#pragma once

#include "device/string_table.h"
#include "ui/ui_context.h"

namespace vex2::ui::test {

struct ScreenTestContext {
    StringTable strings;
    UiContext ui{strings};
};

// The program's context; RunScreenTests makes it before the tests run.
inline ScreenTestContext& TestContext()
{
    static ScreenTestContext context;
    return context;
}
inline UiContext& TestUi() { return TestContext().ui; }
inline StringTable& TestStrings() { return TestContext().strings; }

}  // namespace vex2::ui::test
