#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace qw {

class DateSortJob;
class ImageListModel;
class ImageListView;
class WindowPointer;
struct Platform;

// The list's context menu: the orders a file manager offers, reversing, dropping repeated
// paths, opening an entry's folder, and undo and redo of every change of the list. Undo and redo
// answer Ctrl+Z and Ctrl+Shift+Z anywhere in the window (but in the text box, which keeps its
// own). Each command is one step of the list's history.
class ListCommands : public QObject {
    Q_OBJECT
public:
    ListCommands(QWidget& window, ImageListView& view, Platform& platform, WindowPointer& pointer);

    // Shows the menu at a global position and runs what the user picks.
    void popup(const QPoint& at);
    // Enables each command that has something to do on the list as it stands.
    void updateActions();

    QMenu& menu() const { return *m_menu; }
    QAction* sortByName = nullptr;
    QAction* sortByDate = nullptr;
    QAction* reverse = nullptr;
    QAction* removeDuplicates = nullptr;
    QAction* openFolder = nullptr;
    QAction* undo = nullptr;
    QAction* redo = nullptr;

private:
    ImageListModel& list() const;
    void openContainingFolder();
    void startDateSort();
    void finishDateSort(const QStringList& entries, const QStringList& sorted);
    void updateHistoryActions();

    ImageListView& m_view;
    Platform& m_platform;
    WindowPointer& m_pointer;
    QMenu* m_menu = nullptr;
    DateSortJob* m_dateSort = nullptr;
    int m_pointerBeforeSort = 0;
};

} // namespace qw
