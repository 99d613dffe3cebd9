#include "decode/structurecheck.h"

#include "decode/jpegstream.h"
#include "platform/sourcefile.h"

#include <QtEndian>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace qw {

namespace {

// Read a megabyte at a time: a scan of a camera photo costs a few reads, never its size in
// memory.
constexpr qint64 kBlockBytes = qint64(1) << 20;

// Markers that stand alone; every other one is followed by a two-byte length.
bool standsAlone(uchar marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

} // namespace

namespace {

// Calls `segment(marker, payloadOffset, payloadLength)` for every marker with a length, in
// order; false from it stops the walk early (answered as success).
template <typename OnSegment>
QString walkJpeg(const SourceFile& file, qint64* endOfImage, OnSegment&& segment) {
    // libjpeg's rule everywhere after SOI: bytes up to an 0xFF are skipped (entropy data, or
    // junk it only warns about), fill bytes 0xFF are skipped, 0xFF 0x00 is a stuffed data byte,
    // anything else is a marker. Segments are skipped by their length, so 0xFF bytes inside
    // them (EXIF thumbnails, ICC profiles) are never taken for markers.
    enum { Seek, Marker, LengthHigh, LengthLow, Skip } state = Seek;
    std::vector<char> block(size_t(std::min(kBlockBytes, std::max<qint64>(file.size(), 1))));
    qint64 offset = 2; // past SOI, which the header check has seen
    qint64 skip = 0;
    uchar lengthHigh = 0;
    int scans = 0;
    uchar marker = 0;
    while (offset < file.size()) {
        if (state == Skip) {
            const qint64 jump = std::min(skip, file.size() - offset);
            offset += jump;
            skip -= jump;
            if (skip == 0)
                state = Seek;
            continue;
        }
        const qint64 length = std::min<qint64>(qint64(block.size()), file.size() - offset);
        QString problem;
        if (!file.readAt(offset, block.data(), length, &problem))
            return problem;
        const auto* p = reinterpret_cast<const uchar*>(block.data());
        const uchar* end = p + length;
        while (p < end && state != Skip) {
            switch (state) {
            case Seek:
                p = static_cast<const uchar*>(std::memchr(p, 0xFF, size_t(end - p)));
                if (!p)
                    p = end;
                else {
                    ++p;
                    state = Marker;
                }
                break;
            case Marker: {
                const uchar c = *p++;
                if (c == 0xFF)
                    break;
                if (c == 0xD9) {
                    *endOfImage = offset + (p - reinterpret_cast<const uchar*>(block.data())) - 2;
                    return {};
                }
                // Each scan of a progressive picture makes libjpeg pass over every coefficient
                // again: a few kilobytes of tiny scans would buy minutes of decoding.
                if (c == 0xDA && ++scans > kMaxJpegScans)
                    return QStringLiteral("more than %1 scans, far more than any encoder writes")
                        .arg(kMaxJpegScans);
                marker = c;
                state = c == 0x00 || standsAlone(c) ? Seek : LengthHigh;
                break;
            }
            case LengthHigh:
                lengthHigh = *p++;
                state = LengthLow;
                break;
            case LengthLow:
                // As libjpeg skips: a length below 2 skips nothing.
                skip = std::max(0, (lengthHigh << 8 | *p++) - 2);
                if (!segment(marker, offset + (p - reinterpret_cast<const uchar*>(block.data())),
                             skip))
                    return {};
                state = skip > 0 ? Skip : Seek;
                break;
            case Skip:
                break;
            }
        }
        offset += p - reinterpret_cast<const uchar*>(block.data());
    }
    // libjpeg's words when it runs out of data, as the decoder would report it.
    return QStringLiteral("Premature end of JPEG file");
}

} // namespace

QString checkJpegStructure(const SourceFile& file) {
    qint64 end = -1;
    return walkJpeg(file, &end, [](uchar, qint64, qint64) { return true; });
}

JpegStructure readJpegStructure(const SourceFile& file) {
    JpegStructure structure;
    structure.error = walkJpeg(file, &structure.end, [&](uchar marker, qint64 at, qint64 length) {
        if (structure.scans == 0)
            structure.segments.push_back({marker, at, length});
        if (marker == 0xDA) {
            if (structure.scans == 0)
                structure.scanData = at + length;
            ++structure.scans;
        }
        return true;
    });
    return structure;
}

QString checkPngChunks(QByteArrayView file) {
    qint64 at = 8; // past the signature
    while (at + 12 <= file.size()) {
        const quint32 length = qFromBigEndian<quint32>(file.data() + at);
        const QByteArrayView type = file.sliced(at + 4, 4);
        if (length > quint32(file.size() - at - 12))
            break;
        // A critical chunk's type begins with a capital letter.
        if (!(type[0] & 0x20)) {
            const auto* data = reinterpret_cast<const Bytef*>(type.data());
            const uLong crc = crc32(crc32(0L, Z_NULL, 0), data, uInt(length + 4));
            if (crc != qFromBigEndian<quint32>(file.data() + at + 8 + length))
                return QStringLiteral("the PNG data is damaged (the CRC of its %1 chunk is "
                                      "wrong).")
                    .arg(QString::fromLatin1(type.toByteArray().toPercentEncoding()));
        }
        if (type == "IEND")
            return {};
        at += 12 + qint64(length);
    }
    return QStringLiteral("the PNG data is damaged (it ends before its IEND chunk).");
}

} // namespace qw
