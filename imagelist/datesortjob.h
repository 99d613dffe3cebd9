#pragma once

#include <QObject>
#include <QStringList>

namespace qw {

class Worker;

// "Sort by Date Taken" off the caller's thread: reading the first bytes of every file takes a
// noticeable time on a long list (about a third of a second for 20,000 entries), so the dates
// are read on a worker and the sorted list arrives as `finished`, on the thread that owns the
// job.
class DateSortJob : public QObject {
    Q_OBJECT
public:
    explicit DateSortJob(QObject* parent = nullptr);
    ~DateSortJob() override; // a running sort is stopped first

    // false (and nothing started) while a sort runs.
    bool start(const QStringList& entries);
    // Ends the sort early; `finished` still comes, with no sorted list.
    void cancel();
    bool isRunning() const;

Q_SIGNALS:
    // The entries as given and as sorted (oldest first, see sortedByDate()); `sorted` is empty
    // when the sort was cancelled.
    void finished(const QStringList& entries, const QStringList& sorted);

private:
    Worker* m_worker;
    QStringList m_entries;
    QStringList m_sorted; // written by the worker, read once it is done
};

} // namespace qw
