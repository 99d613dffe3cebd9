#include "app/settings.h"

#include "app/mainwindow.h"

namespace qw {

ControlSettings::ControlSettings(MainWindow& window)
    : m_window(window) {
}

void ControlSettings::restore() {
}

} // namespace qw
