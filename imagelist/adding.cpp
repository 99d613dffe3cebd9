#include "imagelist/adding.h"

#include "imagelist/imagelistmodel.h"
#include "platform/platform.h"
#include "platform/pointer.h"

namespace qw {

ImageAdder::ImageAdder(ImageListModel& list, Platform& platform, WindowPointer& pointer)
    : m_list(list)
    , m_platform(platform)
    , m_pointer(pointer) {
}

void ImageAdder::addImageFiles() {
}

void ImageAdder::addAllInFolder() {
}

void ImageAdder::addDropped(const QStringList& paths) {
    Q_UNUSED(paths)
}

void ImageAdder::loadSamples() {
}

} // namespace qw
