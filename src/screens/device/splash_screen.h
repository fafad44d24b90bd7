// The splash over the main menu while the start-up steps run. It is not
// modal and takes no keys: a key pressed meanwhile reaches the main menu (and
// a screen it opens shows above the splash, as do the start-up's own boxes);
// the splash goes as soon as the start-up has finished. It never adds to the
// time to a key answered.
// Screens' thread only.
#pragma once

#include <QWidget>

#include "device/string_table.h"

namespace vex2::ui {

class CSplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int WIDTH = 400;
    static constexpr int HEIGHT = 220;

    // Centred on `parent` and shown at once, with texts of `strings`.
    CSplashScreen(const StringTable& strings, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const StringTable& m_Strings;
};

}  // namespace vex2::ui
