#include "platform/worker.h"

#include <QThread>

namespace qw {

Worker::Worker(QObject* parent)
    : QObject(parent) {
}

Worker::~Worker() {
    if (!m_thread)
        return;
    m_stop = true;
    m_thread->wait();
    delete m_thread;
}

bool Worker::waitFor(QDeadlineTimer deadline) {
    return !m_thread || m_thread->wait(deadline);
}

bool Worker::start(std::function<void()> work) {
    if (m_thread)
        return false;
    m_stop = false;
    m_thread = QThread::create(std::move(work));
    // QThread::finished comes from the ending thread; queued to this object, it arrives after
    // every signal the work sent, in order.
    connect(
        m_thread, &QThread::finished, this,
        [this] {
            m_thread->deleteLater();
            m_thread = nullptr;
            Q_EMIT done();
        },
        Qt::QueuedConnection);
    m_thread->start();
    return true;
}

} // namespace qw
