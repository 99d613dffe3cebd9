/*
 * Parses and decodes BMP pictures. readBmpHeader checks the file and info headers and fills a
 * BmpHeader with sizes, masks, palette and row stride. For uncompressed data it also checks that
 * the file holds every row it claims. The other functions all read that filled header.
 * decodeBmpRows turns a block of stored uncompressed rows into 32-bit pixels in top-down order.
 * For run-length data, checkBmpRunLengths counts the pixels it describes without making an image,
 * and decodeBmpRunLengths draws it into one ARGB32 picture.
 */
#include "decode/bmp.h"

#include <QtEndian>
#include <algorithm>
#include <bit>

namespace qw {

namespace {

// No bounds check is made here; readBmpHeader checks the length of head before it reads fields.
quint16 u16(QByteArrayView data, qint64 at) {
    return qFromLittleEndian<quint16>(data.data() + at);
}

quint32 u32(QByteArrayView data, qint64 at) {
    return qFromLittleEndian<quint32>(data.data() + at);
}

// These are values of the info header's compression field; readBmpHeader refuses Jpeg and Png.
enum BmpCompression : quint32 {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    Jpeg = 4,
    Png = 5,
    AlphaBitFields = 6
};

QString damagedBmp(const QString& what) {
    return QStringLiteral("the BMP data is damaged (%1).").arg(what);
}

QString unsupported(int bits, quint32 compression) {
    return QStringLiteral("it is a BMP of %1 bits per pixel and compression %2, which is not "
                          "supported.")
        .arg(bits)
        .arg(compression);
}

// A mask's bits must be one run; the channels must not share any.
bool contiguous(quint32 mask) {
    // A zero mask, meaning an absent channel, passes. Otherwise the mask is shifted down to its
    // lowest set bit, and a single run then has the form 2^k - 1, whose AND with itself plus one
    // is zero. 0x03E0 becomes 0x1F, and 0x1F & 0x20 is 0. 0x0500 becomes 5, and 5 & 6 is 4, so it
    // fails.
    if (mask == 0)
        return true;
    const quint32 shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// A channel of `bits` bits (the value's top bits at the mask's top) widened or narrowed to 8 by
// repeating its bits, so that the largest value is 255 and the smallest 0.
uchar scaled(quint32 value, quint32 mask) {
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    quint32 v = (value & mask) >> shift;
    // Eight or more bits keep only their top 8.
    if (bits >= 8)
        return uchar(v >> (bits - 8));
    quint32 out = 0;
    int filled = 0;
    // Fewer bits are repeated until at least 8 are filled, and then the top 8 are kept. With the
    // mask 0x7C00, 31 gives 1023 over 10 bits, shifted right by 2 to 255; 16 gives 528, which
    // becomes 132.
    while (filled < 8) {
        out = (out << bits) | v;
        filled += bits;
    }
    return uchar(out >> (filled - 8));
}

// Builds the message for an index past the palette's end; both decoders use it.
QString badIndex(int index, const BmpHeader& header) {
    return damagedBmp(QStringLiteral("a pixel uses colour %1 of a palette of %2")
                          .arg(index)
                          .arg(header.palette.size()));
}

} // namespace

QString readBmpHeader(QByteArrayView head, qint64 fileSize, BmpHeader* header) {
    // 26 bytes cover the 14-byte file header and every field an OS/2 1.x header needs. The info
    // size read next decides how much more must be present, capped at 124 because no field beyond
    // that is read.
    if (head.size() < 26 || head[0] != 'B' || head[1] != 'M')
        return damagedBmp(QStringLiteral("its header is cut short"));
    const quint32 infoSize = u32(head, 14);
    if (head.size() < 14 + qint64(std::min<quint32>(infoSize, 124)))
        return damagedBmp(QStringLiteral("its header is cut short"));
    qint64 width = 0;
    qint64 height = 0;
    int planes = 1;
    quint32 compression = Rgb;
    quint32 coloursUsed = 0;
    // Palette entries take 4 bytes, except in OS/2 1.x files.
    int entryBytes = 4;
    // tableAt is where the palette begins (or, after an INFO header, the colour masks), just after
    // the info header. It is also the lowest offset at which the pixels may start.
    qint64 tableAt = 14 + qint64(infoSize);
    const bool windows =
        infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
    if (infoSize == 12) { // OS/2 1.x: 16-bit sides, never compressed, 3-byte palette entries
        width = u16(head, 18);
        // The 16-bit height is read as signed, so a negative one marks top-down rows as it does in
        // the later headers.
        height = qint16(u16(head, 20));
        planes = u16(head, 22);
        header->bitsPerPixel = u16(head, 24);
        entryBytes = 3;
    } else if (windows || (infoSize >= 16 && infoSize <= 64)) {
        // INFO and its successors, or OS/2 2.x, whose header may end after any field.
        width = qint32(u32(head, 18));
        height = qint32(u32(head, 22));
        planes = u16(head, 26);
        header->bitsPerPixel = u16(head, 28);
        // A short OS/2 2.x header may end before the compression or colours-used field; a missing
        // field keeps its default.
        compression = infoSize >= 20 ? u32(head, 30) : Rgb;
        coloursUsed = infoSize >= 36 ? u32(head, 46) : 0;
        // OS/2 2.x's compression 3 is Huffman coding and 4 is RLE24, neither of which we read.
        if (!windows && compression > Rle4)
            return unsupported(header->bitsPerPixel, compression);
    } else {
        return damagedBmp(QStringLiteral("an info header of %1 bytes").arg(infoSize));
    }
    if (planes != 1)
        return damagedBmp(QStringLiteral("it has %1 planes, where a BMP has 1").arg(planes));
    // A negative height marks rows stored top first; otherwise the bottom row is stored first.
    header->topDown = height < 0;
    height = std::abs(height);
    if (width < 1 || height < 1)
        return damagedBmp(QStringLiteral("it claims %1 x %2 pixels").arg(width).arg(height));
    header->size = QSize(int(width), int(height));
    const int bits = header->bitsPerPixel;
    const bool masked = compression == BitFields || compression == AlphaBitFields;
    // Only these pairs are decoded: plain RGB at the listed depths, bit fields at 16 or 32 bits,
    // RLE8 at 8 bits and RLE4 at 4 bits.
    const bool known = (compression == Rgb && (bits == 1 || bits == 2 || bits == 4 || bits == 8 ||
                                               bits == 16 || bits == 24 || bits == 32)) ||
                       (masked && (bits == 16 || bits == 32)) ||
                       (compression == Rle8 && bits == 8) || (compression == Rle4 && bits == 4);
    if (!known)
        return unsupported(bits, compression);
    header->runLength = compression == Rle8 || compression == Rle4;
    if (header->runLength && header->topDown)
        return damagedBmp(QStringLiteral("compressed rows cannot be stored top-down"));
    header->dataOffset = u32(head, 10);
    // The pixels must start after the headers and inside the file.
    if (header->dataOffset < tableAt || header->dataOffset >= fileSize)
        return damagedBmp(QStringLiteral("its pixels start at byte %1").arg(header->dataOffset));

    if (masked) {
        // In an INFO header the masks follow it; later headers hold them at the same place.
        const qint64 at = 54;
        // An INFO header stores three masks after itself for plain bit fields and four for alpha
        // bit fields. Headers of 56 bytes or more hold four masks within themselves, and 52-byte
        // headers hold three.
        const int count = infoSize == 40   ? (compression == AlphaBitFields ? 4 : 3)
                          : infoSize >= 56 ? 4
                                           : 3;
        // Only after an INFO header do the masks lie between header and palette, so the palette
        // start moves past them.
        if (infoSize == 40)
            tableAt += 4 * count;
        if (head.size() < at + 4 * count || header->dataOffset < tableAt)
            return damagedBmp(QStringLiteral("its colour masks are cut short"));
        for (int c = 0; c < count; ++c)
            header->masks[size_t(c)] = u32(head, at + 4 * c);
        // Each mask must be one run, no two may overlap, and each must fit in the pixel's width.
        const quint32 all = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        quint32 seen = 0;
        for (const quint32 mask : header->masks) {
            if (!contiguous(mask) || (mask & seen) || (mask & ~all))
                return damagedBmp(QStringLiteral("colour masks %1, %2, %3 and %4")
                                      .arg(header->masks[0], 0, 16)
                                      .arg(header->masks[1], 0, 16)
                                      .arg(header->masks[2], 0, 16)
                                      .arg(header->masks[3], 0, 16));
            seen |= mask;
        }
        // Alpha is read only when an alpha mask is given; otherwise pixels are opaque.
        header->alpha = header->masks[3] != 0;
    } else if (bits == 16) {
        // Plain 16-bit pixels are 5-5-5 with the top bit unused. Plain 24- and 32-bit pixels are
        // 8-8-8, and the top byte of a 32-bit pixel is not read.
        header->masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (bits == 24 || bits == 32) {
        header->masks = {0xFF0000, 0xFF00, 0xFF, 0};
    }

    if (bits <= 8) {
        // As many entries as it says it uses (all 2^bits when it says none), no more than lie
        // between the headers and the pixels: OS/2 files often hold fewer than 2^bits.
        const qint64 most = qint64(1) << bits;
        qint64 count = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
        // With 8 bits and no declared count, up to 256 entries are allowed; if the pixels start 64
        // bytes after tableAt, only 16 four-byte entries are kept.
        count = std::min(count, (header->dataOffset - tableAt) / entryBytes);
        if (count < 1)
            return damagedBmp(QStringLiteral("it has no palette"));
        if (head.size() < tableAt + count * entryBytes)
            return damagedBmp(QStringLiteral("its palette is cut short"));
        header->palette.resize(qsizetype(count));
        for (qint64 i = 0; i < count; ++i) {
            const char* e = head.data() + tableAt + i * entryBytes;
            // Entries are stored blue, green, red; a fourth byte, where present, is not read.
            header->palette[qsizetype(i)] = qRgb(uchar(e[2]), uchar(e[1]), uchar(e[0]));
        }
    }

    // Each stored row is padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes, and
    // (72 + 31) / 32 * 4 gives 12.
    header->rowBytes = (width * bits + 31) / 32 * 4;
    // Compressed rows have no fixed length, so their row count is not checked here;
    // checkBmpRunLengths judges that data.
    if (header->runLength)
        return {};
    // Counts the whole rows between the pixel offset and the end of the file; a short file gets
    // its own message instead of the damaged one.
    const qint64 rowsHeld = (fileSize - header->dataOffset) / header->rowBytes;
    if (rowsHeld < height)
        return QStringLiteral("the BMP file is truncated: it holds %1 of the %2 rows it claims.")
            .arg(rowsHeld)
            .arg(height);
    return {};
}

QString decodeBmpRows(QByteArrayView rows, const BmpHeader& header, int first, int count,
                      QImage* out) {
    const int width = header.size.width();
    const int height = header.size.height();
    const int bits = header.bitsPerPixel;
    // rows must hold, back to back, the count stored rows for output rows first to first + count -
    // 1, and storedFirst is the stored index of its first row. Bottom-up with height 10, first 2
    // and count 3, storedFirst is 5. Output row 2 is stored row 7, two rows into the view, and
    // output row 4 is stored row 5, at its start.
    const int storedFirst = header.topDown ? first : height - first - count;
    const auto& m = header.masks;
    for (int i = 0; i < count; ++i) {
        const int storedRow = header.topDown ? first + i : height - 1 - (first + i);
        const auto* in = reinterpret_cast<const uchar*>(rows.data()) +
                         qint64(storedRow - storedFirst) * header.rowBytes;
        // Rows are written as 32-bit pixels, so out must have a 32-bit format and at least count
        // rows of width pixels.
        auto* o = reinterpret_cast<QRgb*>(out->scanLine(i));
        if (bits <= 8) {
            const int perByte = 8 / bits;
            const int mask = (1 << bits) - 1;
            for (int x = 0; x < width; ++x) {
                // Pixels are packed from the high bits down. At 4 bits, x = 3 lies in byte 1 with
                // shift 8 - 4 * 2 = 0, the low nibble.
                const int shift = 8 - bits * (x % perByte + 1);
                const int index = (in[x / perByte] >> shift) & mask;
                // A palette may hold fewer than 2^bits entries, so each index is checked against
                // its real length.
                if (index >= header.palette.size())
                    return badIndex(index, header);
                o[x] = header.palette[index];
            }
            continue;
        }
        const int bytes = bits / 8;
        for (int x = 0; x < width; ++x, in += bytes) {
            // Pixels are little-endian; a 24-bit pixel is put together from its three bytes.
            const quint32 v = bytes == 2   ? quint32(in[0] | in[1] << 8)
                              : bytes == 3 ? quint32(in[0] | in[1] << 8 | in[2] << 16)
                                           : qFromLittleEndian<quint32>(in);
            o[x] = qRgba(scaled(v, m[0]), scaled(v, m[1]), scaled(v, m[2]),
                         header.alpha ? scaled(v, m[3]) : 255);
        }
    }
    return {};
}

// The format lets "end of line", "end of picture" and "move" codes leave pixels unset, and real
// encoders leave some as background; but data that describes less than a quarter of the pixels
// claims a size it does not back (a few bytes would otherwise buy a decode of any size).
QString checkBmpRunLengths(QByteArrayView data, const BmpHeader& header) {
    // Walks the codes the same way decodeBmpRunLengths does, but only counts pixels and skips
    // literal bytes unread.
    const bool four = header.bitsPerPixel == 4;
    const qint64 width = header.size.width();
    const qint64 height = header.size.height();
    qint64 row = 0;
    qint64 x = 0;
    qint64 described = 0;
    qint64 at = 0;
    const auto run = [&](qint64 pixels) {
        // Only the part of a run inside the row counts: at x 95 of a 100-pixel row, a run of 10
        // adds 5, and once x is past the width a run adds nothing.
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
            // A move cut short by the end of the data leaves at unchanged, so the next pass of the
            // loop reports that the rows end early.
            if (at + 2 > data.size())
                continue;
            x += uchar(data[at]);
            row += uchar(data[at + 1]);
            at += 2;
        } else { // `code` pixels stored as they are, padded to an even byte count
            // Two RLE4 pixels share a byte, and the stored bytes are padded to an even count: 5
            // RLE4 pixels take 3 bytes, padded to 4.
            const qint64 bytes = four ? (code + 1) / 2 : code;
            at += (bytes + 1) & ~qint64(1);
            run(code);
        }
    }
    // A 100 x 100 header needs at least 2500 described pixels.
    if (described < width * height / 4)
        return damagedBmp(QStringLiteral("its compressed rows describe %1 of its %2 pixels")
                              .arg(described)
                              .arg(width * height));
    return {};
}

QImage decodeBmpRunLengths(QByteArrayView data, const BmpHeader& header, QString* problem) {
    const bool four = header.bitsPerPixel == 4;
    const int width = header.size.width();
    const int height = header.size.height();
    // The whole picture is held at once, and pixels the codes never set stay transparent.
    QImage image(header.size, QImage::Format_ARGB32);
    if (image.isNull()) {
        *problem = QStringLiteral("not enough memory for %1 x %2 pixels.").arg(width).arg(height);
        return {};
    }
    image.fill(Qt::transparent);
    const auto* bytes = reinterpret_cast<const uchar*>(data.data());
    const qint64 size = data.size();
    qint64 row = 0; // counted from the bottom, as stored
    qint64 x = 0;
    qint64 at = 0;
    // Each index is checked even when its pixel falls outside the picture. Such a pixel is dropped
    // but still advances x.
    const auto put = [&](int index) {
        if (index >= header.palette.size()) {
            *problem = badIndex(index, header);
            return false;
        }
        if (x < width && row < height)
            reinterpret_cast<QRgb*>(image.scanLine(int(height - 1 - row)))[x] =
                header.palette[index];
        ++x;
        return true;
    };
    while (row < height) {
        if (at + 2 > size) {
            *problem = damagedBmp(
                QStringLiteral("the compressed rows end at row %1 of %2").arg(row).arg(height));
            return {};
        }
        const int count = bytes[at];
        const int code = bytes[at + 1];
        at += 2;
        if (count > 0) { // a run of one index, or of two alternating ones in RLE4
            // In RLE4 the code byte's high nibble colours the even pixels of the run and its low
            // nibble the odd ones.
            for (int i = 0; i < count; ++i)
                if (!put(four ? (i % 2 == 0 ? code >> 4 : code & 15) : code))
                    return {};
        } else if (code == 0) {
            ++row;
            x = 0;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            // A move cut short by the end of the data ends decoding, and the picture drawn so far
            // is returned.
            if (at + 2 > size)
                break;
            x += bytes[at];
            row += bytes[at + 1];
            at += 2;
        } else {
            const qint64 stored = four ? (code + 1) / 2 : code;
            // The literal bytes must all be present. The padding byte after them need not be,
            // since at then moves past the end and the next check at the top of the loop reports
            // it.
            if (at + stored > size) {
                *problem = damagedBmp(QStringLiteral("the compressed rows end inside row %1 of %2")
                                          .arg(row)
                                          .arg(height));
                return {};
            }
            for (int i = 0; i < code; ++i) {
                const uchar b = bytes[at + (four ? i / 2 : i)];
                if (!put(four ? (i % 2 == 0 ? b >> 4 : b & 15) : b))
                    return {};
            }
            at += (stored + 1) & ~qint64(1);
        }
    }
    // Both reaching the top row and an end-of-picture code return the picture.
    return image;
}

} // namespace qw
