#include "platform/jpegmarkers.h"

#include <algorithm>
#include <cstring>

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

QString walkJpegMarkers(qint64 size, const JpegBytes& bytes, const JpegSegmentSink& segment,
                        qint64* endOfImage) {
    enum { Seek, Marker, LengthHigh, LengthLow, Skip } state = Seek;
    qint64 offset = 2; // past SOI
    qint64 skip = 0;
    uchar lengthHigh = 0;
    uchar marker = 0;
    while (offset < size) {
        if (state == Skip) {
            const qint64 jump = std::min(skip, size - offset);
            offset += jump;
            skip -= jump;
            if (skip == 0)
                state = Seek;
            continue;
        }
        QString problem;
        const QByteArrayView block = bytes(offset, std::min(kBlockBytes, size - offset), &problem);
        if (block.isEmpty())
            return problem;
        const auto* start = reinterpret_cast<const uchar*>(block.data());
        const uchar* p = start;
        const uchar* end = p + block.size();
        while (p < end && state != Skip) {
            switch (state) {
            case Seek:
                p = static_cast<const uchar*>(std::memchr(p, 0xFF, size_t(end - p)));
                if (!p) {
                    p = end;
                } else {
                    ++p;
                    state = Marker;
                }
                break;
            case Marker: {
                const uchar c = *p++;
                if (c == 0xFF)
                    break;
                if (c == 0xD9) {
                    if (endOfImage)
                        *endOfImage = offset + (p - start) - 2;
                    return {};
                }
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
                if (!segment(marker, offset + (p - start), skip))
                    return {};
                state = skip > 0 ? Skip : Seek;
                break;
            case Skip:
                break;
            }
        }
        offset += p - start;
    }
    // libjpeg's words when it runs out of data, as the decoder would report it.
    return QStringLiteral("Premature end of JPEG file");
}

QString walkJpegMarkers(QByteArrayView jpeg, const JpegSegmentSink& segment, qint64* endOfImage) {
    if (!jpeg.startsWith("\xFF\xD8"))
        return QStringLiteral("Not a JPEG file");
    return walkJpegMarkers(
        jpeg.size(),
        [jpeg](qint64 offset, qint64 length, QString*) { return jpeg.sliced(offset, length); },
        segment, endOfImage);
}

} // namespace qw
