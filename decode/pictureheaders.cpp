#include "decode/pictureheaders.h"

#include <QtEndian>
#include <algorithm>
#include <array>

namespace qw {

namespace {

quint16 u16(QByteArrayView data, qint64 at) {
    return qFromLittleEndian<quint16>(data.data() + at);
}

quint32 u32(QByteArrayView data, qint64 at) {
    return qFromLittleEndian<quint32>(data.data() + at);
}

enum BmpCompression : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };

QString damagedBmp(const QString& what) {
    return QStringLiteral("the BMP data is damaged (%1).").arg(what);
}

} // namespace

QString readBmpHeader(QByteArrayView head, qint64 fileSize, BmpHeader* header) {
    if (head.size() < 26 || head[0] != 'B' || head[1] != 'M')
        return damagedBmp(QStringLiteral("its header is cut short"));
    const quint32 infoSize = u32(head, 14);
    qint64 width = 0;
    qint64 height = 0;
    quint32 compression = Rgb;
    if (infoSize == 12) { // the OS/2 header: 16-bit sides, never compressed, always bottom-up
        width = u16(head, 18);
        height = u16(head, 20);
        header->bitsPerPixel = u16(head, 24);
    } else if (infoSize >= 40 && infoSize <= 124 && head.size() >= 34) {
        width = qint32(u32(head, 18));
        height = qint32(u32(head, 22));
        header->bitsPerPixel = u16(head, 28);
        compression = u32(head, 30);
    } else {
        return damagedBmp(QStringLiteral("an info header of %1 bytes").arg(infoSize));
    }
    header->topDown = height < 0;
    height = std::abs(height);
    if (width < 1 || height < 1)
        return damagedBmp(QStringLiteral("it claims %1 x %2 pixels").arg(width).arg(height));
    header->size = QSize(int(width), int(height));
    const int bits = header->bitsPerPixel;
    const bool known = (compression == Rgb && (bits == 1 || bits == 4 || bits == 8 || bits == 16 ||
                                               bits == 24 || bits == 32)) ||
                       ((compression == BitFields || compression == AlphaBitFields) &&
                        (bits == 16 || bits == 32)) ||
                       (compression == Rle8 && bits == 8) || (compression == Rle4 && bits == 4);
    if (!known)
        return QStringLiteral("it is a BMP of %1 bits per pixel and compression %2, which is "
                              "not supported.")
            .arg(bits)
            .arg(compression);
    header->runLength = compression == Rle8 || compression == Rle4;
    if (header->runLength && header->topDown)
        return damagedBmp(QStringLiteral("compressed rows cannot be stored top-down"));
    header->dataOffset = u32(head, 10);
    if (header->dataOffset < 14 + qint64(infoSize) || header->dataOffset >= fileSize)
        return damagedBmp(QStringLiteral("its pixels start at byte %1").arg(header->dataOffset));
    header->rowBytes = (width * bits + 31) / 32 * 4;
    if (header->runLength)
        return {};
    const qint64 rowsHeld = (fileSize - header->dataOffset) / header->rowBytes;
    if (rowsHeld < height)
        return QStringLiteral("the BMP file is truncated: it holds %1 of the %2 rows it claims.")
            .arg(rowsHeld)
            .arg(height);
    return {};
}

// The format lets "end of line", "end of picture" and "move" codes leave pixels unset, and real
// encoders leave some as background; but data that describes less than a quarter of the pixels
// claims a size it does not back (a few bytes would otherwise buy a decode of any size).
QString checkBmpRunLengths(QByteArrayView data, const BmpHeader& header) {
    const bool four = header.bitsPerPixel == 4;
    const qint64 width = header.size.width();
    const qint64 height = header.size.height();
    qint64 row = 0;
    qint64 x = 0;
    qint64 described = 0;
    qint64 at = 0;
    const auto run = [&](qint64 pixels) {
        described += std::clamp<qint64>(width - x, 0, pixels);
        x += pixels;
    };
    while (row < height) {
        if (at + 2 > data.size())
            return damagedBmp(
                QStringLiteral("the compressed rows end at row %1 of %2").arg(row).arg(height));
        const uchar count = uchar(data[at]);
        const uchar code = uchar(data[at + 1]);
        at += 2;
        if (count > 0) {
            run(count);
            continue;
        }
        if (code == 0) { // end of line
            ++row;
            x = 0;
        } else if (code == 1) { // end of picture
            break;
        } else if (code == 2) { // move right and down
            if (at + 2 > data.size())
                continue;
            x += uchar(data[at]);
            row += uchar(data[at + 1]);
            at += 2;
        } else { // `code` pixels stored as they are, padded to an even byte count
            const qint64 bytes = four ? (code + 1) / 2 : code;
            at += (bytes + 1) & ~qint64(1);
            run(code);
        }
    }
    if (described < width * height / 4)
        return damagedBmp(QStringLiteral("its compressed rows describe %1 of its %2 pixels")
                              .arg(described)
                              .arg(width * height));
    return {};
}

namespace {

QString damagedGif(const QString& what) {
    return QStringLiteral("the GIF data is damaged (%1).").arg(what);
}

// Sub-blocks from `at` on, each a length byte and its bytes, up to an empty one. Appends their
// bytes to *into when given. False when the file ends first.
bool readSubBlocks(QByteArrayView file, qint64& at, QByteArray* into) {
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
        if (previous < 0) {
            if (code >= clear)
                return -1;
            length = 1;
        } else {
            if (code > next || (code == next && next >= 4096))
                return -1;
            length = code < next ? lengths[size_t(code)] : lengths[size_t(previous)] + 1;
            if (next < 4096)
                lengths[size_t(next++)] = quint16(std::min(lengths[size_t(previous)] + 1, 65535));
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        pixels += length;
        previous = code;
    }
    return std::min(pixels, wanted);
}

} // namespace

QString checkGif(QByteArrayView file, QSize* screen) {
    if (file.size() < 13 || !(file.startsWith("GIF87a") || file.startsWith("GIF89a")))
        return damagedGif(QStringLiteral("its header is cut short"));
    *screen = QSize(u16(file, 6), u16(file, 8));
    qint64 at = 13;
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

} // namespace qw
