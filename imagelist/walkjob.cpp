/*
 * Runs one folder walk on a Worker. The walk's found paths collect in a local list, which goes out
 * through `batch` whenever the stop check sees kBatchIntervalMs pass, and once more when the walk
 * ends. `finished` follows on the Worker's done signal and carries the unreadable paths the walk
 * returned. startScan and startDrop differ only in which walk function run hands the found and
 * stop callbacks to.
 */
#include "imagelist/walkjob.h"

#include "imagelist/folderwalk.h"
#include "platform/worker.h"

#include <QElapsedTimer>

namespace qw {

WalkJob::WalkJob(QObject* parent)
    : QObject(parent)
    , m_worker(new Worker(this)) {
    connect(m_worker, &Worker::done, this, [this] { Q_EMIT finished(m_unreadable); });
}

WalkJob::~WalkJob() {
    delete m_worker;
}

template <typename Walk> bool WalkJob::run(Walk walk) {
    return m_worker->start([this, walk] {
        QStringList pending;
        QElapsedTimer sinceBatch;
        sinceBatch.start();
        // Emits only when something is pending, but restarts the timer either way, so an empty
        // interval does not make the very next check flush again.
        const auto flush = [&] {
            if (!pending.isEmpty())
                Q_EMIT batch(pending);
            pending.clear();
            sinceBatch.restart();
        };
        const EntryFn found = [&](const QString& path) {
            pending.append(path);
        };
        // Asked every folder and every few hundred names: the moment to hand over a batch.
        const StopFn stop = [&] {
            if (sinceBatch.elapsed() >= kBatchIntervalMs)
                flush();
            return m_worker->stopRequested().load();
        };
        m_unreadable = walk(found, stop);
        flush();
    });
}

bool WalkJob::startScan(const QString& folder, const QString& extension) {
    return run([folder, extension](const EntryFn& found, const StopFn& stop) {
        return scanFolderForExtension(folder, extension, found, stop);
    });
}

bool WalkJob::startDrop(const QStringList& paths) {
    return run([paths](const EntryFn& found, const StopFn& stop) {
        return expandDroppedPaths(paths, found, stop);
    });
}

void WalkJob::cancel() {
    m_worker->requestStop();
}

bool WalkJob::waitFor(QDeadlineTimer deadline) {
    return m_worker->waitFor(deadline);
}

bool WalkJob::isRunning() const {
    return m_worker->isBusy();
}

} // namespace qw
