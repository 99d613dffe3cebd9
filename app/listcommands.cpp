/*
 * Builds the list's context menu and carries out its commands on the view's ImageListModel. Each
 * action is made by one helper that translates, names and connects it. updateActions enables the
 * actions for the list as it stands; it runs at construction, before each popup, and when a date
 * sort starts or finishes. Sorting by date runs in a DateSortJob whose finished signal brings the
 * result back, with the busy pointer shown meanwhile.
 */
#include "app/listcommands.h"

#include "imagelist/datesortjob.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/listorder.h"
#include "imagelist/ui/imagelistview.h"
#include "platform/errorreport.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/pointer.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSet>

namespace qw {

namespace {

// Stops at the first repeated entry; entries are compared exactly, so paths differing only in case
// or separators count as different.
bool hasDuplicates(const QStringList& entries) {
    QSet<QString> seen;
    for (const QString& entry : entries) {
        if (seen.contains(entry))
            return true;
        seen.insert(entry);
    }
    return false;
}

} // namespace

ListCommands::ListCommands(QWidget& window, ImageListView& view, Platform& platform,
                           WindowPointer& pointer)
    : QObject(&window)
    , m_view(view)
    , m_platform(platform)
    , m_pointer(pointer)
    , m_menu(new QMenu(&window))
    , m_dateSort(new DateSortJob(this)) {
    m_menu->setObjectName(QStringLiteral("ListMenu"));
    const auto add = [this](const char* text, const char* name, auto command) {
        QAction* action = m_menu->addAction(tr(text));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    sortByName = add(QT_TR_NOOP("Sort by Name"), "SortByName",
                     [this] { list().setEntries(sortedByName(list().entries())); });
    sortByDate = add(QT_TR_NOOP("Sort by Date Taken"), "SortByDate", [this] { startDateSort(); });
    connect(m_dateSort, &DateSortJob::finished, this, &ListCommands::finishDateSort);
    reverse = add(QT_TR_NOOP("Reverse Order"), "ReverseOrder",
                  [this] { list().setEntries(reversed(list().entries())); });
    removeDuplicates = add(QT_TR_NOOP("Remove Duplicates"), "RemoveDuplicates",
                           [this] { list().setEntries(withoutDuplicates(list().entries())); });
    m_menu->addSeparator();
    openFolder = add(QT_TR_NOOP("Open Containing Folder"), "OpenContainingFolder",
                     [this] { openContainingFolder(); });
    m_menu->addSeparator();
    undo = add(QT_TR_NOOP("Undo"), "Undo", [this] { list().undo(); });
    redo = add(QT_TR_NOOP("Redo"), "Redo", [this] { list().redo(); });
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // On the window, so the keys work wherever the focus is; the text box takes them first.
    window.addAction(undo);
    window.addAction(redo);
    connect(&list(), &ImageListModel::undoStateChanged, this, &ListCommands::updateHistoryActions);
    updateActions();
}

ImageListModel& ListCommands::list() const {
    return *m_view.imageList();
}

void ListCommands::popup(const QPoint& at) {
    updateActions();
    m_menu->exec(at);
}

void ListCommands::updateActions() {
    // Ordering commands need at least two entries and no open undo group; with one entry, sorting
    // or reversing would change nothing.
    const bool several = list().count() > 1 && !list().undoGroupOpen();
    sortByName->setEnabled(several);
    sortByDate->setEnabled(several && !m_dateSort->isRunning());
    reverse->setEnabled(several);
    removeDuplicates->setEnabled(several && hasDuplicates(list().entries()));
    openFolder->setEnabled(m_view.selectedRow() >= 0);
    updateHistoryActions();
}

void ListCommands::updateHistoryActions() {
    undo->setEnabled(list().canUndo());
    redo->setEnabled(list().canRedo());
}

void ListCommands::startDateSort() {
    // Reads every file's first bytes off the window's thread; the hourglass says so meanwhile.
    if (!m_dateSort->start(list().entries()))
        return;
    // Saved so finishDateSort can put back whatever pointer was showing, which need not be the
    // default.
    m_pointerBeforeSort = m_pointer.mousePointer();
    m_pointer.setMousePointer(PointerBusy);
    updateActions();
}

void ListCommands::finishDateSort(const QStringList& entries, const QStringList& sorted) {
    m_pointer.setMousePointer(m_pointerBeforeSort);
    // A list changed while its dates were read keeps the change: the user's last word wins.
    if (!sorted.isEmpty() && list().entries() == entries)
        list().setEntries(sorted);
    updateActions();
}

void ListCommands::openContainingFolder() {
    const int row = m_view.selectedRow();
    // Guards against no selection and against a row past the list's end.
    if (row < 0 || row >= list().count())
        return;
    // The folder comes from the entry's text made absolute, and is shown with the platform's
    // separators in the messages.
    const QString folder = QDir::toNativeSeparators(QFileInfo(list().text(row)).absolutePath());
    // A file manager asked for a folder that is gone opens nothing, or somewhere else.
    if (!QFileInfo(folder).isDir()) {
        m_platform.messages.show(appTitle(), tr("The folder \"%1\" does not exist.").arg(folder),
                                 MessageIcon::Warning);
        return;
    }
    // A trailing separator is added before the folder goes to the shell; a false return gets a
    // warning naming the folder.
    if (!m_platform.shell.openFolder(withTrailingSeparator(folder)))
        m_platform.messages.show(appTitle(), tr("Cannot open the folder \"%1\".").arg(folder),
                                 MessageIcon::Warning);
}

} // namespace qw
