#pragma once

#include "engine/joinjob.h"

#include <QObject>
#include <QQueue>

namespace qw {

class MainWindow;

// "Start Joining": checks the list, takes a snapshot of the list and the options into a request,
// runs it as a job and turns the job's signals into the progress bar, the busy state, one
// "Application Error" report per failure and "Done.". Boxes come one at a time, in the order the
// engine met the failures, "Done." after the last; the window stays usable meanwhile but for
// "Start Joining".
class JoinController : public QObject {
    Q_OBJECT
public:
    explicit JoinController(MainWindow& window);
    ~JoinController() override;

    void start();
    // Abandons a running join (the window is closing); its files are removed.
    void cancel();
    // From the click to the last box dismissed.
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    // Back to idle: the button enabled again.
    void ended();

private:
    struct Box {
        QString title;
        QString text;
        bool warning = false;
    };
    void report(const JoinFailure& failure);
    void jobFinished(const JoinOutcome& outcome);
    // Shows the next box once the one up is dismissed; after the last one and the job's end,
    // leaves the busy state.
    void next();
    void leaveBusyState();

    MainWindow& m_window;
    JoinJob m_job;
    QQueue<Box> m_boxes;
    bool m_boxUp = false;
    bool m_jobEnded = false;
    bool m_busy = false;
};

} // namespace qw
