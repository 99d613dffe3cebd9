#pragma once

#include "engine/joinjob.h"
#include "platform/messages.h"

#include <QObject>
#include <QQueue>

namespace qw {

class MainWindow;

// "Start Joining": checks the list, takes a snapshot of the list and the options into a request,
// runs it as a job and turns the job's signals into the progress bar, the busy state, the
// "Application Error" reports and "Done." with where the result went. The first few failures
// get a report each, in the order the engine met them; the rest are gathered into one list
// shown when the join ends, so a folder of broken files does not ask for a click per file.
// Boxes come one at a time, "Done." after the last; the window stays usable meanwhile but for
// "Start Joining".
class JoinController : public QObject {
    Q_OBJECT
public:
    explicit JoinController(MainWindow& window);
    ~JoinController() override;

    // Failures reported one box each; later ones of the same join go into the one list.
    static constexpr int kReportedOneByOne = 3;

    void start();
    // Abandons a running join (the window is closing); its files are removed.
    void cancel();
    // True once a cancelled join's thread has returned, false when the deadline came first.
    bool waitForJob(QDeadlineTimer deadline) { return m_job.waitFor(deadline); }
    // From the click to the last box dismissed.
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    // Back to idle: the button enabled again.
    void ended();

private:
    void report(const JoinFailure& failure);
    void jobFinished(const JoinOutcome& outcome);
    // Shows the next box once the one up is dismissed; after the last one and the job's end,
    // leaves the busy state.
    void next();
    void leaveBusyState();
    Message gatheredReport() const;

    MainWindow& m_window;
    JoinJob m_job;
    QQueue<Message> m_boxes;
    int m_reported = 0;
    QStringList m_gathered;
    bool m_boxUp = false;
    bool m_jobEnded = false;
    bool m_busy = false;
};

} // namespace qw
