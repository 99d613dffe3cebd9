#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <functional>

namespace qw {

// What the header of a JPEG stream says: its stored size and how it is to be turned upright.
struct JpegHeader {
    QSize stored;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
};

// Reads the header and the EXIF orientation. An empty error means success.
JpegHeader readJpegHeader(QByteArrayView data, QString* error);

// Decodes the stream to at least `atLeast` pixels (in stored orientation), letting the decoder
// shrink by 1/8 steps in the DCT domain first, which is much faster than decoding full size and
// averaging. Answers a BGR888 image, or RGB32 when it is larger than asked and so is to be
// resampled. Damaged data is an error, also where libjpeg would only warn
// (a truncated file would otherwise come out with a grey band).
QImage decodeJpeg(QByteArrayView data, QSize atLeast, QString* error);

// Receives decoded rows in order: band row i is picture row first + i. False stops the decode.
using BandSink = std::function<bool(int first, const QImage& band)>;

// Decodes at full size handing the rows to `sink` a band at a time, so the whole picture is
// never held. True when every row was handed over.
bool decodeJpegInBands(QByteArrayView data, const BandSink& sink, QString* error);

} // namespace qw
