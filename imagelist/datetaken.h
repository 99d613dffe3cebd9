#pragma once

#include "platform/exif.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace qw {

// The moment a photo was taken as its camera wrote it: the EXIF DateTimeOriginal of a JPEG or of a
// PNG's eXIf chunk, in local time. Nothing for other files, a picture without it, or a value the
// camera left blank.
std::optional<QDateTime> exifDateTaken(const QString& path);
// The same, read from a JPEG's first bytes (the EXIF block sits before the picture data).
std::optional<QDateTime> exifDateTaken(const QByteArray& jpegStart);

// The date a "Sort by Date Taken" goes by: the EXIF date, else the file's modification time;
// nothing when the file cannot be read at all.
std::optional<QDateTime> dateTaken(const QString& path);

} // namespace qw
