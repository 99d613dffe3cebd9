/*
 * Reads just enough of a file's bytes to check it or pull out metadata, without a full decode.
 * checkGif walks the GIF block structure to the first image and widens the logical screen to cover
 * it. It then counts the pixels that image's LZW data yields, without building a string table.
 * readPngMetadata and readWebpMetadata walk the chunk lists for an orientation and an ICC profile,
 * inflating a PNG's compressed profile with zlib. The two metadata walks stop at the first chunk
 * whose length runs past the data and return what they have found so far.
 */
#include "decode/pictureheaders.h"

#include "decode/orientation.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <zlib.h>

namespace qw {

namespace {

// GIF stores its 16-bit fields little-endian. Each caller here checks that two bytes remain at
// `at`.
quint16 u16(QByteArrayView data, qint64 at) {
    return qFromLittleEndian<quint16>(data.data() + at);
}

QString damagedGif(const QString& what) {
    return QStringLiteral("the GIF data is damaged (%1).").arg(what);
}

// Sub-blocks from `at` on, each a length byte and its bytes, up to an empty one. Appends their
// bytes to *into when given. False when the file ends first.
bool readSubBlocks(QByteArrayView file, qint64& at, QByteArray* into) {
    // On success, `at` lies just past the zero terminator. A length that runs past the file fails
    // without appending the partial block.
    while (at < file.size()) {
        const qint64 length = uchar(file[at++]);
        if (length == 0)
            return true;
        if (at + length > file.size())
            return false;
        if (into)
            into->append(file.data() + at, length);
        at += length;
    }
    return false;
}

// The pixels the LZW data yields, at most `wanted`; -1 when a code is out of place.
qint64 lzwPixels(QByteArrayView data, int minimumCodeSize, qint64 wanted) {
    // Only each code's string length is kept, not the string, since only the pixel count matters.
    // For example, with minimum code size 2: clear is 4, end is 5 and the first new code is 6.
    // Codes start 3 bits wide, grow to 4 bits once the next code reaches 8, and so on up to 12
    // bits.
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    std::array<quint16, 4096> lengths{};
    for (int i = 0; i < clear; ++i)
        lengths[size_t(i)] = 1;
    int codeSize = minimumCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    qint64 pixels = 0;
    quint32 bits = 0;
    int held = 0;
    qint64 at = 0;
    while (pixels < wanted) {
        while (held < codeSize && at < data.size()) {
            bits |= quint32(uchar(data[at++])) << held;
            held += 8;
        }
        if (held < codeSize)
            break;
        const int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        held -= codeSize;
        if (code == clear) {
            codeSize = minimumCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end)
            break;
        int length = 0;
        // The first code after a clear must be a literal. It is one pixel long and adds no table
        // entry.
        if (previous < 0) {
            if (code >= clear)
                return -1;
            length = 1;
        } else {
            if (code > next || (code == next && next >= 4096))
                return -1;
            // A code equal to next is the one being defined: its string is the previous string
            // plus one pixel, so one longer. Once 4096 entries exist, the table stops growing
            // until a clear.
            length = code < next ? lengths[size_t(code)] : lengths[size_t(previous)] + 1;
            if (next < 4096)
                lengths[size_t(next++)] = quint16(std::min(lengths[size_t(previous)] + 1, 65535));
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        pixels += length;
        previous = code;
    }
    // Data that runs out before an end code returns the pixels it yielded, which checkGif reports
    // as a short frame.
    return std::min(pixels, wanted);
}

} // namespace

// Only the first frame is checked. Any extensions before it are skipped.
QString checkGif(QByteArrayView file, QSize* screen) {
    if (file.size() < 13 || !(file.startsWith("GIF87a") || file.startsWith("GIF89a")))
        return damagedGif(QStringLiteral("its header is cut short"));
    *screen = QSize(u16(file, 6), u16(file, 8));
    qint64 at = 13;
    // A global colour table follows the 13-byte header when bit 7 of byte 10 is set. It takes 3 x
    // 2^(n+1) bytes, so n = 7 gives 768.
    if (file[10] & 0x80)
        at += 3 * (qint64(2) << (file[10] & 7));
    while (at < file.size()) {
        const char block = file[at++];
        if (block == 0x21) { // an extension: its label, then its sub-blocks
            ++at;
            if (!readSubBlocks(file, at, nullptr))
                break;
            continue;
        }
        if (block == 0x3B)
            return damagedGif(QStringLiteral("it ends before its first frame"));
        if (block != 0x2C)
            return damagedGif(QStringLiteral("an unknown block at byte %1").arg(at - 1));
        if (at + 9 > file.size())
            break;
        const int left = u16(file, at);
        const int top = u16(file, at + 2);
        const qint64 width = u16(file, at + 4);
        const qint64 height = u16(file, at + 6);
        const char flags = file[at + 8];
        at += 9;
        if (flags & 0x80)
            at += 3 * (qint64(2) << (flags & 7));
        if (width == 0 || height == 0)
            return damagedGif(QStringLiteral("its first frame has no pixels"));
        *screen = screen->expandedTo(QSize(left + int(width), top + int(height)));
        if (at >= file.size())
            break;
        const int codeSize = uchar(file[at++]);
        if (codeSize < 1 || codeSize > 11)
            return damagedGif(QStringLiteral("an LZW code size of %1").arg(codeSize));
        QByteArray lzw;
        if (!readSubBlocks(file, at, &lzw))
            break;
        // Both sides are at most 65535, so the product fits easily in 64 bits.
        const qint64 wanted = width * height;
        const qint64 pixels = lzwPixels(lzw, codeSize, wanted);
        if (pixels < 0)
            return damagedGif(QStringLiteral("a code out of place in the first frame"));
        if (pixels < wanted)
            return damagedGif(QStringLiteral("the first frame ends after %1 of its %2 pixels")
                                  .arg(pixels)
                                  .arg(wanted));
        return {};
    }
    return damagedGif(QStringLiteral("the file ends inside its first frame"));
}

namespace {

// A profile is a few kilobytes; a chunk that inflates past this is not one.
constexpr uLong kMostProfileBytes = 16 << 20;

// Inflates 16 KiB at a time until the stream ends, an error occurs or the output reaches
// kMostProfileBytes. Anything other than a complete stream gives an empty array, so a profile cut
// off by the cap is dropped.
QByteArray inflated(QByteArrayView deflated) {
    QByteArray out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = uInt(deflated.size());
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK && out.size() < qsizetype(kMostProfileBytes)) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? out : QByteArray();
}

} // namespace

EmbeddedMetadata readPngMetadata(QByteArrayView file) {
    EmbeddedMetadata meta;
    // Starts past the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte type,
    // the data and a 4-byte CRC, hence 12 + length. A length that runs past the file ends the
    // walk.
    qint64 at = 8;
    while (at + 12 <= file.size()) {
        const quint32 length = qFromBigEndian<quint32>(file.data() + at);
        if (length > quint32(file.size() - at - 12))
            break;
        const QByteArrayView type = file.sliced(at + 4, 4);
        const QByteArrayView data = file.sliced(at + 8, length);
        // A later eXIf or iCCP chunk overwrites what an earlier one set.
        if (type == "eXIf") {
            meta.orientation = exifOrientation(data);
        } else if (type == "iCCP") {
            // A name of 1 to 79 bytes, its end, the method (0: deflate), then the profile.
            const qsizetype end = data.indexOf('\0');
            if (end > 0 && end + 2 <= data.size() && data[end + 1] == 0)
                meta.icc = inflated(data.sliced(end + 2));
        } else if (type == "IEND") {
            break;
        }
        at += 12 + qint64(length);
    }
    return meta;
}

EmbeddedMetadata readWebpMetadata(QByteArrayView file) {
    EmbeddedMetadata meta;
    qint64 at = 12; // past "RIFF", the size and "WEBP"
    while (at + 8 <= file.size()) {
        // The length sits after the 4-byte type, little-endian, and excludes the 8-byte chunk
        // header.
        const quint32 length = qFromLittleEndian<quint32>(file.data() + at + 4);
        if (length > quint32(file.size() - at - 8))
            break;
        const QByteArrayView type = file.sliced(at, 4);
        const QByteArrayView data = file.sliced(at + 8, length);
        if (type == "EXIF")
            meta.orientation = exifOrientation(data);
        else if (type == "ICCP")
            meta.icc = data.toByteArray();
        // RIFF chunks are padded to an even size: a 5-byte chunk moves `at` by 8 + 5 + 1 = 14.
        at += 8 + qint64(length) + (length & 1);
    }
    return meta;
}

} // namespace qw
