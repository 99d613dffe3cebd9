#pragma once

#include <QPersistentModelIndex>
#include <QPoint>
#include <QString>

namespace qw {

class ImageListModel;
class ImageListView;
class WindowPointer;

// Where a drag that just made an exchange scrolls the list: the pointer in the top quarter of the
// list's visible height brings the entry above into view, in the bottom quarter the entry below.
enum class AutoScroll { None, EntryAbove, EntryBelow };
AutoScroll autoScrollFor(int y, int visibleHeight);

// "Move Up", "Move Down" and dragging an entry through the list with the mouse button held.
// Rows are 0-based; the drag state lives as long as the window.
class Reorderer {
public:
    Reorderer(ImageListView& view, WindowPointer& pointer, const QString& programFolder);

    // Each step that cannot be done (no selection, no such position) is skipped without a word.
    void moveUp();
    void moveDown();

    // A press on an entry: it becomes the dragged entry, and the list shows the drag pointer.
    void itemClick(int row);
    void mouseDown();
    // pos in the list's viewport coordinates.
    void mouseMove(const QPoint& pos);
    void mouseUp();

    bool mouseIsDown() const { return m_mouseIsDown; }
    // The dragged entry's row, or -1 when there is none or it has left the list.
    int dragRow() const;

private:
    ImageListModel& list() const;
    void showDragPointer();
    void exchangeWith(int overRow);
    void scrollAfterExchange(int overRow, int y);
    void selectAndReveal(int position);
    void focusList();
    void endDragStep();

    ImageListView& m_view;
    WindowPointer& m_pointer;
    QString m_programFolder;
    bool m_mouseIsDown = false;
    bool m_dragStepOpen = false;
    // Follows its entry through insertions and removals elsewhere and turns invalid once that
    // entry is removed, replaced by a move or cleared, so a stale drag can never exchange the
    // wrong text into the list.
    QPersistentModelIndex m_dragItem;
};

} // namespace qw
