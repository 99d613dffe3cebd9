#pragma once

#include "engine/joinengine.h"

#include <QDeadlineTimer>
#include <QObject>

namespace qw {

class Worker;

// One join at a time, run off the caller's thread. The signals come on the thread that owns the
// job, through its event loop, in the order the engine met them: progress and failures first,
// `finished` last. Connect them with a context object on that thread.
class JoinJob : public QObject {
    Q_OBJECT
public:
    explicit JoinJob(QObject* parent = nullptr);
    ~JoinJob() override; // a running join is cancelled and its files removed first

    // Starts joining a copy of the request; false while a join runs.
    bool start(const JoinRequest& request);
    // Abandons the running join; `finished` still comes, with nothing written.
    void cancel();
    bool isRunning() const;
    // True once a running join has returned, false when the deadline came first.
    bool waitFor(QDeadlineTimer deadline);

Q_SIGNALS:
    void progress(int percent);
    void placed(int index);
    void failed(const qw::JoinFailure& failure);
    void finished(const qw::JoinOutcome& outcome);

private:
    Worker* m_worker;
    JoinOutcome m_outcome; // written by the worker, read once it is done
};

} // namespace qw

Q_DECLARE_METATYPE(qw::JoinFailure)
Q_DECLARE_METATYPE(qw::JoinOutcome)
