#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <atomic>
#include <functional>

class QThread;

namespace qw {

// Runs one piece of work at a time on a thread of its own, for the jobs that must not hold up
// the window: the window's thread starts it and hears `done` through its own event loop, and
// never waits. Only destroying a busy worker waits, after asking the work to stop, so that the
// work's destructors (which remove half-written files) have run before the program ends.
class Worker : public QObject {
    Q_OBJECT
public:
    explicit Worker(QObject* parent = nullptr);
    ~Worker() override;

    // Starts `work` on the worker's thread; false (and nothing started) while busy. `work`
    // should look at stopRequested() often.
    bool start(std::function<void()> work);
    void requestStop() { m_stop = true; }
    bool isBusy() const { return m_thread != nullptr; }
    // True once the work has returned, or at once when idle; false when the deadline came
    // first. For the end of the program, which must not wait on work that does not stop.
    bool waitFor(QDeadlineTimer deadline);
    // Read by the work; true once stopping was asked for since it started.
    const std::atomic<bool>& stopRequested() const { return m_stop; }

Q_SIGNALS:
    // On the thread that owns the worker, after the work has returned.
    void done();

private:
    QThread* m_thread = nullptr;
    std::atomic<bool> m_stop = false;
};

} // namespace qw
