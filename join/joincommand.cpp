/*
 * Carries out the Start Joining button as a sequence of steps, each run inside an ErrorTrap under
 * its own statement number. trap.run answers false when its step throws, as haveFolder relies on,
 * and the steps after a failure still run. A snapshot of the list and options goes into a
 * JoinRequest. The join reports progress to the progress bar, yields to the event pump and sends
 * failures to a second trap. The button is disabled and the busy pointer shown before the join,
 * and both are restored at the end.
 */
#include "join/joincommand.h"

#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "imagelist/imagelistmodel.h"
#include "join/joinengine.h"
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
}

JoinCommand::JoinCommand(MainWindow& window)
    : m_window(window) {
}

void JoinCommand::run() {
    Platform& platform = m_window.platform();
    const MainControls& c = m_window.controls();
    ErrorTrap trap(platform.messages, QStringLiteral("Form1.PushButton2_Click"));

    bool empty = true;
    trap.run(100, [&] { empty = m_window.imageList().count() == 0; });
    if (empty) {
        trap.run(128, [&] {
            platform.messages.show(appTitle(), QStringLiteral("No files added."),
                                   MessageIcon::None);
        });
        return;
    }
    trap.run(102, [&] { c.pushButton2->setEnabled(false); });
    trap.run(104, [&] { m_window.setMousePointer(PointerBusy); });

    // The join works on what the user saw when pressing the button, whatever is edited meanwhile.
    JoinRequest request;
    request.paths = m_window.imageList().entries();
    request.reduced = c.option7->isChecked();
    request.percent = c.slider2->value();
    // A blank folder field throws, so haveFolder becomes false and no join runs. The pointer,
    // progress bar and button are still restored below.
    const bool haveFolder = trap.run(106, [&] {
        const QString folder = c.text1->text();
        if (folder.trimmed().isEmpty())
            throw Failure(QStringLiteral("No output folder is given. Choose the folder to save "
                                         "the joined picture in, then start again."));
        request.outputPath = joinPath(folder, kOutputName);
    });

    ErrorTrap joinTrap(platform.messages, QStringLiteral("modJoinImages.JoinImages"));
    JoinObserver observer;
    observer.progress = [&](int percent) {
        c.progressBar1->setValue(percent);
    };
    observer.yield = [&] {
        platform.events.yield();
    };
    observer.failed = [&](int statement, const QString& description) {
        joinTrap.report(statement, description);
    };
    JoinOutcome outcome;
    // The formation is set at the moment of joining, from whichever radio button is read as
    // checked below.
    auto join = [&](Formation formation) {
        request.formation = formation;
        outcome = joinPictures(request, observer);
    };
    bool vertical = false;
    bool horizontal = false;
    trap.run(108, [&] { vertical = c.option2->isChecked(); });
    // Vertical wins when option2 is checked, and option1 is read only otherwise. With neither
    // checked, outcome stays empty and no "Done." is shown.
    if (haveFolder && vertical) {
        trap.run(110, [&] { join(Formation::Vertical); });
    } else {
        trap.run(112, [&] { horizontal = c.option1->isChecked(); });
        if (haveFolder && horizontal)
            trap.run(114, [&] { join(Formation::Horizontal); });
    }

    if (!outcome.written.isEmpty())
        trap.run(122, [&] {
            platform.messages.show(appTitle(), QStringLiteral("Done."), MessageIcon::None);
        });
    trap.run(124, [&] {
        m_window.setMousePointer(PointerDefault);
        c.progressBar1->setValue(0);
    });
    trap.run(126, [&] { c.pushButton2->setEnabled(true); });
}

} // namespace qw
