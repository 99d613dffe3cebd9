#pragma once

#include "layout/layout.h"

#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>

namespace qw {

// At most 2^30 pixels (about a gigapixel) per picture. The only output, a 24-bit bitmap, holds
// 4 GiB, about 1.4 gigapixels, so a larger picture could only ever be joined reduced; scans and
// stitched panoramas that people join stay well below, and a header claiming more is refused
// before a byte is decoded.
inline constexpr qint64 kMaxPicturePixels = qint64(1) << 30;

// What one picture decoded whole may cost: GIFs, compressed BMPs and other formats Qt reads,
// JPEGs turned upright, and the reduced copy of any picture. Two pictures decode at once, so a
// join stays within about 1 GiB however large its pictures, and a lying header buys no more.
inline constexpr qint64 kWholeDecodeBudget = qint64(512) << 20;

// How a picture's data is coded, told by its content.
enum class PictureFormat { Jpeg, Bmp, Png, Gif, Tiff, WebP, Heif, Other };

// What is known of a source picture before it is decoded.
struct PictureInfo {
    QString path;
    QSize size; // upright, as every viewer shows it
    bool jpeg = false;
    bool rowsInOrder = false; // a JPEG, uncompressed BMP, TIFF or PNG: read band by band
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    QString error;                 // why it cannot be used; empty when it can
    QRgb background = kBackground; // what its transparent pixels are laid over
    // A progressive JPEG's coefficients, held whole while it decodes (0 for other pictures),
    // and whether a decode at its own size holds them only while it is copied to baseline.
    qint64 coefficientBytes = 0;
    bool coefficientsCopied = false;
    PictureFormat format = PictureFormat::Other;
    qint64 fileBytes = 0;
    // Bytes a pixel a whole decode holds at its peak (the library's 32-bit or 64-bit pixels and
    // our copy; for a plain BMP, a stored pixel), and whether it has transparent pixels.
    int wholeBytesPerPixel = 4;
    bool alpha = false;
    // A picture decoded a band at a time by its library (TIFF, PNG): the rows of a band and the
    // library's own buffer for them.
    int bandRows = 0;
    qint64 libraryBytes = 0;
    bool ok() const { return error.isEmpty(); }
};

// How a decode's result is taken: band by band (decodePictureInBands) or as one picture
// (decodePicture), which the caller then holds.
enum class DecodeUse { Bands, Whole };

// The most memory a decode of the picture at `size` holds at once: what the library keeps (a
// whole decode of a WebP, GIF, RLE BMP or HEIF at its library's own pixel size, a progressive
// JPEG's coefficients, a TIFF's strip or tile, an interlaced PNG's rows), the file's bytes while
// they are held, the copies made on the way (laid over the background, turned upright, colour
// converted), and a band-wise decode as its bands and the reducer's rows. The one figure behind the
// plan, the refusal up front and each decoder's own budget. A progressive JPEG's baseline copy,
// made one picture at a time in the whole program, is not in it: see baselineCopyCost().
qint64 decodeCost(const PictureInfo& info, QSize size, DecodeUse use = DecodeUse::Bands);

// Why a decode of the picture at `size` would be refused for the memory it takes (decodeCost
// beyond kWholeDecodeBudget), in the very words the decode would fail with; empty when it
// would not be.
QString decodeRefusal(const PictureInfo& info, QSize size, DecodeUse use);

// What the one baseline copy of a large progressive JPEG at its own size holds while it is
// made (0 when it is not copied).
qint64 baselineCopyCost(const PictureInfo& info, QSize size);

// Reads the header and checks what it claims against the data and the limits above; a picture
// whose data cannot back its size is refused here. The format goes by content, not by name.
// Only regular files are opened.
PictureInfo inspectPicture(const QString& path);

// Decodes the picture upright at exactly `size` (its own size or smaller), transparent pixels
// laid over the canvas background, as BGR888. Safe to call from any thread. On failure answers
// a null image and sets *error to a description naming the file; a cancel (the flag is looked
// at once a band) answers a null image with *error empty.
QImage decodePicture(const PictureInfo& info, QSize size, QString* error,
                     const std::atomic<bool>* cancelled = nullptr);

// Reads all of the picture's data to find damage, keeping nothing: empty when it is sound, else
// what decodePicture() would say. A JPEG is decoded at an eighth of its size, which reads every
// coefficient (where damage shows) at a fraction of the cost.
QString findDamage(const PictureInfo& info, QSize size,
                   const std::atomic<bool>* cancelled = nullptr);

// True when the picture can be decoded band by band at this size without being held whole:
// a JPEG or uncompressed BMP at its own size, stored upright.
bool decodesInBands(const PictureInfo& info, QSize size);

// Receives rows in order: band row i is picture row first + i (BGR888). False stops the decode.
using PictureBandSink = std::function<bool(int first, const QImage& band)>;

// Hands the rows to `sink` as they are decoded, at the picture's own size. False with *error
// set when the picture is damaged; false with *error empty when `sink` or `cancelled` said
// stop. Safe to call from any thread.
bool decodePictureInBands(const PictureInfo& info, const PictureBandSink& sink, QString* error,
                          const std::atomic<bool>* cancelled = nullptr);

// The same at any `size` up to its own: reduced band by band as the rows are decoded (JPEGs
// shrunk in the DCT domain first). Only what must be decoded whole (see kWholeDecodeBudget) is.
bool decodePictureInBands(const PictureInfo& info, QSize size, const PictureBandSink& sink,
                          QString* error, const std::atomic<bool>* cancelled = nullptr);

// Told once for each picture a decoder read past an oddity that loses no picture data (the
// warnings libjpeg recovers from: stray bytes before a marker, a bad Huffman code, a scan out of
// order), in our words; the picture is decoded as libjpeg decodes it. Called on the decoding
// thread; null (the default) tells nobody.
using DecodeNoteSink = std::function<void(const QString& path, const QString& note)>;
void setDecodeNoteSink(DecodeNoteSink sink);

// Decodes a cancel left running on threads of their own (HEIF, and what Qt's readers read,
// which have no way to stop inside their work): they end by themselves, their results dropped.
// A program that ends while some still run ends without its static destructors, which would
// run under them.
int abandonedDecodes();

} // namespace qw
