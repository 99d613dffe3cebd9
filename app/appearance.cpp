#include "app/appearance.h"

#include "app/mainwindow.h"

namespace qw {

Appearance::Appearance(MainWindow& window)
    : QObject(&window)
    , m_window(window) {
}

void Appearance::applySkin() {
}

void Appearance::loadHandCursor() {
}

} // namespace qw
