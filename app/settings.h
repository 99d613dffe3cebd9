#pragma once

namespace qw {

class MainWindow;

// Keeps the window's choices in the settings store: each value is written the moment its control
// changes, and all are restored once at start-up.
class ControlSettings {
public:
    explicit ControlSettings(MainWindow& window);

    void restore();

private:
    MainWindow& m_window;
};

} // namespace qw
