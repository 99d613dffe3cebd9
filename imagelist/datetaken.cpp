#include "imagelist/datetaken.h"

#include <QFile>
#include <QFileInfo>

namespace qw {

namespace {

// An APP1 segment is at most 64 KiB and comes before the picture data, usually first.
constexpr qint64 kHeaderBytes = 128 * 1024;

} // namespace

std::optional<QDateTime> exifDateTaken(const QByteArray& jpegStart) {
    if (std::optional<CaptureTime> taken = exifCaptureTime(jpegStart))
        return taken->local;
    return std::nullopt;
}

std::optional<QDateTime> exifDateTaken(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return exifDateTaken(file.read(kHeaderBytes));
}

std::optional<QDateTime> dateTaken(const QString& path) {
    if (std::optional<QDateTime> taken = exifDateTaken(path))
        return taken;
    const QDateTime modified = QFileInfo(path).lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return modified;
}

} // namespace qw
