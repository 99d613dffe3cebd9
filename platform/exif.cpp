#include "platform/exif.h"

#include "platform/jpegmarkers.h"

#include <QRegularExpression>
#include <QtEndian>

namespace qw {

namespace {

constexpr quint16 kExifIfdPointer = 0x8769;
constexpr quint16 kDateTimeOriginal = 0x9003;
constexpr quint16 kOffsetTimeOriginal = 0x9011;
constexpr quint16 kOrientation = 0x0112;
constexpr quint16 kTypeAscii = 2;
constexpr quint16 kTypeShort = 3;
constexpr quint16 kTypeLong = 4;
constexpr quint16 kTypeRational = 5;

// A TIFF block as EXIF stores it: either byte order, every read checked against its end.
class Tiff {
public:
    explicit Tiff(QByteArrayView bytes)
        : m_bytes(bytes) {
        if (bytes.size() >= 8 && bytes.startsWith("II"))
            m_little = true;
        else if (bytes.size() < 8 || !bytes.startsWith("MM"))
            m_bytes = {};
    }

    bool valid() const { return !m_bytes.isEmpty() && u16(2) == 42; }
    quint32 firstIfd() const { return u32(4); }

    // The entry of the directory at offset with the tag, as the offset of its 12 bytes.
    std::optional<qsizetype> find(quint32 ifd, quint16 tag) const {
        const quint16 count = u16(ifd);
        for (quint32 i = 0; i < count; ++i) {
            const qsizetype entry = qsizetype(ifd) + 2 + qsizetype(i) * 12;
            if (entry + 12 > m_bytes.size())
                return std::nullopt;
            if (u16(entry) == tag)
                return entry;
        }
        return std::nullopt;
    }

    std::optional<quint32> longValue(qsizetype entry) const {
        if (u16(entry + 2) != kTypeLong || u32(entry + 4) != 1)
            return std::nullopt;
        return u32(entry + 8);
    }

    // A RATIONAL or a SHORT, as a number; nothing for another type or a zero denominator.
    std::optional<double> numberValue(qsizetype entry) const {
        if (u32(entry + 4) != 1)
            return std::nullopt;
        if (u16(entry + 2) == kTypeShort)
            return u16(entry + 8);
        if (u16(entry + 2) != kTypeRational)
            return std::nullopt;
        const quint32 at = u32(entry + 8);
        const quint32 denominator = u32(at + 4);
        if (qsizetype(at) + 8 > m_bytes.size() || denominator == 0)
            return std::nullopt;
        return double(u32(at)) / double(denominator);
    }

    std::optional<quint16> shortValue(qsizetype entry) const {
        if (u16(entry + 2) != kTypeShort || u32(entry + 4) != 1)
            return std::nullopt;
        return u16(entry + 8);
    }

    QByteArrayView asciiValue(qsizetype entry) const {
        const quint32 count = u32(entry + 4);
        if (u16(entry + 2) != kTypeAscii)
            return {};
        // Up to four bytes stand in the entry itself, longer texts elsewhere.
        const qsizetype at = count <= 4 ? entry + 8 : qsizetype(u32(entry + 8));
        if (at < 0 || at + qsizetype(count) > m_bytes.size())
            return {};
        return m_bytes.sliced(at, count);
    }

private:
    quint8 byte(qsizetype at) const {
        return at >= 0 && at < m_bytes.size() ? quint8(m_bytes[at]) : 0;
    }
    quint16 u16(qsizetype at) const {
        const quint16 a = byte(at), b = byte(at + 1);
        return quint16(m_little ? a | b << 8 : a << 8 | b);
    }
    quint32 u32(qsizetype at) const {
        const quint32 a = u16(at), b = u16(at + 2);
        return m_little ? a | b << 16 : a << 16 | b;
    }

    QByteArrayView m_bytes;
    bool m_little = false;
};

// The TIFF block of the JPEG's EXIF segment before the picture data, or an empty view.
QByteArrayView exifBlock(QByteArrayView jpeg) {
    QByteArrayView found;
    walkJpegMarkers(jpeg, [&](uchar marker, qint64 at, qint64 length) {
        if (marker == 0xDA) // the picture data begins: no EXIF before it
            return false;
        if (at + length > jpeg.size())
            return false;
        const QByteArrayView segment = jpeg.sliced(at, length);
        if (marker == 0xE1 && segment.startsWith(QByteArrayView("Exif\0\0", 6))) {
            found = segment.sliced(6);
            return false;
        }
        return true;
    });
    return found;
}

// The TIFF block of a PNG's eXIf chunk before the picture data, or an empty view.
QByteArrayView pngExifBlock(QByteArrayView png) {
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return {};
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.data() + at);
        const QByteArrayView type = png.sliced(at + 4, 4);
        if (type == "IDAT" || length < 0 || at + 12 + length > png.size())
            return {};
        if (type == "eXIf")
            return png.sliced(at + 8, length);
        at += 12 + length;
    }
    return {};
}

// The EXIF block of a JPEG or a PNG.
QByteArrayView exifOf(QByteArrayView head) {
    const QByteArrayView jpeg = exifBlock(head);
    return jpeg.isEmpty() ? pngExifBlock(head) : jpeg;
}

} // namespace

int exifOrientation(QByteArrayView exif) {
    if (exif.startsWith(QByteArrayView("Exif\0\0", 6)))
        exif = exif.sliced(6);
    const Tiff tiff(exif);
    if (!tiff.valid())
        return 1;
    const std::optional<qsizetype> entry = tiff.find(tiff.firstIfd(), kOrientation);
    const int value = entry ? tiff.shortValue(*entry).value_or(1) : 1;
    return value >= 1 && value <= 8 ? value : 1;
}

std::optional<QSizeF> exifResolution(const QByteArray& start) {
    constexpr quint16 kXResolution = 0x011A, kYResolution = 0x011B, kResolutionUnit = 0x0128;
    const Tiff tiff(exifOf(start));
    if (!tiff.valid())
        return std::nullopt;
    const auto number = [&](quint16 tag) -> std::optional<double> {
        const std::optional<qsizetype> entry = tiff.find(tiff.firstIfd(), tag);
        return entry ? tiff.numberValue(*entry) : std::nullopt;
    };
    const std::optional<double> x = number(kXResolution), y = number(kYResolution);
    // Inches when the unit is missing, as EXIF says; 3 is centimetres, 1 no unit at all.
    const double unit = number(kResolutionUnit).value_or(2.0);
    const double perInch = unit == 2.0 ? 1.0 : unit == 3.0 ? 2.54 : 0.0;
    if (!x || !y || *x <= 0 || *y <= 0 || perInch == 0.0)
        return std::nullopt;
    return QSizeF(*x * perInch, *y * perInch);
}

std::optional<CaptureTime> exifCaptureTime(const QByteArray& start) {
    const Tiff tiff(exifOf(start));
    if (!tiff.valid())
        return std::nullopt;
    const std::optional<qsizetype> pointer = tiff.find(tiff.firstIfd(), kExifIfdPointer);
    const std::optional<quint32> exifIfd = pointer ? tiff.longValue(*pointer) : std::nullopt;
    const std::optional<qsizetype> entry =
        exifIfd ? tiff.find(*exifIfd, kDateTimeOriginal) : std::nullopt;
    if (!entry)
        return std::nullopt;
    // "YYYY:MM:DD HH:MM:SS"; cameras without a clock write blanks or zeros, which do not parse.
    const QByteArrayView value = tiff.asciiValue(*entry);
    const QString text = QString::fromLatin1(value.first(qMin<qsizetype>(value.size(), 19)));
    CaptureTime taken;
    taken.local = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!taken.local.isValid())
        return std::nullopt;
    if (const std::optional<qsizetype> offset = tiff.find(*exifIfd, kOffsetTimeOriginal)) {
        static const QRegularExpression form(QStringLiteral("^[+-][0-9]{2}:[0-9]{2}$"));
        const QByteArrayView zone = tiff.asciiValue(*offset);
        const QString zoneText = QString::fromLatin1(zone.first(qMin<qsizetype>(zone.size(), 6)));
        if (form.match(zoneText).hasMatch())
            taken.offset = zoneText;
    }
    return taken;
}

} // namespace qw
