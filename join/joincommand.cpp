#include "join/joincommand.h"

#include "app/mainwindow.h"

namespace qw {

JoinCommand::JoinCommand(MainWindow& window)
    : m_window(window) {
}

void JoinCommand::run() {
}

} // namespace qw
