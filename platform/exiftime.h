#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// The capture time EXIF states, read from a JPEG's first bytes: the list sorts by it and a join
// writes the earliest.
namespace qw {

// When a photo was taken, as its camera wrote it: EXIF's DateTimeOriginal of a JPEG and, when
// the camera wrote one, OffsetTimeOriginal ("+01:00"; empty without).
struct CaptureTime {
    QDateTime local;
    QString offset;
};
std::optional<CaptureTime> exifCaptureTime(const QByteArray& jpegStart);

} // namespace qw
