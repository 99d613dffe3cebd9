/*
 * Reads each entry's date on a worker thread, then sorts on that thread, and hands both lists back
 * through `finished` on the job's own thread when the worker reports done. `m_entries` and
 * `m_sorted` are shared with the worker: start() sets them before the task runs, and the done
 * handler takes them afterwards.
 */
#include "imagelist/datesortjob.h"

#include "imagelist/datetaken.h"
#include "imagelist/listorder.h"
#include "platform/worker.h"

#include <QHash>

namespace qw {

DateSortJob::DateSortJob(QObject* parent)
    : QObject(parent)
    , m_worker(new Worker(this)) {
    connect(m_worker, &Worker::done, this, [this] {
        // std::exchange empties both members as it hands them out, so the next sort starts with
        // nothing left over.
        const QStringList entries = std::exchange(m_entries, {});
        Q_EMIT finished(entries, std::exchange(m_sorted, {}));
    });
}

DateSortJob::~DateSortJob() {
    delete m_worker;
}

bool DateSortJob::start(const QStringList& entries) {
    if (m_worker->isBusy())
        return false;
    m_entries = entries;
    m_sorted.clear();
    return m_worker->start([this, entries] {
        // Each file is read once, however often the list names it; the sort itself then
        // looks dates up.
        QHash<QString, std::optional<QDateTime>> dates;
        dates.reserve(entries.size());
        for (const QString& entry : entries) {
            // Returning here leaves `m_sorted` as start() cleared it, so a cancelled sort still
            // ends in `finished`, with an empty sorted list.
            if (m_worker->stopRequested())
                return;
            if (!dates.contains(entry))
                dates.insert(entry, dateTaken(entry));
        }
        m_sorted = sortedByDate(entries, [&](const QString& path) { return dates.value(path); });
    });
}

void DateSortJob::cancel() {
    m_worker->requestStop();
}

bool DateSortJob::isRunning() const {
    return m_worker->isBusy();
}

} // namespace qw
