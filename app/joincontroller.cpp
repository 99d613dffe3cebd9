#include "app/joincontroller.h"

#include "app/mainwindow.h"
#include "imagelist/imagelistmodel.h"
#include "platform/errorreport.h"
#include "platform/paths.h"
#include "platform/platform.h"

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
    ErrorTrap trap(platform.messages, kCommandLocation);

    bool empty = true;
    trap.run(100, [&] { empty = m_window.imageList().count() == 0; });
    if (empty) {
        trap.run(128, [&] {
            platform.messages.show(appTitle(), QStringLiteral("No files added."),
                                   MessageIcon::None);
        });
        return;
    }
    m_busy = true;
    m_jobEnded = false;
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
    const ReportPlace place = placeOf(failure.kind);
    m_boxes.enqueue(
        {QString::fromLatin1(kErrorTitle),
         errorReportText(failure.description, QString::fromLatin1(kLocationPrefix) + place.location,
                         place.line),
         true});
    next();
}

void JoinController::jobFinished(const JoinOutcome& outcome) {
    if (const QString note = earlierPiecesNote(outcome); !note.isEmpty())
        m_boxes.enqueue({appTitle(), note, false});
    if (!outcome.written.isEmpty())
        m_boxes.enqueue({appTitle(), QStringLiteral("Done."), false});
    m_jobEnded = true;
    next();
}

void JoinController::next() {
    if (m_boxUp)
        return;
    if (!m_boxes.isEmpty()) {
        const Box box = m_boxes.dequeue();
        m_boxUp = true;
        m_window.platform().messages.post(
            box.title, box.text, box.warning ? MessageIcon::Warning : MessageIcon::None, [this] {
                m_boxUp = false;
                next();
            });
        return;
    }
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
