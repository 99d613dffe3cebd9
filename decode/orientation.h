#pragma once

#include <QByteArrayView>
#include <QImageIOHandler>

namespace qw {

// The orientation tag (0x0112) of the first IFD of an EXIF block, as a JPEG's APP1 segment
// ("Exif\0\0" first), a PNG's eXIf chunk or a WebP's EXIF chunk (the TIFF header first, or the
// segment's signature before it) hold it; 1 when absent or unreadable.
int exifOrientation(QByteArrayView exif);

// What Qt does to turn a picture of this EXIF or TIFF orientation (1 to 8) upright.
QImageIOHandler::Transformations orientationTransform(int orientation);

} // namespace qw
