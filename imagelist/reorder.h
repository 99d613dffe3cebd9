#pragma once

#include <QPoint>
#include <QString>

namespace qw {

class ImageListView;
class WindowPointer;

// "Move Up", "Move Down" and dragging an entry through the list with the mouse button held.
class Reorderer {
public:
    Reorderer(ImageListView& view, WindowPointer& pointer, const QString& programFolder);

    void moveUp();
    void moveDown();
    void itemClick(int row);
    void mouseDown();
    void mouseMove(const QPoint& pos);
    void mouseUp();

private:
    ImageListView& m_view;
    WindowPointer& m_pointer;
    QString m_programFolder;
};

} // namespace qw
