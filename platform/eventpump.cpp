/*
 * Runs pending events, then throws Interrupted if quit was requested before or during them.
 */
#include "platform/eventpump.h"

#include <QCoreApplication>

namespace qw {

void QtEventPump::yield() {
    if (!m_quit)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (m_quit)
        throw Interrupted{};
}

} // namespace qw
