#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>

namespace qw {

// What the first directory of a TIFF says, checked against the file it is in.
struct TiffHeader {
    QSize stored;
    int orientation = 1; // the Orientation tag, as EXIF counts it
    bool alpha = false;
    QByteArray icc; // the embedded colour profile, if any
    bool cmyk = false;
    // Read as stored and made 8-bit here: 12-bit samples, which libtiff's RGBA reader does
    // not take, CMYK with a profile, whose inks must reach the profile as they are, and CIELab.
    bool raw = false;
    bool lab = false;        // CIELab, read as stored and converted by Little CMS
    int bandRows = 0;        // rows decoded at a time: whole strips or rows of tiles
    qint64 libraryBytes = 0; // libtiff's own buffer for a strip or tile (a plane each)
};

// True when the bytes begin like a TIFF file, by content.
bool looksLikeTiff(QByteArrayView bytes);

// Reads the first directory from the whole file's bytes. Its strips or tiles must lie within
// the file and be able to hold the pixels claimed; 12-bit grey, RGB and CMYK samples are read
// by us, and what else libtiff cannot turn into 8-bit RGBA (32-bit integers, floating point) is
// "not supported". Empty answer: fine; else what is
// wrong, ending in a point. libtiff's messages go into the answer, never to standard error.
QString readTiffHeader(const QByteArray& bytes, TiffHeader* header);

// Receives BGR888 rows in stored order, colours converted to sRGB through the profile and
// transparent pixels laid over `background`: band row i is stored row first + i. False stops
// the decode.
using TiffBandSink = std::function<bool(int first, const QImage& band)>;

// Decodes in stored orientation, a band of header.bandRows at a time, looking at `cancelled`
// between bands. Empty answer: done or stopped (*stopped tells which); else why the data is
// damaged.
QString decodeTiff(const QByteArray& bytes, const TiffHeader& header, QRgb background,
                   const TiffBandSink& sink, const std::atomic<bool>* cancelled, bool* stopped);

} // namespace qw
