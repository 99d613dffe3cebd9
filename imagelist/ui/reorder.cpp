#include "imagelist/ui/reorder.h"

#include "imagelist/imagelistmodel.h"
#include "imagelist/ui/imagelistview.h"
#include "platform/paths.h"
#include "platform/pointer.h"

#include <QCursor>
#include <QPixmap>

namespace qw {

AutoScroll autoScrollFor(int y, int visibleHeight) {
    const int quarter = visibleHeight / 4;
    if (y < quarter)
        return AutoScroll::EntryAbove;
    if (y >= visibleHeight - quarter)
        return AutoScroll::EntryBelow;
    return AutoScroll::None;
}

Reorderer::Reorderer(ImageListView& view, WindowPointer& pointer, const QString& programFolder)
    : m_view(view)
    , m_pointer(pointer)
    , m_programFolder(programFolder) {
}

ImageListModel& Reorderer::list() const {
    return *m_view.imageList();
}

int Reorderer::dragRow() const {
    if (!m_dragItem.isValid() || m_dragItem.model() != m_view.model())
        return -1;
    return m_dragItem.row();
}

// The two moves below count positions from 1 as the user does (0 meaning no selection) and copy
// the entry to its new place before removing the original, so an entry is never lost in between.
// A step whose position does not exist is skipped and the next one runs: Move Down without a
// selection thus ends up selecting entry 1.

void Reorderer::moveUp() {
    const int p = m_view.selectedRow() + 1;
    if (p < 2) {
        focusList();
        return;
    }
    const QString moved = list().text(p - 1);
    ImageListModel::UndoGroup oneStep(list());
    list().insert(p - 2, moved);
    list().remove(p);
    selectAndReveal(p - 1);
    focusList();
}

void Reorderer::moveDown() {
    const int p = m_view.selectedRow() + 1;
    if (p >= list().count()) {
        focusList();
        return;
    }
    if (p >= 1) { // without a selection there is nothing to copy or remove
        ImageListModel::UndoGroup oneStep(list());
        list().insert(p + 1, list().text(p - 1));
        list().remove(p - 1);
    }
    selectAndReveal(p + 1);
    focusList();
}

void Reorderer::selectAndReveal(int position) {
    if (position < 1 || position > list().count())
        return;
    m_view.selectRow(position - 1);
    m_view.scrollTo(list().index(position - 1), QAbstractItemView::EnsureVisible);
}

void Reorderer::focusList() {
    m_view.setFocus(Qt::OtherFocusReason);
}

void Reorderer::itemClick(int row) {
    showDragPointer();
    m_dragItem = QPersistentModelIndex(list().index(row));
}

void Reorderer::showDragPointer() {
    // Read anew at every click, so a replaced icon shows without a restart. Without a readable
    // icon the list keeps the normal pointer and dragging works all the same.
    const QPixmap image(joinPath(m_programFolder, QStringLiteral("drag.ico")));
    if (image.isNull())
        m_view.unsetCursor();
    else
        m_view.setCursor(QCursor(image)); // the hot spot is the picture's centre
}

void Reorderer::mouseDown() {
    // A release that never reached the list (a lost grab) ends its drag's step here.
    endDragStep();
    m_mouseIsDown = true;
}

void Reorderer::endDragStep() {
    if (m_dragStepOpen)
        list().endUndoGroup();
    m_dragStepOpen = false;
}

void Reorderer::mouseMove(const QPoint& pos) {
    if (m_pointer.mousePointer() != PointerBusy)
        m_pointer.setMousePointer(PointerDefault);
    if (!m_mouseIsDown)
        return;
    // With the button held the list keeps getting the pointer after it left; the view would
    // still name the hidden entries beyond its edge there, which the user cannot see.
    const QModelIndex over =
        m_view.viewport()->rect().contains(pos) ? m_view.indexAt(pos) : QModelIndex();
    if (!over.isValid() || dragRow() < 0)
        return;
    // Equal texts (the same path twice) never exchange, nor does the entry with itself.
    if (list().text(dragRow()) == list().text(over.row()))
        return;
    exchangeWith(over.row());
    scrollAfterExchange(over.row(), pos.y());
}

void Reorderer::exchangeWith(int overRow) {
    // Every exchange from press to release is one step to undo.
    if (!m_dragStepOpen) {
        list().beginUndoGroup();
        m_dragStepOpen = true;
    }
    const int from = dragRow();
    const QString dragged = list().text(from);
    list().setText(from, list().text(overRow));
    list().setText(overRow, dragged);
    // Selecting would scroll the hovered entry fully into view on its own; during a drag only the
    // bands below may scroll the list.
    const bool autoScroll = m_view.hasAutoScroll();
    m_view.setAutoScroll(false);
    m_view.selectRow(overRow);
    m_view.setAutoScroll(autoScroll);
    m_dragItem = QPersistentModelIndex(list().index(overRow));
}

void Reorderer::scrollAfterExchange(int overRow, int y) {
    // The bands are measured on the list's own visible area, so they hold wherever the window
    // stands and whatever the screen's size.
    int target = -1;
    switch (autoScrollFor(y, m_view.viewport()->height())) {
    case AutoScroll::EntryAbove:
        target = overRow - 1;
        break;
    case AutoScroll::EntryBelow:
        target = overRow + 1;
        break;
    case AutoScroll::None:
        return;
    }
    if (target >= 0 && target < list().count())
        m_view.scrollTo(list().index(target), QAbstractItemView::EnsureVisible);
}

void Reorderer::mouseUp() {
    endDragStep();
    m_mouseIsDown = false;
    m_view.setCursor(Qt::ArrowCursor);
}

} // namespace qw
