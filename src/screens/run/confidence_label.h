// The confidence of a result as the correlation screens draw it: a word on the
// result frame's edge, coloured by its level, hidden while there is none.
#pragma once

#include <QLabel>
#include <QPalette>
#include <algorithm>

#include "app/shown_confidence.h"
#include "ui/ui_context.h"

namespace vex2::ui {

inline void ShowConfidence(const StringTable& strings, QLabel* label, ConfidenceLevel level)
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
    // The place given at construction is the widest the word may take; the
    // label covers the frame's edge only as far as its word needs.
    QRect area = label->property("confidenceArea").toRect();
    if (!area.isValid()) {
        area = label->geometry();
        label->setProperty("confidenceArea", area);
    }
    const QString text = Str(strings, id);
    const int width = std::min(area.width(), label->fontMetrics().horizontalAdvance(text) + 16);
    label->setGeometry(area.center().x() - width / 2, area.y(), width, area.height());
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(colour));
    label->setPalette(palette);
    label->show();
}

}  // namespace vex2::ui
