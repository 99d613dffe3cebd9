/*
 * Tests JoinJob and WalkJob, which run a join or a folder walk while the test's thread keeps its
 * event loop, and report back through Qt signals. The listen helper wires a join job's three
 * signals into a Heard record. The tests then spin the event loop with the QTRY_ macros until the
 * finished count moves. Each test builds its inputs in a SandBoxDir. requestFor sets only the
 * paths, formation and output, leaving every other JoinRequest field at its default.
 */
#include "engine/joinjob.h"
#include "imagelist/folderwalk.h"
#include "imagelist/walkjob.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace qw;
using namespace qw::test;

namespace {

// Everything a join job said, with the thread it said it on.
struct Heard {
    QStringList events; // "progress", "failed", "finished", in arrival order
    QList<JoinFailure> failures;
    JoinOutcome outcome;
    // Set once any progress or failure handler runs on a thread other than the job's own, and
    // never cleared; the finished handler is not checked.
    bool wrongThread = false;
    // Counts finished signals across every start of the job, so a second join on the same job
    // waits for 2.
    int finished = 0;
};

void listen(JoinJob& job, Heard& heard) {
    // With the job as context, a signal emitted from another thread is queued to the job's thread.
    // The lambdas capture by reference, so heard must outlive the job.
    QObject::connect(&job, &JoinJob::progress, &job, [&](int) {
        heard.events << QStringLiteral("progress");
        heard.wrongThread |= QThread::currentThread() != job.thread();
    });
    QObject::connect(&job, &JoinJob::failed, &job, [&](const JoinFailure& failure) {
        heard.events << QStringLiteral("failed");
        heard.failures << failure;
        heard.wrongThread |= QThread::currentThread() != job.thread();
    });
    QObject::connect(&job, &JoinJob::finished, &job, [&](const JoinOutcome& outcome) {
        heard.events << QStringLiteral("finished");
        heard.outcome = outcome;
        ++heard.finished;
    });
}

JoinRequest requestFor(const QStringList& paths, Formation formation, const QString& output) {
    JoinRequest request;
    request.paths = paths;
    request.formation = formation;
    request.outputPath = output;
    return request;
}

// Pictures enough that a join of them is still running when the test looks.
QStringList manyPictures(const SandBoxDir& box, int count) {
    const QString one =
        savePicture(box.path(), QStringLiteral("big.bmp"), patterned(1500, 1000, 3), "bmp");
    // The same path repeated count times; with 40 copies down, the canvas is 1500 x 40000, which
    // keeps the join busy long enough.
    return QStringList(count, one);
}

} // namespace

class TestJobs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The signals come through the owner's event loop, in the engine's order, finished last and
    // once; a second start while one runs is refused.
    void aJoinReportsInOrderOnTheOwnersThread() {
        SandBoxDir box;
        const QString a =
            savePicture(box.path(), QStringLiteral("a.bmp"), solid(4, 3, Qt::red), "bmp");
        JoinJob job;
        Heard heard;
        listen(job, heard);
        // The middle path names a file never created, so exactly one Load failure is expected. The
        // two copies of the 4 x 3 picture side by side give the 8 x 3 output checked below.
        JoinRequest request =
            requestFor({a, box.pathOf(QStringLiteral("gone.jpg")), a}, Formation::Horizontal,
                       box.pathOf(QStringLiteral("joined.jpg")));
        QVERIFY(job.start(request));
        QVERIFY(job.isRunning());
        // While the first join runs, a second start returns false and does not disturb it.
        QVERIFY(!job.start(request));
        QTRY_COMPARE(heard.finished, 1);
        QVERIFY(!job.isRunning());
        QVERIFY(!heard.wrongThread);
        QCOMPARE(heard.events.last(), QStringLiteral("finished"));
        QCOMPARE(heard.events.count(QStringLiteral("failed")), 1);
        QCOMPARE(heard.failures[0].kind, JoinFailureKind::Load);
        QVERIFY(heard.failures[0].description.contains(QStringLiteral("gone.jpg")));
        QCOMPARE(heard.outcome.written, QStringList{box.pathOf(QStringLiteral("joined.jpg"))});
        QCOMPARE(readJoined(heard.outcome.written[0]).size(), QSize(8, 3));

        // The same job runs the next join.
        request.paths = {a};
        // heard still holds the first run's events, so this second run is awaited as finished ==
        // 2.
        QVERIFY(job.start(request));
        QTRY_COMPARE(heard.finished, 2);
        QCOMPARE(readJoined(heard.outcome.written[0]).size(), QSize(4, 3));
    }

    // Cancelled, or destroyed while running (the window closed): the old output survives and no
    // temporary file is left.
    void aCancelledJoinLeavesTheOldOutput_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancelled") << false;
        QTest::newRow("destroyed while running") << true;
    }
    void aCancelledJoinLeavesTheOldOutput() {
        QFETCH(bool, destroy);
        SandBoxDir box;
        box.fill({QStringLiteral("out/")});
        const QString out = box.pathOf(QStringLiteral("out"));
        saveBytes(out, QStringLiteral("joined.jpg"), "the previous join");
        Heard heard;
        auto job = std::make_unique<JoinJob>();
        listen(*job, heard);
        QSignalSpy progress(job.get(), &JoinJob::progress);
        QVERIFY(job->start(requestFor(manyPictures(box, 40), Formation::Vertical,
                                      out + QStringLiteral("/joined.jpg"))));
        // Cancelling or destroying only after the first progress means the join has already begun
        // its work; waits at most 10 s.
        QVERIFY(progress.wait(10000));
        if (destroy) {
            // In this row no signal is awaited after the reset; only the folder is inspected.
            job.reset();
        } else {
            job->cancel();
            QTRY_COMPARE_WITH_TIMEOUT(heard.finished, 1, 10000);
            QVERIFY(heard.outcome.cancelled);
            QVERIFY(heard.outcome.written.isEmpty());
            QVERIFY(heard.failures.isEmpty());
        }
        // Only the old file may remain; any temporary file left beside it would show in this list.
        QCOMPARE(allNames(out), QStringList{"joined.jpg"});
        QFile old(out + QStringLiteral("/joined.jpg"));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the previous join"));
    }

    // The batches, put together, are the walk's entries in order; the unreadable come at the end.
    void aWalkHandsOverItsEntriesInBatches() {
        SandBoxDir box;
        QStringList tree;
        for (int i = 0; i < 60; ++i)
            tree << QStringLiteral("f%1/a.jpg").arg(i, 3, 10, QLatin1Char('0'));
        box.fill(tree + QStringList{"file.txt"});
        // The sandbox root itself, a path that does not exist, and a path under a regular file;
        // the last two are expected back as unreadable.
        const QStringList dropped{box.path(), box.pathOf("gone.jpg"), box.pathOf("file.txt/x")};
        WalkJob job;
        QStringList entries;
        QStringList unreadable;
        bool ended = false;
        connect(&job, &WalkJob::batch, &job, [&](const QStringList& batch) { entries += batch; });
        connect(&job, &WalkJob::finished, &job, [&](const QStringList& paths) {
            unreadable = paths;
            ended = true;
        });
        QVERIFY(job.startDrop(dropped));
        QTRY_VERIFY(ended);
        // The concatenated batches must equal what expandDroppedPaths gives for the same drop, in
        // the same order.
        QCOMPARE(entries, expandDroppedPaths(dropped).entries);
        QCOMPARE(unreadable, (QStringList{box.pathOf("gone.jpg"), box.pathOf("file.txt/x")}));
    }
};

// QTEST_MAIN creates the application object whose event loop the QTRY_ macros spin while the jobs
// report.
QTEST_MAIN(TestJobs)
#include "tst_jobs.moc"
