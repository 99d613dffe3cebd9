#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <array>

namespace qw {

// What a BMP's file header, info header (OS/2 1.x and 2.x, INFO, V2 to V5), masks and palette
// say, read without trusting any of it.
struct BmpHeader {
    QSize size;
    bool topDown = false;
    int bitsPerPixel = 0;
    bool runLength = false; // RLE4 or RLE8; else rows are stored as they are
    qint64 dataOffset = 0;
    qint64 rowBytes = 0;            // of a stored row, padding included (uncompressed only)
    QList<QRgb> palette;            // 1 to 8 bits per pixel
    std::array<quint32, 4> masks{}; // red, green, blue, alpha: 16 and 32 bits per pixel
    bool alpha = false;             // the alpha mask is used
};

// Parses the headers at the start of a BMP file of `fileSize` bytes; `head` holds the file up
// to its pixel data at least (or all of it when shorter). An uncompressed picture must hold
// every row it claims. Empty answer: fine; else what is wrong, ending in a point.
QString readBmpHeader(QByteArrayView head, qint64 fileSize, BmpHeader* header);

// The bytes of `head` readBmpHeader() needs: the headers, masks and palette.
inline constexpr qint64 kBmpHeadBytes = 14 + 124 + 16 + 256 * 4;

// Walks RLE data (from the data offset on) without decoding it: it must reach the last row
// before it ends. Empty answer: fine.
QString checkBmpRunLengths(QByteArrayView data, const BmpHeader& header);

// Decodes `count` uncompressed rows held in `rows` (as stored, rowBytes each), the first being
// picture row `first` counted from the top, into `out` (ARGB32, the picture's width, at least
// `count` rows). Empty answer: fine; else why the data is damaged.
QString decodeBmpRows(QByteArrayView rows, const BmpHeader& header, int first, int count,
                      QImage* out);

// Decodes RLE4 or RLE8 data (from the data offset on) whole, as ARGB32; pixels the codes skip
// (moves, early ends of lines or of the picture) are transparent, so that they show the
// background. A null image with *problem set when damaged.
QImage decodeBmpRunLengths(QByteArrayView data, const BmpHeader& header, QString* problem);

} // namespace qw
