#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>

namespace qw {

class Worker;

// One folder walk at a time, run off the caller's thread: "Add All Image File(s) In Folder" or
// the paths of a drop. Entries come in batches while the walk runs, each batch one insertion in
// the list, then `finished`; all on the thread that owns the job, in order.
class WalkJob : public QObject {
    Q_OBJECT
public:
    // A batch goes out once this much time has passed since the last, so the list fills while
    // the walk runs without a signal for every file.
    static constexpr int kBatchIntervalMs = 25;

    explicit WalkJob(QObject* parent = nullptr);
    ~WalkJob() override; // a running walk is stopped first

    // The files of folder matching "*." + extension, and of every folder below it.
    bool startScan(const QString& folder, const QString& extension);
    // Dropped files and folders: a folder gives every file of its tree, a file itself.
    bool startDrop(const QStringList& paths);
    // Ends the walk early; `finished` still comes.
    void cancel();
    bool isRunning() const;
    // True once a running walk has returned, false when the deadline came first.
    bool waitFor(QDeadlineTimer deadline);

Q_SIGNALS:
    void batch(const QStringList& entries);
    // The paths that could not be read and were skipped.
    void finished(const QStringList& unreadable);

private:
    template <typename Walk> bool run(Walk walk);

    Worker* m_worker;
    QStringList m_unreadable; // written by the worker, read once it is done
};

} // namespace qw
