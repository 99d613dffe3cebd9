#pragma once

// Inside the decoding room: what each format's entry in the decoder table provides, and the
// pieces every entry shares. Nothing outside decode/ includes this; the room's face is
// picture.h.

#include "decode/bmp.h"
#include "decode/picture.h"
#include "decode/png.h"
#include "decode/tiff.h"
#include "platform/sourcefile.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <span>

namespace qw {

// Rows handed on per band: small enough to stay in cache, large enough that a band is one
// write in a vertical join.
inline constexpr int kBandRows = 64;
// A BMP band is read in pieces of about this size.
inline constexpr qint64 kBmpBandBytes = 4 << 20;
// The copy laid over the background and every band handed on are BGR888.
inline constexpr qint64 kOutBytesPerPixel = 3;
// libtiff's RGBA raster (libpng's rows) and the copy laid over the background.
inline constexpr qint64 kTiffBytesPerPixel = 4 + 3;
// libjpeg's own row buffers, in rows of the scaled width: a row of MCUs of each component and
// the colour converter's rows.
inline constexpr qint64 kJpegWorkingRows = 48;

struct Decoder;

// One picture opened for decoding: its file, what its header says, and for pictures decoded
// whole their bytes, read once so that the data checked is the data decoded.
struct OpenedPicture {
    QString path;
    SourceFile file;
    const Decoder* decoder = nullptr; // the table's entry that reads it
    QByteArray head;                  // the file's first bytes, which tell its format
    QString problem;                  // why the picture cannot be used, as the end of a sentence
    QSize stored;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    PictureFormat format = PictureFormat::Other;
    bool rowsInOrder = false; // what PictureInfo::rowsInOrder says
    bool streams = false;     // decoded band by band by the entry's own `stream`
    // What the library decodes into; once inspected, what a whole decode holds a pixel.
    int wholeBytesPerPixel = 4;
    bool alpha = false;
    qint64 coefficientBytes = 0; // a progressive JPEG's
    int components = 3;
    int bandRows = 0;        // a TIFF's or PNG's band, as its library decodes it
    qint64 libraryBytes = 0; // and the library's own buffer for it
    BmpHeader bmp;
    TiffHeader tiff;
    PngHeader png;
    QByteArray icc;                // a profile as the file holds it, where we read it
    QByteArray bytes;              // the whole file, for pictures decoded from memory
    QRgb background = kBackground; // under transparent pixels

    // Opens the file and has the first entry of the table that recognises it read the header.
    explicit OpenedPicture(const QString& filePath);
    // Reads the whole file into `bytes`; false with `problem` set when it cannot.
    bool readWhole();
};

// What a decode's cost is made of besides the library's own memory: a band on its way, the
// reducer's rows when reduced, and the bytes of the picture being collected.
struct CostParts {
    qint64 band = 0;
    qint64 reducing = 0;
    qint64 collected = 0;
};

// One format: every step of reading it, so that a new format is a file of its own and one row of
// the table (decoders.cpp).
struct Decoder {
    PictureFormat format;
    // By content: true when this entry reads a file beginning with `head` (up to 256 bytes).
    bool (*recognises)(QByteArrayView head);
    // Reads the header (size, orientation, profile, what a decode holds) into the picture and
    // checks it against the data; sets `problem` when it cannot be used.
    void (*inspect)(OpenedPicture& picture);
    // The deeper look taken once, when the picture is first inspected (structure walks); may be
    // null. Answers the problem found, as the end of a sentence.
    QString (*firstLook)(OpenedPicture& picture);
    // Decodes in stored orientation at `size` (at most the stored size) band by band; used
    // when the picture says it `streams`. May be null.
    bool (*stream)(OpenedPicture& picture, QSize size, const PictureBandSink& sink,
                   QString* problem, const std::atomic<bool>* cancelled);
    // Decodes whole in stored orientation, laid over the background, at the stored size; a
    // cancel answers a null image with *problem empty.
    QImage (*whole)(OpenedPicture& picture, QString* problem, const std::atomic<bool>* cancelled);
    // What a decode in stored orientation at `size` holds at its peak; null for a picture
    // decoded whole from its bytes (wholeDecodeCost).
    qint64 (*cost)(const PictureInfo& info, QSize stored, QSize size, const CostParts& parts);
};

// The table, in the order its entries are asked; the last one takes what Qt's readers read.
std::span<const Decoder> decoders();
// The entry that reads pictures of this format (the last one for those Qt reads).
const Decoder& decoderFor(PictureFormat format);

// Shared by the entries.
QString mebibytes(qint64 bytes);
// Empty when a picture of this size may be decoded, else why not.
QString checkPixels(QSize size);
// Empty when `size` pixels of `bytesPerPixel` and `extra` bytes fit the whole decode's budget.
QString checkBudget(QSize size, qint64 bytesPerPixel, qint64 extra = 0);
// Transparent pixels show the canvas background, as when a picture is drawn onto it (BGR888).
QImage overBackground(const QImage& image, QRgb background);
bool isCancelled(const std::atomic<bool>* cancelled);
QString sizeMismatch(QSize header, QSize data);
qint64 pixelsOf(QSize size);
// Decoded whole from the file's bytes, held meanwhile: the library's pixels and our copy, then
// our copy handed on in bands.
qint64 wholeDecodeCost(const PictureInfo& info, QSize stored, const CostParts& parts);

// Hands a note on the picture at `path` to the sink, once a picture.
void tellDecodeNote(const QString& path, const QString& note);

// Runs `decode` (which must own everything it reads) on a thread of its own while the caller
// waits, looking at `cancelled` every few milliseconds. On a cancel the thread is left to end
// by itself, its result dropped, and a null image is answered at once with *problem empty.
// Without a cancel flag it runs on the caller's thread.
QImage decodeAbandonable(std::function<QImage(QString* problem)> decode, QString* problem,
                         const std::atomic<bool>* cancelled);

} // namespace qw
