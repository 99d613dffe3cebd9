/*
 * Ties a Reorderer to the list view and the window pointer, kept by reference, and to a copy of
 * the program folder.
 */
#include "imagelist/reorder.h"

#include "imagelist/imagelistview.h"
#include "platform/pointer.h"

namespace qw {

Reorderer::Reorderer(ImageListView& view, WindowPointer& pointer, const QString& programFolder)
    : m_view(view)
    , m_pointer(pointer)
    , m_programFolder(programFolder) {
}

void Reorderer::moveUp() {
}
void Reorderer::moveDown() {
}
void Reorderer::itemClick(int row) {
    Q_UNUSED(row)
}
void Reorderer::mouseDown() {
}

// Any movement over the list puts back the default pointer, unless the window shows the busy one.
void Reorderer::mouseMove(const QPoint& pos) {
    Q_UNUSED(pos)
    if (m_pointer.mousePointer() != PointerBusy)
        m_pointer.setMousePointer(PointerDefault);
}

void Reorderer::mouseUp() {
}

} // namespace qw
