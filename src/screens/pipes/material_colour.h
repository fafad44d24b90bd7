// The colour each material is drawn in, on the pipe bar and in the pipe
// settings' segment list alike.
#pragma once

#include <QColor>

namespace vex2::ui {

QColor MaterialColour(int materialIndex);

}  // namespace vex2::ui
