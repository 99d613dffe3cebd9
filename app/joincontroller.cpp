/*
 * Drives one join from the button press to the last message box. start takes a snapshot of the
 * list and options into a JoinRequest and hands it to the job. The job's progress, failed and
 * finished signals feed the progress bar, report and jobFinished. Reports and notes wait in
 * m_boxes, which next shows one at a time through the platform's messages. The busy state ends
 * only once that queue is empty and the job has ended. m_reported counts the failures given a box
 * of their own in the current join, and later ones collect in m_gathered.
 */
#include "app/joincontroller.h"

#include "app/mainwindow.h"
#include "imagelist/imagelistmodel.h"
#include "platform/errorreport.h"
#include "platform/paths.h"
#include "platform/platform.h"

#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace qw {

namespace {

const QString kOutputName = QStringLiteral("joined.jpg");
const QString kCommandLocation = QStringLiteral("Form1.PushButton2_Click");
const QString kJoinLocation = QStringLiteral("modJoinImages.JoinImages");

struct ReportPlace {
    const QString& location;
    int line;
};

// Where the error report says each failure happened: the handler and its statement number.
ReportPlace placeOf(JoinFailureKind kind) {
    switch (kind) {
    case JoinFailureKind::NoOutput:
        return {kCommandLocation, 106};
    case JoinFailureKind::ReducedLoad:
        return {kJoinLocation, 152};
    case JoinFailureKind::Load:
        return {kJoinLocation, 168};
    case JoinFailureKind::HeightOverflow:
        return {kJoinLocation, 176};
    case JoinFailureKind::PieceWrite:
        return {kJoinLocation, 188};
    case JoinFailureKind::WidthOverflow:
        return {kJoinLocation, 198};
    case JoinFailureKind::OutputWrite:
    case JoinFailureKind::UnsafeOutput: // found before the write, reported where it would fail
        return {kJoinLocation, 210};
    case JoinFailureKind::LastPieceWrite:
        return {kJoinLocation, 212};
    }
    return {kJoinLocation, 130};
}

} // namespace

JoinController::JoinController(MainWindow& window)
    : m_window(window) {
    connect(&m_job, &JoinJob::progress, this,
            [this](int percent) { m_window.controls().progressBar1->setValue(percent); });
    connect(&m_job, &JoinJob::failed, this, &JoinController::report);
    connect(&m_job, &JoinJob::finished, this, &JoinController::jobFinished);
}

JoinController::~JoinController() = default;

void JoinController::start() {
    Platform& platform = m_window.platform();
    const MainControls& c = m_window.controls();
    // Each step runs under the trap with its own statement number for the error report.
    ErrorTrap trap(platform.messages, kCommandLocation);

    bool empty = true;
    trap.run(100, [&] { empty = m_window.imageList().count() == 0; });
    // An empty list shows one notice and returns before the busy state is entered, so there is
    // nothing to restore.
    if (empty) {
        trap.run(128, [&] {
            platform.messages.show(appTitle(), tr("No files added."), MessageIcon::None);
        });
        return;
    }
    // Per-join state is reset here, so the boxed-failure count and the gathered list start over
    // for every join.
    m_busy = true;
    m_jobEnded = false;
    m_reported = 0;
    m_gathered.clear();
    trap.run(102, [&] { c.pushButton2->setEnabled(false); });
    trap.run(104, [&] { m_window.setMousePointer(PointerBusy); });

    // The join works on what the user saw when pressing the button, whatever is edited meanwhile.
    JoinRequest request;
    request.paths = m_window.imageList().entries();
    request.reduced = c.option7->isChecked();
    request.percent = c.slider2->value();
    trap.run(106, [&] {
        // No folder at all leaves the output empty, which the job reports as it starts.
        const QString folder = c.text1->text();
        if (!folder.trimmed().isEmpty())
            request.outputPath = joinPath(folder, kOutputName);
    });

    // started stays false when neither option is checked or when m_job.start returns false.
    bool started = false;
    const auto join = [&](Formation formation) {
        request.formation = formation;
        started = m_job.start(request);
    };
    bool vertical = false;
    bool horizontal = false;
    trap.run(108, [&] { vertical = c.option2->isChecked(); });
    if (vertical) {
        trap.run(110, [&] { join(Formation::Vertical); });
    } else {
        trap.run(112, [&] { horizontal = c.option1->isChecked(); });
        if (horizontal)
            trap.run(114, [&] { join(Formation::Horizontal); });
    }
    // With no job running, next still shows any queued boxes and then leaves the busy state;
    // m_jobEnded must be set first or the busy state would never end.
    if (!started) {
        // Neither formation chosen: nothing to wait for.
        m_jobEnded = true;
        next();
    }
}

void JoinController::cancel() {
    m_job.cancel();
}

void JoinController::report(const JoinFailure& failure) {
    // Once kReportedOneByOne failures (three) have had a box each, every further one only adds its
    // description to m_gathered, which jobFinished shows.
    if (m_reported == kReportedOneByOne) {
        m_gathered.append(failure.description);
        return;
    }
    ++m_reported;
    const ReportPlace place = placeOf(failure.kind);
    m_boxes.enqueue(
        {errorTitle(),
         errorReportText(failure.description, QString::fromLatin1(kLocationPrefix) + place.location,
                         place.line),
         MessageIcon::Warning,
         {},
         {}});
    // Shows the box at once unless one is already up, in which case it waits its turn.
    next();
}

Message JoinController::gatheredReport() const {
    // With 14 gathered failures the box lists the first 10 and then "... and 4 more."; all 14,
    // joined by newlines, go in the message's last field.
    constexpr qsizetype kListed = 10;
    const qsizetype count = m_gathered.size();
    QString text = tr("More errors in this join (%1):").arg(count) + QLatin1Char('\n');
    for (qsizetype i = 0; i < count && i < kListed; ++i)
        text += QLatin1Char('\n') + m_gathered.at(i);
    if (count > kListed)
        text += QLatin1Char('\n') + tr("... and %n more.", "", int(count - kListed));
    return {errorTitle(), text, MessageIcon::Warning, {}, m_gathered.join(QLatin1Char('\n'))};
}

// Queued in this order: the gathered failures, the note about earlier pieces, then "Done." with
// the saved paths, so "Done." comes after every report.
void JoinController::jobFinished(const JoinOutcome& outcome) {
    if (!m_gathered.isEmpty())
        m_boxes.enqueue(gatheredReport());
    if (const QString note = earlierPiecesNote(outcome); !note.isEmpty())
        m_boxes.enqueue({appTitle(), note, MessageIcon::None, {}, {}});
    if (!outcome.written.isEmpty()) {
        // Where the result went, so that a first join into a folder the user never chose is
        // found.
        QStringList written;
        for (const QString& path : outcome.written)
            written << QDir::toNativeSeparators(path);
        const QString where = written.size() == 1 ? tr("Saved as %1").arg(written.constFirst())
                                                  : tr("Saved as:") + QLatin1Char('\n') +
                                                        written.join(QLatin1Char('\n'));
        m_boxes.enqueue({appTitle(), tr("Done."), MessageIcon::None, where, {}});
    }
    // Set only after the boxes are queued, so next ends the busy state behind them.
    m_jobEnded = true;
    next();
}

// m_boxUp keeps two boxes from showing together; the callback run after a dismissal clears it and
// calls next again, walking the queue one box per dismissal.
void JoinController::next() {
    if (m_boxUp)
        return;
    if (!m_boxes.isEmpty()) {
        const Message box = m_boxes.dequeue();
        m_boxUp = true;
        m_window.platform().messages.post(box, [this] {
            m_boxUp = false;
            next();
        });
        return;
    }
    // m_busy keeps the busy state from being left twice.
    if (m_jobEnded && m_busy)
        leaveBusyState();
}

void JoinController::leaveBusyState() {
    const MainControls& c = m_window.controls();
    ErrorTrap trap(m_window.platform().messages, kCommandLocation);
    trap.run(124, [&] {
        m_window.setMousePointer(PointerDefault);
        c.progressBar1->setValue(0);
    });
    trap.run(126, [&] { c.pushButton2->setEnabled(true); });
    m_busy = false;
    Q_EMIT ended();
}

} // namespace qw
