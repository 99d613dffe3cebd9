// The decoder table: one entry a format, each reading its header, decoding band by band or
// whole and telling what that costs. A new format is a file with its reader and its entry's
// functions, and one row in kDecoders.
#include "decode/decoder.h"

#include "decode/areareducer.h"
#include "decode/colour.h"
#include "decode/heifpicture.h"
#include "decode/jpegstream.h"
#include "decode/jpegtranscode.h"
#include "decode/orientation.h"
#include "decode/pictureheaders.h"
#include "decode/structurecheck.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <memory>

namespace qw {

namespace {

QString damagedJpeg(const QString& problem) {
    return QStringLiteral("the JPEG data is damaged (%1).").arg(problem);
}

// ---- JPEG: libjpeg band by band, a large progressive one through a baseline copy.

// The start-of-image marker alone, as Qt's own JPEG reader goes by: a stream with junk after it
// must reach our decoder, which tells damage, not Qt's, which fills what is missing with grey.
bool looksLikeJpeg(QByteArrayView bytes) {
    return bytes.size() >= 2 && static_cast<uchar>(bytes[0]) == 0xFF &&
           static_cast<uchar>(bytes[1]) == 0xD8;
}

void inspectJpeg(OpenedPicture& opened) {
    opened.rowsInOrder = true;
    opened.streams = true;
    std::FILE* stream = opened.file.stream();
    if (!stream) {
        opened.problem = QStringLiteral("it cannot be read.");
        return;
    }
    QString error;
    const JpegHeader header = readJpegHeader(stream, &error);
    std::fclose(stream);
    if (!error.isEmpty())
        opened.problem = damagedJpeg(error);
    opened.stored = header.stored;
    opened.orientation = header.orientation;
    opened.coefficientBytes = header.coefficientBytes;
    opened.components = header.components;
}

// A picture cut short is found here from its bytes, so that it is left out of the layout
// instead of being found half-composed; only the list's first look pays for the walk.
QString lookAtJpeg(OpenedPicture& opened) {
    const QString fault = checkJpegStructure(opened.file);
    return fault.isEmpty() ? QString() : damagedJpeg(fault);
}

bool streamJpeg(OpenedPicture& opened, QSize size, const PictureBandSink& sink, QString* problem,
                const std::atomic<bool>* cancelled) {
    const int eighths = jpegScaleFor(opened.stored, size);
    const QSize scaled = jpegScaledSize(opened.stored, eighths);
    BandResampler resampler(scaled, size, kBandRows, sink, cancelled);
    std::FILE* stream = opened.file.stream();
    if (!stream) {
        *problem = QStringLiteral("it cannot be read.");
        return false;
    }
    QString error;
    QString mismatch;
    bool overLimit = false;
    int rows = 0;
    // At its own size a progressive picture decodes from a baseline copy of itself, band by
    // band, so that a row of them holds one picture's coefficients at a time. Shrunk in the DCT
    // domain it is decoded directly: the copy would cost more than the shrunk decode itself.
    QByteArray baseline;
    QString oddity; // what libjpeg read past, said once the picture is decoded
    bool done =
        eighths < 8 || progressiveAsBaseline(stream, kWholeDecodeBudget, kProgressiveCopiedFrom,
                                             &baseline, &error, &overLimit, cancelled, &oddity);
    if (done && !baseline.isEmpty()) {
        std::fclose(stream);
        stream = fmemopen(baseline.data(), size_t(baseline.size()), "rb");
        if (!stream) {
            *problem = QStringLiteral("not enough memory for its baseline copy.");
            return false;
        }
    } else if (done) {
        std::rewind(stream);
    }
    const BandSink take = [&](int first, const QImage& band) {
        // The decoder's rounding of a scaled size is libjpeg's; it must be ours too.
        if (band.width() != scaled.width()) {
            mismatch = QStringLiteral("rows of %1 pixels where %2 were expected")
                           .arg(band.width())
                           .arg(scaled.width());
            return false;
        }
        rows += band.height();
        return resampler.add(first, band);
    };
    done = done && decodeJpegInBands(stream, eighths, kWholeDecodeBudget, take, &error, &overLimit,
                                     cancelled, &oddity);
    std::fclose(stream);
    if (done && rows != scaled.height())
        mismatch = QStringLiteral("%1 rows where %2 were expected").arg(rows).arg(scaled.height());
    if (!mismatch.isEmpty())
        error = mismatch;
    if (overLimit)
        *problem = QStringLiteral("at %1 x %2 pixels, stored progressively, it would take more "
                                  "than the %3 MiB a picture may take to decode.")
                       .arg(opened.stored.width())
                       .arg(opened.stored.height())
                       .arg(mebibytes(kWholeDecodeBudget));
    else if (!error.isEmpty())
        *problem = damagedJpeg(error);
    if (!mismatch.isEmpty())
        return false;
    if (done && !oddity.isEmpty())
        tellDecodeNote(opened.path, QStringLiteral("the JPEG data has %1").arg(oddity));
    return done && resampler.finish(size.height());
}

QImage wholeJpeg(OpenedPicture&, QString*, const std::atomic<bool>*) {
    return {}; // always streamed
}

qint64 jpegCost(const PictureInfo& info, QSize stored, QSize size, const CostParts& parts) {
    const QSize scaled = jpegScaledSize(stored, jpegScaleFor(stored, size));
    const qint64 rows = qint64(scaled.width()) * kOutBytesPerPixel;
    // Copied to baseline, the copy (about the size of the file) is decoded in bands; else
    // every coefficient is held until the last scan is in.
    const bool copied = info.coefficientsCopied && size == stored;
    const qint64 held = copied ? info.fileBytes : info.coefficientBytes;
    return rows * (kJpegWorkingRows + 2 * kBandRows) + held + parts.reducing + parts.collected;
}

// ---- BMP: our own reader, uncompressed rows band by band, run lengths whole.

bool looksLikeBmp(QByteArrayView head) {
    return head.startsWith("BM");
}

void inspectBmp(OpenedPicture& opened) {
    const QByteArray headers =
        opened.file.read(0, std::min(opened.file.size(), kBmpHeadBytes), &opened.problem);
    if (!opened.problem.isEmpty())
        return;
    BmpHeader& bmp = opened.bmp;
    if (opened.problem = readBmpHeader(headers, opened.file.size(), &bmp);
        !opened.problem.isEmpty())
        return;
    opened.stored = bmp.size;
    if (!bmp.runLength) {
        opened.rowsInOrder = true;
        opened.streams = true;
        opened.wholeBytesPerPixel = std::max(1, (bmp.bitsPerPixel + 7) / 8);
        // Read a band of rows at a time, but never less than one row.
        const qint64 rowCost = qint64(opened.stored.width()) * (4 + kOutBytesPerPixel);
        if (rowCost > kWholeDecodeBudget)
            opened.problem = QStringLiteral("each of its rows of %1 pixels would take %2 MiB to "
                                            "decode, more than the %3 MiB allowed.")
                                 .arg(opened.stored.width())
                                 .arg(mebibytes(rowCost))
                                 .arg(mebibytes(kWholeDecodeBudget));
        return;
    }
    opened.wholeBytesPerPixel = 4 + kOutBytesPerPixel;
    if (opened.problem = checkPixels(opened.stored); !opened.problem.isEmpty())
        return;
    if (opened.problem = checkBudget(opened.stored, opened.wholeBytesPerPixel);
        !opened.problem.isEmpty())
        return;
    if (!opened.readWhole())
        return;
    opened.problem = checkBmpRunLengths(QByteArrayView(opened.bytes).sliced(bmp.dataOffset), bmp);
}

// An uncompressed BMP is read a band of rows at a time, each decoded as it is stored.
bool streamBmp(OpenedPicture& opened, QSize size, const PictureBandSink& sink, QString* problem,
               const std::atomic<bool>* cancelled) {
    const BmpHeader& bmp = opened.bmp;
    const int height = bmp.size.height();
    const int bandRows = int(std::clamp<qint64>(kBmpBandBytes / bmp.rowBytes, 1, height));
    QByteArray band;
    QImage decoded(bmp.size.width(), bandRows, QImage::Format_ARGB32);
    if (decoded.isNull()) {
        *problem = QStringLiteral("not enough memory for rows of %1 pixels.").arg(bmp.size.width());
        return false;
    }
    BandResampler resampler(bmp.size, size, kBandRows, sink, cancelled);
    for (int first = 0; first < height; first += bandRows) {
        if (isCancelled(cancelled))
            return false;
        const int rows = std::min(bandRows, height - first);
        const qint64 bytes = rows * bmp.rowBytes;
        band.resize(static_cast<qsizetype>(bytes));
        // Bottom-up files store the last row first.
        const qint64 storedRow = bmp.topDown ? first : height - first - rows;
        if (!opened.file.readAt(bmp.dataOffset + storedRow * bmp.rowBytes, band.data(), bytes,
                                problem))
            return false;
        if (*problem = decodeBmpRows(band, bmp, first, rows, &decoded); !problem->isEmpty())
            return false;
        QImage rowsRead = decoded.copy(0, 0, decoded.width(), rows);
        if (!bmp.alpha)
            rowsRead.reinterpretAsFormat(QImage::Format_RGB32);
        if (!resampler.add(first, overBackground(rowsRead, opened.background)))
            return false;
    }
    return resampler.finish(size.height());
}

QImage wholeBmp(OpenedPicture& opened, QString* problem, const std::atomic<bool>*) {
    return overBackground(
        decodeBmpRunLengths(QByteArrayView(opened.bytes).sliced(opened.bmp.dataOffset), opened.bmp,
                            problem),
        opened.background);
}

qint64 bmpCost(const PictureInfo& info, QSize stored, QSize, const CostParts& parts) {
    if (!info.rowsInOrder)
        return wholeDecodeCost(info, stored, parts);
    // The band of stored rows, Qt's 32-bit decode of it and its BGR888 copy.
    const qint64 rowBytes = qint64(stored.width()) * info.wholeBytesPerPixel;
    const qint64 rows =
        std::clamp<qint64>(kBmpBandBytes / std::max<qint64>(rowBytes, 1), 1, stored.height());
    return rows * (rowBytes + qint64(stored.width()) * (4 + kOutBytesPerPixel)) + parts.band +
           parts.reducing + parts.collected;
}

// ---- PNG and TIFF: libpng and libtiff a band at a time, from the file's bytes.

// libpng's and libtiff's bands, their own buffer and the file's bytes held meanwhile.
qint64 libraryBandCost(const PictureInfo& info, QSize stored, QSize, const CostParts& parts) {
    return info.fileBytes + info.libraryBytes +
           qint64(stored.width()) * info.bandRows * kTiffBytesPerPixel + parts.band +
           parts.reducing + parts.collected;
}

QImage wholeNever(OpenedPicture&, QString*, const std::atomic<bool>*) {
    return {}; // always streamed
}

bool recognisesPng(QByteArrayView head) {
    return looksLikePng(head);
}

void inspectPng(OpenedPicture& opened) {
    if (!opened.readWhole())
        return;
    opened.format = PictureFormat::Png;
    opened.rowsInOrder = true;
    opened.streams = true;
    PngHeader& png = opened.png;
    if (opened.problem = readPngHeader(opened.bytes, &png); !opened.problem.isEmpty())
        return;
    opened.stored = png.size;
    opened.alpha = png.alpha;
    opened.bandRows = png.bandRows;
    opened.libraryBytes = png.libraryBytes;
    const EmbeddedMetadata meta = readPngMetadata(opened.bytes);
    opened.orientation = orientationTransform(meta.orientation);
    opened.icc = meta.icc;
    if (opened.problem = checkPixels(opened.stored); opened.problem.isEmpty())
        opened.problem = checkPngData(opened.bytes, png);
    if (opened.problem.isEmpty())
        opened.problem = checkBudget({opened.stored.width(), png.bandRows}, kTiffBytesPerPixel,
                                     opened.bytes.size() + png.libraryBytes);
}

QString lookAtPng(OpenedPicture& opened) {
    return checkPngChunks(opened.bytes);
}

bool streamPng(OpenedPicture& opened, QSize size, const PictureBandSink& sink, QString* problem,
               const std::atomic<bool>* cancelled) {
    BandResampler resampler(opened.stored, size, kBandRows, sink, cancelled);
    bool stopped = false;
    *problem = decodePng(
        opened.bytes, opened.png, opened.icc, opened.background,
        [&](int first, const QImage& band) { return resampler.add(first, band); }, cancelled,
        &stopped);
    return problem->isEmpty() && !stopped && resampler.finish(size.height());
}

bool recognisesTiff(QByteArrayView head) {
    return looksLikeTiff(head);
}

void inspectTiff(OpenedPicture& opened) {
    if (!opened.readWhole())
        return;
    opened.format = PictureFormat::Tiff;
    opened.rowsInOrder = true;
    opened.streams = true;
    TiffHeader& tiff = opened.tiff;
    if (opened.problem = readTiffHeader(opened.bytes, &tiff); !opened.problem.isEmpty())
        return;
    opened.stored = tiff.stored;
    opened.orientation = orientationTransform(tiff.orientation);
    opened.alpha = tiff.alpha;
    opened.bandRows = tiff.bandRows;
    opened.libraryBytes = tiff.libraryBytes;
    if (opened.problem = checkPixels(opened.stored); opened.problem.isEmpty())
        opened.problem = checkBudget({opened.stored.width(), tiff.bandRows}, kTiffBytesPerPixel,
                                     opened.bytes.size() + tiff.libraryBytes);
}

bool streamTiff(OpenedPicture& opened, QSize size, const PictureBandSink& sink, QString* problem,
                const std::atomic<bool>* cancelled) {
    BandResampler resampler(opened.stored, size, kBandRows, sink, cancelled);
    bool stopped = false;
    *problem = decodeTiff(
        opened.bytes, opened.tiff, opened.background,
        [&](int first, const QImage& band) { return resampler.add(first, band); }, cancelled,
        &stopped);
    return problem->isEmpty() && !stopped && resampler.finish(size.height());
}

// ---- HEIF: libheif, whole.

bool looksLikeWebp(QByteArrayView bytes) {
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8).startsWith("WEBP");
}

// HEVC, AV1 and VP8 data never ends in a long run of zero bytes, but a copy that was cut short
// into a file allocated whole does; their decoders would show the missing part as a grey or
// black band without a word.
constexpr qsizetype kZeroTail = 512;

QString checkZeroTail(const QByteArray& bytes) {
    qsizetype zeros = 0;
    while (zeros < bytes.size() && bytes[bytes.size() - 1 - zeros] == 0)
        ++zeros;
    if (zeros < kZeroTail)
        return {};
    return QStringLiteral("the file ends in %1 zero bytes, as a copy cut short leaves it; its "
                          "picture data is missing.")
        .arg(zeros);
}

bool recognisesHeif(QByteArrayView head) {
    return looksLikeHeif(head.toByteArray());
}

void inspectHeif(OpenedPicture& opened) {
    if (!opened.readWhole())
        return;
    opened.format = PictureFormat::Heif;
    // Said to come in order, as it always has, though decoded whole: the engine then reads it
    // through the band-wise path, which decodes it whole.
    opened.rowsInOrder = true;
    if (opened.problem = checkZeroTail(opened.bytes); !opened.problem.isEmpty())
        return;
    int bits = 8;
    if (opened.problem = readHeifSize(opened.bytes, &opened.stored, &bits, &opened.alpha);
        opened.problem.isEmpty())
        opened.problem = checkPixels(opened.stored);
    // libheif holds the decoded planes (up to three samples a pixel, two bytes each past 8 bits)
    // while it makes their interleaved RGB(A) copy, which we copy once more.
    const int rgb = opened.alpha ? 4 : 3;
    opened.wholeBytesPerPixel = std::max((bits > 8 ? 6 : 3) + rgb, 2 * rgb);
    if (opened.problem.isEmpty())
        opened.problem = checkBudget(opened.stored, opened.wholeBytesPerPixel, opened.bytes.size());
}

QImage heifWhole(const QByteArray& bytes, QSize stored, QRgb background, QString* problem) {
    const QImage image = overBackground(decodeHeif(bytes, problem), background);
    if (!image.isNull() && image.size() != stored) {
        *problem = sizeMismatch(stored, image.size());
        return {};
    }
    return image;
}

// libheif has no way to stop a decode: on a cancel it is left to end on its own thread.
QImage wholeHeif(OpenedPicture& opened, QString* problem, const std::atomic<bool>* cancelled) {
    return decodeAbandonable(
        [bytes = opened.bytes, stored = opened.stored, background = opened.background](
            QString* failure) { return heifWhole(bytes, stored, background, failure); },
        problem, cancelled);
}

// ---- What Qt's readers read: GIF, WebP and a few plain formats, whole.

// How a report names what Qt failed to decode.
QString formatName(QByteArrayView bytes) {
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("GIF");
    if (bytes.startsWith("BM"))
        return QStringLiteral("BMP");
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("PNG");
    if (bytes.startsWith("II*") || bytes.startsWith("MM\0*"))
        return QStringLiteral("TIFF");
    if (looksLikeWebp(bytes))
        return QStringLiteral("WebP");
    return QStringLiteral("picture");
}

// The formats Qt reads for us by content. The image-format plugins bring more (TGA among them,
// whose header has no signature and takes many a stray file for a picture), so only these count.
bool readsAs(const QByteArray& format) {
    static const QByteArray known[] = {"gif", "png", "tiff", "webp", "ico",
                                       "pbm", "pgm", "ppm",  "xbm",  "xpm"};
    return std::find(std::begin(known), std::end(known), format) != std::end(known);
}

// Every reader goes by content.
std::unique_ptr<QImageReader> readerOf(QBuffer& buffer) {
    buffer.open(QIODevice::ReadOnly);
    auto reader = std::make_unique<QImageReader>(&buffer);
    reader->setDecideFormatFromContent(true);
    // Stored as it is: the orientation is read from the file and applied by us, once, for
    // every format alike.
    reader->setAutoTransform(false);
    return reader;
}

// Colours of a picture with an ICC profile are turned into sRGB before they meet the canvas;
// a picture without one (or with one of no use for its pixels) is left exactly as it is.
QImage toSrgb(QImage image, const QByteArray& embedded) {
    // The file's own profile where we read it, so that one Qt's parser rejects (a LUT-based
    // one) is converted all the same.
    const QByteArray icc = embedded.isEmpty() ? image.colorSpace().iccProfile() : embedded;
    if (icc.isEmpty())
        return image;
    const bool alpha = image.hasAlphaChannel();
    using Layout = ColourConverter::Layout;
    const auto converter = ColourConverter::fromIcc(icc, alpha ? Layout::Bgra : Layout::Bgr);
    if (!converter)
        return image;
    image = std::move(image).convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    for (int y = 0; y < image.height(); ++y)
        converter->convert(image.constScanLine(y), image.scanLine(y), image.width());
    image.setColorSpace(QColorSpace());
    return image;
}

bool recognisesAnything(QByteArrayView) {
    return true; // Qt's readers decide, in inspectQt
}

void inspectQt(OpenedPicture& opened) {
    if (!opened.readWhole())
        return;
    QByteArray& bytes = opened.bytes;
    if (looksLikeWebp(bytes) && !(opened.problem = checkZeroTail(bytes)).isEmpty())
        return;
    QSize screen;
    if (bytes.startsWith("GIF8") && !(opened.problem = checkGif(bytes, &screen)).isEmpty())
        return;
    QBuffer buffer(&bytes);
    const auto reader = readerOf(buffer);
    if (!reader->canRead() || !readsAs(reader->format())) {
        opened.problem = QStringLiteral("it is not a JPEG, PNG, HEIF, TIFF, WebP, BMP or GIF "
                                        "picture.");
        return;
    }
    const QByteArray name = reader->format();
    opened.format = name == "png"    ? PictureFormat::Png
                    : name == "gif"  ? PictureFormat::Gif
                    : name == "tiff" ? PictureFormat::Tiff
                    : name == "webp" ? PictureFormat::WebP
                                     : PictureFormat::Other;
    const QImage::Format decodedAs = reader->imageFormat();
    if (decodedAs != QImage::Format_Invalid) {
        opened.wholeBytesPerPixel =
            std::max(1, QImage::toPixelFormat(decodedAs).bitsPerPixel() / 8);
        opened.alpha = QImage::toPixelFormat(decodedAs).alphaUsage() == QPixelFormat::UsesAlpha;
    }
    const EmbeddedMetadata meta = opened.format == PictureFormat::Png    ? readPngMetadata(bytes)
                                  : opened.format == PictureFormat::WebP ? readWebpMetadata(bytes)
                                                                         : EmbeddedMetadata();
    opened.orientation = orientationTransform(meta.orientation);
    opened.icc = meta.icc;
    // A GIF may turn out to have a transparent colour, a WebP alpha: assume the dearer.
    if (opened.format == PictureFormat::Gif || opened.format == PictureFormat::WebP)
        opened.alpha = true;
    opened.stored = reader->size();
    if (!opened.stored.isValid()) {
        // No size in the header: decode once to learn it.
        const QImage image = reader->read();
        if (image.isNull()) {
            opened.problem = reader->errorString() + QLatin1Char('.');
            return;
        }
        opened.stored = image.size();
    }
    // What Qt's whole decode holds a pixel at its peak: its own pixels and the copy laid over
    // the background and, for pixels that are not already 32-bit ARGB, their 32-bit copy first.
    const qint64 peak = opened.wholeBytesPerPixel + kOutBytesPerPixel +
                        (opened.alpha && opened.wholeBytesPerPixel != 4 ? 4 : 0);
    if (opened.problem = checkPixels(opened.stored.expandedTo(screen)); opened.problem.isEmpty())
        opened.problem = checkBudget(opened.stored.expandedTo(screen), peak, bytes.size());
    opened.wholeBytesPerPixel = int(peak);
}

QImage qtWhole(const QByteArray& bytes, const QByteArray& icc, QSize stored, QRgb background,
               QString* problem) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    const auto reader = readerOf(buffer);
    // The first frame of an animation.
    const QImage image = overBackground(toSrgb(reader->read(), icc), background);
    if (image.isNull()) {
        *problem = QStringLiteral("the %1 data is damaged (%2).")
                       .arg(formatName(bytes), reader->errorString());
        return {};
    }
    // What is placed was laid out from the header's size; a picture that decodes to another
    // would spill over its neighbours or leave a gap.
    if (image.size() != stored) {
        *problem = sizeMismatch(stored, image.size());
        return {};
    }
    return image;
}

// Nor have Qt's readers: likewise.
QImage wholeQt(OpenedPicture& opened, QString* problem, const std::atomic<bool>* cancelled) {
    return decodeAbandonable(
        [bytes = opened.bytes, icc = opened.icc, stored = opened.stored,
         background = opened.background](QString* failure) {
            return qtWhole(bytes, icc, stored, background, failure);
        },
        problem, cancelled);
}

// Asked in this order: the first entry that recognises a file reads it.
const Decoder kDecoders[] = {
    {PictureFormat::Jpeg, looksLikeJpeg, inspectJpeg, lookAtJpeg, streamJpeg, wholeJpeg, jpegCost},
    {PictureFormat::Bmp, looksLikeBmp, inspectBmp, nullptr, streamBmp, wholeBmp, bmpCost},
    {PictureFormat::Png, recognisesPng, inspectPng, lookAtPng, streamPng, wholeNever,
     libraryBandCost},
    {PictureFormat::Tiff, recognisesTiff, inspectTiff, nullptr, streamTiff, wholeNever,
     libraryBandCost},
    {PictureFormat::Heif, recognisesHeif, inspectHeif, nullptr, nullptr, wholeHeif, nullptr},
    {PictureFormat::Other, recognisesAnything, inspectQt, nullptr, nullptr, wholeQt, nullptr},
};

} // namespace

std::span<const Decoder> decoders() {
    return kDecoders;
}

const Decoder& decoderFor(PictureFormat format) {
    for (const Decoder& decoder : kDecoders)
        if (decoder.format == format)
            return decoder;
    return kDecoders[std::size(kDecoders) - 1];
}

} // namespace qw
