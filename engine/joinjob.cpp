/*
 * Runs one join on a Worker thread and relays the engine's observer callbacks as the job's
 * signals. The worker stores the result in m_outcome, and `finished` carries it once the worker
 * reports done. Cancelling sets the worker's stop flag, which the engine polls.
 */
#include "engine/joinjob.h"

#include "platform/worker.h"

namespace qw {

JoinJob::JoinJob(QObject* parent)
    : QObject(parent)
    , m_worker(new Worker(this)) {
    qRegisterMetaType<JoinFailure>();
    qRegisterMetaType<JoinOutcome>();
    connect(m_worker, &Worker::done, this, [this] { Q_EMIT finished(m_outcome); });
}

JoinJob::~JoinJob() {
    // The worker goes first, while the members its work uses are still there.
    delete m_worker;
}

bool JoinJob::start(const JoinRequest& request) {
    // The request is captured by value, so the running join keeps its own copy.
    return m_worker->start([this, request] {
        JoinObserver observer;
        observer.progress = [this](int percent) {
            Q_EMIT progress(percent);
        };
        observer.placed = [this](int index) {
            Q_EMIT placed(index);
        };
        observer.failed = [this](const JoinFailure& failure) {
            Q_EMIT failed(failure);
        };
        // The engine reads this flag while it runs.
        observer.cancelled = &m_worker->stopRequested();
        m_outcome = joinPictures(request, observer);
    });
}

void JoinJob::cancel() {
    m_worker->requestStop();
}

bool JoinJob::waitFor(QDeadlineTimer deadline) {
    return m_worker->waitFor(deadline);
}

bool JoinJob::isRunning() const {
    return m_worker->isBusy();
}

} // namespace qw
