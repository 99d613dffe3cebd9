#include "imagelist/ui/imagelistview.h"

#include "imagelist/imagelistmodel.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>

namespace qw {

ImageListView::ImageListView(QWidget* parent)
    : QTreeView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true); // keeps 100,000 rows cheap to lay out and scroll
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    // The file name tells entries apart, so a long path loses part of its folder instead; a wider
    // column shows more of it.
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // The list takes dropped files but never starts a drag of its own entries.
    setAcceptDrops(true);
    setDragEnabled(false);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    // Movements without a button held must reach the window's pointer rule too.
    viewport()->setMouseTracking(true);
}

ImageListModel* ImageListView::imageList() const {
    return qobject_cast<ImageListModel*>(model());
}

int ImageListView::selectedRow() const {
    const QModelIndexList rows =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList{};
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ImageListView::selectRow(int row) {
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
}

QStringList droppedLocalPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        QString path = QDir::toNativeSeparators(url.toLocalFile());
        // A folder URL may end with a separator; paths of folders carry none but for the root.
        while (path.size() > 1 && path.endsWith(QDir::separator()))
            path.chop(1);
        paths << path;
    }
    return paths;
}

void ImageListView::dragEnterEvent(QDragEnterEvent* event) {
    // Entering and moving over the list answer alike: files are welcome, anything else is not.
    dragMoveEvent(event);
}

void ImageListView::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedLocalPaths(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void ImageListView::dropEvent(QDropEvent* event) {
    const QStringList paths = droppedLocalPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Q_EMIT pathsDropped(paths);
}

QPoint ImageListView::keyboardMenuPoint() const {
    // Beside the selected entry, or at the list's corner.
    const int row = selectedRow();
    const QRect entry = row >= 0 ? visualRect(model()->index(row, 0)) : QRect();
    return viewport()->mapToGlobal(entry.isValid() && viewport()->rect().contains(entry.center())
                                       ? entry.center()
                                       : QPoint(0, 0));
}

void ImageListView::contextMenuEvent(QContextMenuEvent* event) {
    // The Menu key comes as a context menu event from the window system.
    const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
    event->accept();
    Q_EMIT contextMenuWanted(byMouse ? event->globalPos() : keyboardMenuPoint(), byMouse);
}

void ImageListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        Q_EMIT deletePressed();
        return;
    }
#ifndef Q_OS_WIN
    // Windows itself turns Shift+F10 into a context menu event; X11 and Wayland leave it a key.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        Q_EMIT contextMenuWanted(keyboardMenuPoint(), false);
        return;
    }
#endif
    QTreeView::keyPressEvent(event);
}

void ImageListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    Q_EMIT listDoubleClicked();
}

void ImageListView::mousePressEvent(QMouseEvent* event) {
    Q_EMIT listMouseDown(event->button(), event->position().toPoint());
    QTreeView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        Q_EMIT itemClicked(index.row());
}

void ImageListView::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT listMouseMove(event->buttons(), event->position().toPoint());
    // With a button held the reordering drag owns the movement; the view's own drag-selection
    // and auto-scroll would fight it.
    if (event->buttons() == Qt::NoButton)
        QTreeView::mouseMoveEvent(event);
}

void ImageListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    Q_EMIT listMouseUp(event->button(), event->position().toPoint());
}

} // namespace qw
