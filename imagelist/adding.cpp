#include "imagelist/adding.h"

#include "app/errorreport.h"
#include "imagelist/folderwalk.h"
#include "imagelist/imagelistmodel.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/pointer.h"

namespace qw {

namespace {

const char* const kOpenTitle = "Add File(s) - Hold Ctrl to select multiple files";
// Qt separates a filter's patterns with blanks where the common dialog took semicolons.
const char* const kOpenFilter = "JPEG BMP GIF (*.jpg *.jpeg *.bmp *.gif)";
const char* const kSampleQuestion =
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?";
constexpr int kListedUnreadable = 10;

QString extensionPrompt() {
    return QStringLiteral("Enter file extension to load:") + QStringLiteral("\n\n") +
           QStringLiteral("(* for all files, txt for all txt files, doc for all doc files, etc.)");
}

// Hands a walk's entries to the list in batches and lets the window process its events. The
// walk asks often (every folder, every few hundred names); the events are processed only once
// the interval has passed, so the window repaints well within 100 ms while the cost of
// processing events stays small next to the walk itself. Each batch is one insertion.
class PacedAppender {
public:
    static constexpr qint64 kIntervalMs = 25;

    PacedAppender(ImageListModel& list, Platform& platform)
        : m_list(list)
        , m_platform(platform) {}

    EntryFn sink() {
        return [this](const QString& path) {
            m_pending.append(path);
        };
    }

    YieldFn pacer() {
        return [this] {
            tick();
        };
    }

    void flush() {
        if (m_pending.isEmpty())
            return;
        // Whatever the list holds now: a "Clear List" during the walk leaves the next batch on top.
        m_list.append(m_pending);
        m_pending.clear();
    }

private:
    void tick() {
        // The first call yields at once so that the hourglass shows before any folder is read.
        if (m_started && m_platform.clock.nowMs() - m_lastYield < kIntervalMs)
            return;
        flush();
        m_platform.events.yield();
        m_started = true;
        m_lastYield = m_platform.clock.nowMs();
    }

    ImageListModel& m_list;
    Platform& m_platform;
    QStringList m_pending;
    bool m_started = false;
    qint64 m_lastYield = 0;
};

// One message for a whole command, however many paths failed, so a tree full of locked folders
// does not bury the user in boxes.
void tellUnreadable(Messages& messages, const QStringList& paths) {
    if (paths.isEmpty())
        return;
    QString text = QStringLiteral("These could not be read and were skipped:\n");
    for (qsizetype i = 0; i < paths.size() && i < kListedUnreadable; ++i)
        text += QLatin1Char('\n') + paths.at(i);
    if (paths.size() > kListedUnreadable)
        text += QStringLiteral("\n... and %1 more.").arg(paths.size() - kListedUnreadable);
    messages.show(appTitle(), text, MessageIcon::Warning);
}

} // namespace

ImageAdder::ImageAdder(ImageListModel& list, Platform& platform, WindowPointer& pointer)
    : m_list(list)
    , m_platform(platform)
    , m_pointer(pointer) {
}

void ImageAdder::addImageFiles() {
    ErrorTrap trap(m_platform.messages, QStringLiteral("Form1.PushButton1_Click"));
    QStringList picked;
    trap.run(100, [&] {
        picked = m_platform.dialogs.openFiles(QString::fromLatin1(kOpenTitle),
                                              QString::fromLatin1(kOpenFilter));
    });
    if (picked.isEmpty())
        return;
    // The dialog answers full paths, in its own order; they go in unchanged.
    trap.run(102, [&] { m_list.append(picked); });
}

void ImageAdder::addAllInFolder() {
    ErrorTrap trap(m_platform.messages, QStringLiteral("Form1.PushButton4_Click"));
    QString extension;
    trap.run(100, [&] {
        extension = m_platform.dialogs.inputText(extensionPrompt(), QStringLiteral("jpg"));
    });
    if (extension.isEmpty())
        return;
    QString folder;
    trap.run(102, [&] {
        folder = m_platform.dialogs.browseForFolder(QStringLiteral("Please select folder:"));
    });
    if (folder.isEmpty())
        return;
    trap.run(104, [&] { m_pointer.setMousePointer(PointerBusy); });
    QStringList unreadable;
    trap.run(106, [&] {
        PacedAppender out(m_list, m_platform);
        unreadable = scanFolderForExtension(folder, extension, out.sink(), out.pacer());
        out.flush();
    });
    trap.run(108, [&] { m_pointer.setMousePointer(PointerDefault); });
    trap.run(110, [&] { tellUnreadable(m_platform.messages, unreadable); });
}

void ImageAdder::addDropped(const QStringList& paths) {
    // A drop has no error report of its own; a failure ends it quietly with what it added.
    ErrorTrap trap = ErrorTrap::silent();
    QStringList unreadable;
    trap.run(100, [&] {
        PacedAppender out(m_list, m_platform);
        unreadable = expandDroppedPaths(paths, out.sink(), out.pacer());
        out.flush();
    });
    trap.run(102, [&] { tellUnreadable(m_platform.messages, unreadable); });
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
    trap.run(104, [&] {
        open = m_platform.messages.askYesNo(appTitle(), QString::fromLatin1(kSampleQuestion));
    });
    if (!open)
        return;
    trap.run(106, [&] {
        const QString folder = withTrailingSeparator(samples);
        if (!m_platform.shell.openFolder(folder))
            throw Failure(QStringLiteral("Cannot open the folder \"%1\".").arg(folder));
    });
}

} // namespace qw
