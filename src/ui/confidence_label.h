// The confidence of a result as the correlation screens draw it: a word on the
// result frame's edge, coloured by its level, hidden while there is none.
#pragma once

#include <QLabel>

#include "app/shown_confidence.h"
#include "ui/ui_context.h"

namespace vex2::ui {

inline void ShowConfidence(QLabel* label, ConfidenceLevel level)
{
    const std::uint32_t id = ConfidenceTextId(level);
    if (label == nullptr)
        return;
    if (id == 0) {
        label->hide();
        return;
    }
    const char* colour = level == ConfidenceLevel::Trusted ? "#1b7a2e"
                         : level == ConfidenceLevel::Unsure ? "#9a5b00"
                                                             : "#c01818";
    label->setText(Str(id));
    label->setStyleSheet(QString("color: %1;").arg(colour));
    label->show();
}

}  // namespace vex2::ui
