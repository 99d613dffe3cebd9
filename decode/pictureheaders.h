#pragma once

#include <QByteArrayView>
#include <QSize>
#include <QString>

namespace qw {

// What a BMP file header and info header claim, read without trusting any of it.
struct BmpHeader {
    QSize size;
    bool topDown = false;
    int bitsPerPixel = 0;
    bool runLength = false; // RLE4 or RLE8; else rows are stored as they are
    qint64 dataOffset = 0;
    qint64 rowBytes = 0; // of a stored row, padding included (uncompressed only)
};

// Parses the headers at the start of a BMP file of `fileSize` bytes. An uncompressed picture
// must hold every row it claims. Empty answer: fine; else what is wrong, ending in a point.
QString readBmpHeader(QByteArrayView head, qint64 fileSize, BmpHeader* header);

// Walks RLE data (from the data offset on) without decoding it: it must reach the last row
// before it ends. Empty answer: fine.
QString checkBmpRunLengths(QByteArrayView data, const BmpHeader& header);

// Walks a whole GIF file up to the end of its first frame, counting the pixels its LZW data
// yields. Sets *screen to the size Qt decodes (the logical screen). Empty answer: fine.
QString checkGif(QByteArrayView file, QSize* screen);

} // namespace qw
