#pragma once

#include "app/settingstable.h"

namespace qw {

class MainWindow;

// Keeps the window's choices in the settings store: each value is written the moment its control
// changes (by the control's own change signal, so assignments by the program count too), and all
// are restored once at start-up.
class ControlSettings {
public:
    explicit ControlSettings(MainWindow& window);

    // Assigns the stored values through the controls' setters, in the order Option1, Option2,
    // Option6, Option7, Slider2, Text1; every control that changes writes itself back.
    void restore();

private:
    void connectWriters();
    void writeFormation();
    void writeSizeMode();

    MainWindow& m_window;
    TypedSettings m_store;
};

} // namespace qw
