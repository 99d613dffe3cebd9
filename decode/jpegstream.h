#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <atomic>
#include <cstdio>
#include <functional>
#include <jpeglib.h>

namespace qw {

// Encoders write up to a few dozen scans; libjpeg reads every coefficient again for each one.
inline constexpr int kMaxJpegScans = 1000;

// Watches a decompression through libjpeg's progress monitor, which is called many times a
// scan: when `cancelled` is set, or the stream holds more than kMaxJpegScans scans, it ends
// the work by the error manager's jump (the JpegErrorManager at cinfo.err), setting `stopped`
// or the message. So a cancel is answered inside a long scan too.
struct JpegWatch {
    jpeg_progress_mgr pub;
    const std::atomic<bool>* cancelled = nullptr;
    bool stopped = false;
};
void watchJpeg(jpeg_decompress_struct& cinfo, JpegWatch& watch, const std::atomic<bool>* cancelled);

// Warnings of a decompression: damage that loses picture data ends the work as an error
// (onJpegDataWarning); the first oddity libjpeg reads past without losing any (stray bytes
// before a marker, a bad Huffman code, a scan out of order) is kept in *oddity, in our words.
void noteJpegOddities(jpeg_decompress_struct& cinfo, QString* oddity);

// The bytes of libjpeg's whole-picture coefficient arrays once the header is read: every
// component's blocks, padded to whole MCUs. What a progressive decode or a transcode holds.
qint64 jpegCoefficientBytes(const jpeg_decompress_struct& cinfo);

// What the header of a JPEG stream says: its stored size and how it is to be turned upright.
struct JpegHeader {
    QSize stored;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    // A progressive picture: the bytes of coefficients libjpeg keeps until its last scan is in.
    // 0 for a sequential one, which needs only a few rows of blocks at a time.
    qint64 coefficientBytes = 0;
    int components = 3;
};

// Reads the header and the EXIF orientation from the stream's start. An empty error means
// success.
JpegHeader readJpegHeader(std::FILE* stream, QString* error);

// The decoder shrinks by n/8 in the DCT domain, much faster than decoding full size and
// averaging: the smallest n whose size is at least `atLeast` on both sides, and that size.
int jpegScaleFor(QSize stored, QSize atLeast);
QSize jpegScaledSize(QSize stored, int eighths);

// Receives decoded rows in order: band row i is picture row first + i. False stops the decode.
using BandSink = std::function<bool(int first, const QImage& band)>;

// Decodes at eighths/8 of the stored size, handing BGR888 rows to `sink` a band at a time, so
// the whole picture is never held; libjpeg's own buffers stay within `memoryLimit` bytes.
// True when every row was handed over. Damaged data is an error, also where libjpeg would only
// warn (a truncated file would otherwise come out with a grey band). False with an empty error
// when `sink` or `cancelled` said stop; the flag is looked at once a band. *overLimit tells a
// picture that needs more than `memoryLimit` (progressive ones keep every coefficient).
// *oddity receives what libjpeg read past (see noteJpegOddities), when not null.
bool decodeJpegInBands(std::FILE* stream, int eighths, qint64 memoryLimit, const BandSink& sink,
                       QString* error, bool* overLimit,
                       const std::atomic<bool>* cancelled = nullptr, QString* oddity = nullptr);

} // namespace qw
