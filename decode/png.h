#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>

namespace qw {

// What a PNG's header says, as libpng reads it.
struct PngHeader {
    QSize size;
    bool alpha = false;      // an alpha channel or a transparent colour
    bool interlaced = false; // Adam7: decoded whole, every pass over every row
    int bandRows = 0;        // rows decoded at a time
    qint64 libraryBytes = 0; // the rows held whole for an interlaced picture
    qint64 rawBytes = 0;     // of the inflated data
};

// True when the bytes begin with the PNG signature.
bool looksLikePng(QByteArrayView bytes);

// Reads the header from the whole file's bytes through libpng, whose messages stay with the
// handle. Empty answer: fine; else what is wrong, ending in a point.
QString readPngHeader(const QByteArray& bytes, PngHeader* header);

// Deflate gives at most about a thousand bytes for one: the IDAT chunks must be able to hold
// the size claimed. Empty answer: fine.
QString checkPngData(const QByteArray& bytes, const PngHeader& header);

// Receives BGR888 rows in order, colours converted to sRGB through `icc` (the file's own
// profile, if any) and transparent pixels laid over `background`. False stops the decode.
using PngBandSink = std::function<bool(int first, const QImage& band)>;

// Decodes a band of header.bandRows at a time, 16-bit samples rounded to 8, looking at
// `cancelled` between rows. Empty answer: done or stopped (*stopped tells which); else why the
// data is damaged, in libpng's words.
QString decodePng(const QByteArray& bytes, const PngHeader& header, const QByteArray& icc,
                  QRgb background, const PngBandSink& sink, const std::atomic<bool>* cancelled,
                  bool* stopped);

} // namespace qw
