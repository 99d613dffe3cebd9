#include "imagelist/adding.h"

#include "imagelist/folderwalk.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/walkjob.h"
#include "platform/errorreport.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/pointer.h"

#include <QCoreApplication>

namespace qw {

namespace {

const char* const kOpenTitle =
    QT_TRANSLATE_NOOP("qw::ImageAdder", "Add File(s) - Hold Ctrl to select multiple files");
// Qt separates a filter's patterns with blanks where the common dialog took semicolons.
// The described filter comes first and is selected; the second lists every format the joiner
// reads, since pictures load by content and a dialog would otherwise hide them.
const char* const kOpenFilter = QT_TRANSLATE_NOOP(
    "qw::ImageAdder",
    "JPEG BMP GIF (*.jpg *.jpeg *.bmp *.gif);;"
    "All pictures (*.jpg *.jpeg *.jpe *.jfif *.bmp *.dib *.gif *.png *.heic *.heif *.hif *.avif "
    "*.tif *.tiff *.webp)");
const char* const kSampleQuestion = QT_TRANSLATE_NOOP(
    "qw::ImageAdder",
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");
constexpr int kListedUnreadable = 10;

QString extensionPrompt() {
    return QCoreApplication::translate("qw::ImageAdder", "Enter file extension to load:") +
           QStringLiteral("\n\n") +
           QCoreApplication::translate(
               "qw::ImageAdder",
               "(* for all files, txt for all txt files, doc for all doc files, etc.)");
}

// One message for a whole command, however many paths failed, so a tree full of locked folders
// does not bury the user in boxes.
void tellUnreadable(Messages& messages, const QStringList& paths) {
    if (paths.isEmpty())
        return;
    QString text =
        QCoreApplication::translate("qw::ImageAdder", "These could not be read and were skipped:") +
        QLatin1Char('\n');
    for (qsizetype i = 0; i < paths.size() && i < kListedUnreadable; ++i)
        text += QLatin1Char('\n') + paths.at(i);
    if (paths.size() > kListedUnreadable)
        text += QLatin1Char('\n') +
                QCoreApplication::translate("qw::ImageAdder", "... and %n more.", nullptr,
                                            int(paths.size() - kListedUnreadable));
    messages.post({appTitle(), text, MessageIcon::Warning, {}, {}}, {});
}

} // namespace

ImageAdder::ImageAdder(ImageListModel& list, Platform& platform, WindowPointer& pointer)
    : m_list(list)
    , m_platform(platform)
    , m_pointer(pointer) {
}

ImageAdder::~ImageAdder() {
    for (WalkJob* job : m_walks)
        delete job;
}

void ImageAdder::cancelWalks() {
    for (WalkJob* job : m_walks)
        job->cancel();
}

bool ImageAdder::waitForWalks(QDeadlineTimer deadline) {
    bool ended = true;
    for (WalkJob* job : m_walks)
        ended = job->waitFor(deadline) && ended;
    return ended;
}

void ImageAdder::walk(const std::function<bool(WalkJob&)>& start,
                      std::function<void(const QStringList& unreadable)> ended) {
    // However many batches the walk appends, undoing it is one step.
    m_list.beginUndoGroup();
    auto* job = new WalkJob;
    // Whatever the list holds when a batch comes: a "Clear List" meanwhile leaves the next
    // batch on top.
    connect(job, &WalkJob::batch, this,
            [this](const QStringList& entries) { m_list.append(entries); });
    const auto at = m_walks.insert(m_walks.end(), job);
    connect(job, &WalkJob::finished, this,
            [this, job, at, ended = std::move(ended)](const QStringList& unreadable) {
                m_walks.erase(at);
                job->deleteLater();
                m_list.endUndoGroup();
                ended(unreadable);
                Q_EMIT walkFinished();
            });
    start(*job);
}

void ImageAdder::addImageFiles() {
    ErrorTrap trap(m_platform.messages, QStringLiteral("Form1.PushButton1_Click"));
    QStringList picked;
    trap.run(100, [&] { picked = m_platform.dialogs.openFiles(tr(kOpenTitle), tr(kOpenFilter)); });
    if (picked.isEmpty())
        return;
    // The dialog answers full paths, in its own order; they go in unchanged.
    trap.run(102, [&] { m_list.append(picked); });
}

void ImageAdder::addAllInFolder() {
    const QString location = QStringLiteral("Form1.PushButton4_Click");
    ErrorTrap trap(m_platform.messages, location);
    QString extension;
    trap.run(100, [&] {
        extension = m_platform.dialogs.inputText(extensionPrompt(), QStringLiteral("jpg"));
    });
    if (extension.isEmpty())
        return;
    QString folder;
    trap.run(102, [&] {
        folder = m_platform.dialogs.browseForFolder(tr("Please select folder:"), QString());
    });
    if (folder.isEmpty())
        return;
    trap.run(104, [&] { m_pointer.setMousePointer(PointerBusy); });
    const bool started = trap.run(106, [&] {
        walk([&](WalkJob& job) { return job.startScan(folder, extension); },
             [this, location](const QStringList& unreadable) {
                 ErrorTrap end(m_platform.messages, location);
                 end.run(108, [&] { m_pointer.setMousePointer(PointerDefault); });
                 end.run(110, [&] { tellUnreadable(m_platform.messages, unreadable); });
             });
    });
    if (!started)
        trap.run(108, [&] { m_pointer.setMousePointer(PointerDefault); });
}

void ImageAdder::addDropped(const QStringList& paths) {
    // A drop has no error report of its own; a failure ends it quietly with what it added.
    ErrorTrap trap = ErrorTrap::silent();
    trap.run(100, [&] {
        walk([&](WalkJob& job) { return job.startDrop(paths); },
             [this](const QStringList& unreadable) {
                 ErrorTrap::silent().run(102,
                                         [&] { tellUnreadable(m_platform.messages, unreadable); });
             });
    });
}

void ImageAdder::loadSamples() {
    ErrorTrap trap(m_platform.messages, QStringLiteral("Form1.PushButton7_Click"));
    const QString samples = joinPath(m_platform.programFolder, QStringLiteral("Samples"));
    QStringList entries;
    trap.run(100, [&] {
        // Every file, hidden and "~" names included; a missing folder simply has none.
        for (const QString& name : listFiles(samples, QStringLiteral("*.*")))
            entries.append(joinPath(samples, name));
    });
    trap.run(102, [&] { m_list.append(entries); });
    bool open = false;
    trap.run(104, [&] { open = m_platform.messages.askYesNo(appTitle(), tr(kSampleQuestion)); });
    if (!open)
        return;
    trap.run(106, [&] {
        const QString folder = withTrailingSeparator(samples);
        if (!m_platform.shell.openFolder(folder))
            throw Failure(tr("Cannot open the folder \"%1\".").arg(folder));
    });
}

} // namespace qw
