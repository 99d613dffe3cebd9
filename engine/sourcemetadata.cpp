#include "engine/sourcemetadata.h"

#include "platform/exif.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <optional>

namespace qw {

namespace {

// A JPEG's EXIF block and a PNG's pHYs chunk come before the picture data.
constexpr qint64 kHeaderBytes = 128 * 1024;
constexpr double kMetresPerInch = 0.0254;

struct Resolution {
    double x = 0;
    double y = 0;
    bool operator==(const Resolution& other) const {
        return std::abs(x - other.x) < 0.01 && std::abs(y - other.y) < 0.01;
    }
};

// The resolution a JPEG's JFIF segment (else its EXIF block), a PNG's pHYs chunk or a bitmap's
// header states, in dots per inch; nothing when it states none (or only an aspect ratio).
std::optional<Resolution> statedResolution(const QByteArray& head) {
    const auto u16 = [&](qsizetype at) {
        return qFromBigEndian<quint16>(head.data() + at);
    };
    const auto u32 = [&](qsizetype at) {
        return qFromBigEndian<quint32>(head.data() + at);
    };
    if (head.startsWith("\xFF\xD8\xFF\xE0") && head.size() >= 18 &&
        head.sliced(6).startsWith(QByteArrayView("JFIF\0", 5))) {
        const int unit = quint8(head[13]);
        const double perInch = unit == 1 ? 1.0 : unit == 2 ? 2.54 : 0.0;
        if (perInch > 0.0 && u16(14) != 0 && u16(16) != 0)
            return Resolution{u16(14) * perInch, u16(16) * perInch};
    }
    // Cameras write no JFIF segment, or one with an aspect ratio only, and the resolution in EXIF.
    if (head.startsWith("\xFF\xD8")) {
        if (const std::optional<QSizeF> exif = exifResolution(head))
            return Resolution{exif->width(), exif->height()};
        return std::nullopt;
    }
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        // Chunks until the picture data: length, type, data, CRC.
        for (qsizetype at = 8; at + 8 <= head.size();) {
            const qsizetype length = u32(at);
            const QByteArrayView type = QByteArrayView(head).sliced(at + 4, 4);
            if (type == "IDAT" || at + 12 + length > head.size())
                break;
            if (type == "pHYs" && length == 9) {
                if (quint8(head[at + 16]) != 1 || u32(at + 8) == 0 || u32(at + 12) == 0)
                    return std::nullopt; // an aspect ratio only
                return Resolution{u32(at + 8) * kMetresPerInch, u32(at + 12) * kMetresPerInch};
            }
            at += 12 + length;
        }
        return std::nullopt;
    }
    if (head.startsWith("BM") && head.size() >= 46) {
        const qint32 x = qFromLittleEndian<qint32>(head.data() + 38);
        const qint32 y = qFromLittleEndian<qint32>(head.data() + 42);
        if (x <= 0 || y <= 0)
            return std::nullopt;
        return Resolution{x * kMetresPerInch, y * kMetresPerInch};
    }
    return std::nullopt;
}

} // namespace

OutputMetadata gatherMetadata(const QStringList& paths) {
    OutputMetadata metadata;
    metadata.srgb = true;
    std::optional<QDateTime> earliest;
    std::optional<Resolution> common;
    bool agree = true;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QFile file(paths[i]);
        const QByteArray head =
            file.open(QIODevice::ReadOnly) ? file.read(kHeaderBytes) : QByteArray();
        if (const std::optional<CaptureTime> taken = exifCaptureTime(head)) {
            // With an offset the moments compare in UTC; without, as the clocks read.
            QDateTime moment = taken->local;
            moment.setTimeSpec(Qt::UTC);
            if (!taken->offset.isEmpty()) {
                const int sign = taken->offset.startsWith(QLatin1Char('-')) ? -1 : 1;
                const int minutes =
                    taken->offset.mid(1, 2).toInt() * 60 + taken->offset.mid(4, 2).toInt();
                moment = moment.addSecs(-sign * minutes * 60);
            }
            if (!earliest || moment < *earliest) {
                earliest = moment;
                metadata.dateTimeOriginal =
                    taken->local.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
                metadata.offsetTimeOriginal = taken->offset;
            }
        }
        const std::optional<Resolution> stated = statedResolution(head);
        if (i == 0)
            common = stated;
        else if (!stated || !common || !(*stated == *common))
            agree = false;
    }
    if (agree && common) {
        metadata.dotsPerInchX = common->x;
        metadata.dotsPerInchY = common->y;
    }
    return metadata;
}

} // namespace qw
