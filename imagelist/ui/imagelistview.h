#pragma once

#include <QStringList>
#include <QTreeView>

namespace qw {

class ImageListModel;

// The list view of the main window: report view with the one column "Image File(s)".
// It turns the user's raw actions into signals; the window routes them to the commands.
class ImageListView : public QTreeView {
    Q_OBJECT
public:
    explicit ImageListView(QWidget* parent = nullptr);

    ImageListModel* imageList() const;
    // The selected row, or -1.
    int selectedRow() const;
    void selectRow(int row);

Q_SIGNALS:
    // Local files and folders dropped from the file manager, in the order offered.
    void pathsDropped(const QStringList& paths);
    void deletePressed();
    void listDoubleClicked();
    // Press on an entry, after the press has selected it.
    void itemClicked(int row);
    void listMouseDown(Qt::MouseButton button, const QPoint& pos);
    void listMouseMove(Qt::MouseButtons buttons, const QPoint& pos);
    void listMouseUp(Qt::MouseButton button, const QPoint& pos);
    // Right-click or the Menu key; at is global. A right-click's release goes to the menu.
    void contextMenuWanted(const QPoint& at, bool byMouse);

protected:
    // Where the keyboard opens the list's menu, global.
    QPoint keyboardMenuPoint() const;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The local paths a drag carries, or an empty list when it carries anything else.
QStringList droppedLocalPaths(const class QMimeData* data);

} // namespace qw
