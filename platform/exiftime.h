#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <optional>

// The capture time and the resolution EXIF states, read from a JPEG's or PNG's first bytes: the
// list sorts by the time, and a join writes the earliest time and the resolution the pictures
// share.
namespace qw {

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
