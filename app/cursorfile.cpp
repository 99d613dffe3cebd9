/*
 * Parses a Windows cursor file held in memory. readCursorData checks the directory header, picks
 * the largest entry whose data lies inside the file, and decodes it as PNG or as a
 * device-independent bitmap into ARGB32. decodeBitmap finds the info header, palette, colour rows
 * and AND mask by offsets computed from the header, and turns the bottom-up rows top-down. The hot
 * spot comes from the chosen directory entry and is clamped into the decoded image. readCursorFile
 * only adds the file read and a size cap.
 */
#include "app/cursorfile.h"

#include <QFile>
#include <QtEndian>

namespace qw {

namespace {

constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoHeaderSize = 40;
constexpr quint16 kCursorType = 2;

struct Entry {
    QPoint hotSpot;
    qint64 offset = 0;
    qint64 size = 0;
};

quint16 u16(const QByteArray& data, qint64 at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray& data, qint64 at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// Rows of a device-independent bitmap are padded to whole 32-bit words.
qint64 rowBytes(int width, int bitsPerPixel) {
    // For width 10 at 24 bits: 240 bits plus 31 is 271, divided by 32 gives 8 words, so 32 bytes
    // per row.
    return (qint64{width} * bitsPerPixel + 31) / 32 * 4;
}

std::optional<QImage> decodePng(const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes, "PNG"))
        return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A cursor bitmap: an info header, a palette for up to 8 bits per pixel, the colour rows and
// then a one-bit AND mask, both bottom-up. The header's height counts both halves.
std::optional<QImage> decodeBitmap(const QByteArray& bytes) {
    if (bytes.size() < kInfoHeaderSize || u32(bytes, 0) < kInfoHeaderSize)
        return std::nullopt;
    const qint64 headerSize = u32(bytes, 0);
    const auto width = static_cast<qint32>(u32(bytes, 4));
    const auto doubledHeight = static_cast<qint32>(u32(bytes, 8));
    const int bits = u16(bytes, 14);
    const quint32 compression = u32(bytes, 16);
    const quint32 coloursUsed = u32(bytes, 32);
    // A 32 by 32 cursor stores 64 here.
    const int height = doubledHeight / 2;
    if (width < 1 || width > 256 || height < 1 || height > 256 || compression != 0)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return std::nullopt;

    // A paletted bitmap with no colour count gets the full 2^bits entries, 16 for 4 bits; a stated
    // count above 256 is refused.
    const qint64 paletteSize = bits <= 8 ? (coloursUsed ? coloursUsed : 1u << bits) : 0;
    if (paletteSize > 256)
        return std::nullopt;
    const qint64 paletteAt = headerSize;
    const qint64 pixelsAt = paletteAt + paletteSize * 4;
    const qint64 colourStride = rowBytes(width, bits);
    const qint64 maskAt = pixelsAt + colourStride * height;
    const qint64 maskStride = rowBytes(width, 1);
    // Some 32-bit cursors leave the mask out and rely on their alpha alone.
    const bool hasMask = maskAt + maskStride * height <= bytes.size();
    // The colour rows themselves must fit, and only a 32-bit image may go without the mask.
    if (maskAt > bytes.size() || (!hasMask && bits != 32))
        return std::nullopt;

    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    QImage image(width, height, QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Image row y comes from stored row height-1-y.
        const uchar* row = data + pixelsAt + colourStride * (height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (bits == 32) {
                const uchar* p = row + x * 4;
                out[x] = qRgba(p[2], p[1], p[0], p[3]);
                anyAlpha = anyAlpha || p[3] != 0;
            } else if (bits == 24) {
                const uchar* p = row + x * 3;
                out[x] = qRgb(p[2], p[1], p[0]);
            } else {
                const int perByte = 8 / bits;
                // For 4 bits at x=3: two pixels per byte, byte 1, shift 8-4*2=0, so the low
                // nibble; x=2 reads the high nibble of the same byte.
                const int shift = 8 - bits * (x % perByte + 1);
                const qint64 index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
                // An index beyond the palette fails the whole picture instead of reading past the
                // palette.
                if (index >= paletteSize)
                    return std::nullopt;
                const uchar* p = data + paletteAt + index * 4;
                out[x] = qRgb(p[2], p[1], p[0]);
            }
        }
    }
    // Without alpha of its own, a pixel is transparent where the AND mask is set.
    if (bits != 32 || !anyAlpha) {
        if (!hasMask)
            return std::nullopt;
        for (int y = 0; y < height; ++y) {
            const uchar* row = data + maskAt + maskStride * (height - 1 - y);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
                // Opaque pixels get full alpha; masked ones become fully transparent black.
                out[x] = transparent ? qRgba(0, 0, 0, 0) : (out[x] | 0xff000000u);
            }
        }
    }
    return image;
}

} // namespace

std::optional<CursorPicture> readCursorData(const QByteArray& data) {
    if (data.size() < kDirectorySize || u16(data, 0) != 0 || u16(data, 2) != kCursorType)
        return std::nullopt;
    const int count = u16(data, 4);
    // Every directory entry must fit in the data before any entry is read.
    if (count == 0 || kDirectorySize + qint64{count} * kEntrySize > data.size())
        return std::nullopt;

    std::optional<Entry> best;
    int bestArea = -1;
    for (int i = 0; i < count; ++i) {
        const qint64 at = kDirectorySize + qint64{i} * kEntrySize;
        // A width or height byte of 0 stands for 256.
        const int width = static_cast<uchar>(data.at(at)) ? static_cast<uchar>(data.at(at)) : 256;
        const int height =
            static_cast<uchar>(data.at(at + 1)) ? static_cast<uchar>(data.at(at + 1)) : 256;
        const Entry entry{QPoint(u16(data, at + 4), u16(data, at + 6)), u32(data, at + 12),
                          u32(data, at + 8)};
        // An entry with empty or out-of-range data is skipped, not fatal; the file fails only when
        // no entry is left.
        if (entry.offset + entry.size > data.size() || entry.size == 0)
            continue;
        // Strictly greater, so among entries of equal area the first one wins.
        if (width * height > bestArea) {
            best = entry;
            bestArea = width * height;
        }
    }
    if (!best)
        return std::nullopt;

    const QByteArray bytes = data.mid(best->offset, best->size);
    const std::optional<QImage> image =
        bytes.startsWith("\x89PNG") ? decodePng(bytes) : decodeBitmap(bytes);
    if (!image)
        return std::nullopt;
    QPoint hotSpot = best->hotSpot;
    // A hot spot outside the picture is pulled in to its last column or row.
    hotSpot.setX(std::min(hotSpot.x(), image->width() - 1));
    hotSpot.setY(std::min(hotSpot.y(), image->height() - 1));
    return CursorPicture{*image, hotSpot};
}

std::optional<CursorPicture> readCursorFile(const QString& path) {
    QFile file(path);
    // A cursor is a few kilobytes; anything far larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024)
        return std::nullopt;
    return readCursorData(file.readAll());
}

} // namespace qw
