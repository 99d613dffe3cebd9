#pragma once

#include "platform/exif.h" // exifOrientation()

#include <QImageIOHandler>

namespace qw {

// What Qt does to turn a picture of this EXIF or TIFF orientation (1 to 8) upright.
QImageIOHandler::Transformations orientationTransform(int orientation);

} // namespace qw
