#include "decode/structurecheck.h"

#include "decode/jpegstream.h"
#include "platform/jpegmarkers.h"
#include "platform/sourcefile.h"

#include <QtEndian>
#include <algorithm>
#include <vector>
#include <zlib.h>

namespace qw {

namespace {

// Read a megabyte at a time: a scan of a camera photo costs a few reads, never its size in
// memory.
constexpr qint64 kBlockBytes = qint64(1) << 20;

// Walks the file's markers (see walkJpegMarkers), refusing more scans than kMaxJpegScans.
QString walkJpeg(const SourceFile& file, qint64* endOfImage, const JpegSegmentSink& segment) {
    std::vector<char> block(size_t(std::min(kBlockBytes, std::max<qint64>(file.size(), 1))));
    const auto read = [&](qint64 offset, qint64 length, QString* problem) {
        return file.readAt(offset, block.data(), length, problem)
                   ? QByteArrayView(block.data(), length)
                   : QByteArrayView();
    };
    int scans = 0;
    bool tooMany = false;
    const QString problem = walkJpegMarkers(
        file.size(), read,
        [&](uchar marker, qint64 at, qint64 length) {
            // Each scan of a progressive picture makes libjpeg pass over every coefficient
            // again: a few kilobytes of tiny scans would buy minutes of decoding.
            if (marker == 0xDA && ++scans > kMaxJpegScans) {
                tooMany = true;
                return false;
            }
            return segment(marker, at, length);
        },
        endOfImage);
    if (tooMany)
        return QStringLiteral("more than %1 scans, far more than any encoder writes")
            .arg(kMaxJpegScans);
    return problem;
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
