#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <optional>

// The one reader of EXIF blocks (a TIFF structure of tagged directories, either byte order,
// every read checked against the block's end): the orientation every decoder turns pictures
// upright by, and the capture time and the resolution, read from a JPEG's or PNG's first bytes:
// the list sorts by the time, and a join writes the earliest time and the resolution the
// pictures share.
namespace qw {

// The orientation tag (0x0112) of the first IFD of an EXIF block, as a JPEG's APP1 segment
// ("Exif\0\0" first), a PNG's eXIf chunk or a WebP's EXIF chunk (the TIFF header first, or the
// segment's signature before it) hold it; 1 when absent or unreadable.
int exifOrientation(QByteArrayView exif);

// When a photo was taken, as its camera wrote it: EXIF's DateTimeOriginal of a JPEG (or of a
// PNG's eXIf chunk) and, when the camera wrote one, OffsetTimeOriginal ("+01:00"; empty without).
struct CaptureTime {
    QDateTime local;
    QString offset;
};
std::optional<CaptureTime> exifCaptureTime(const QByteArray& start);

// The resolution EXIF states for a JPEG, in dots per inch across and down; nothing without one.
std::optional<QSizeF> exifResolution(const QByteArray& start);

} // namespace qw
