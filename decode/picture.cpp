#include "decode/picture.h"

#include "decode/areareducer.h"
#include "decode/bmp.h"
#include "decode/colour.h"
#include "decode/heifpicture.h"
#include "decode/jpegstream.h"
#include "decode/jpegtranscode.h"
#include "decode/orientation.h"
#include "decode/pictureheaders.h"
#include "decode/png.h"
#include "decode/structurecheck.h"
#include "decode/tiff.h"
#include "platform/sourcefile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <memory>

namespace qw {

namespace {

// Rows handed on per band: small enough to stay in cache, large enough that a band is one
// write in a vertical join.
constexpr int kBandRows = 64;
// A BMP band is read in pieces of about this size.
constexpr qint64 kBmpBandBytes = 4 << 20;
// The copy laid over the background and every band handed on are BGR888.
constexpr qint64 kOutBytesPerPixel = 3;
// libtiff's RGBA raster (libpng's rows) and the copy laid over the background.
constexpr qint64 kTiffBytesPerPixel = 4 + 3;
// libjpeg's own row buffers, in rows of the scaled width: a row of MCUs of each component and
// the colour converter's rows.
constexpr qint64 kJpegWorkingRows = 48;

QString describe(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot load \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
}

QString damagedJpeg(const QString& problem) {
    return QStringLiteral("the JPEG data is damaged (%1).").arg(problem);
}

QString mebibytes(qint64 bytes) {
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// Empty when a picture of this size may be decoded, else why not.
QString checkPixels(QSize size) {
    if (size.width() < 1 || size.height() < 1)
        return QStringLiteral("it claims %1 x %2 pixels.").arg(size.width()).arg(size.height());
    if (qint64(size.width()) * size.height() > kMaxPicturePixels)
        return QStringLiteral("it is %1 x %2 pixels, more than the %3 pixels (a gigapixel) a "
                              "picture may have.")
            .arg(size.width())
            .arg(size.height())
            .arg(kMaxPicturePixels);
    return {};
}

QString checkBudget(QSize size, qint64 bytesPerPixel, qint64 extra = 0) {
    const qint64 bytes = qint64(size.width()) * size.height() * bytesPerPixel + extra;
    if (bytes <= kWholeDecodeBudget)
        return {};
    return QStringLiteral("at %1 x %2 pixels it would take %3 MiB decoded whole, more than the "
                          "%4 MiB allowed.")
        .arg(size.width())
        .arg(size.height())
        .arg(mebibytes(bytes))
        .arg(mebibytes(kWholeDecodeBudget));
}

// The start-of-image marker alone, as Qt's own JPEG reader goes by: a stream with junk after it
// must reach our decoder, which tells damage, not Qt's, which fills what is missing with grey.
bool looksLikeJpeg(QByteArrayView bytes) {
    return bytes.size() >= 2 && static_cast<uchar>(bytes[0]) == 0xFF &&
           static_cast<uchar>(bytes[1]) == 0xD8;
}

bool looksLikeWebp(QByteArrayView bytes) {
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8).startsWith("WEBP");
}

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

bool swapsSides(QImageIOHandler::Transformations orientation) {
    return orientation.testFlag(QImageIOHandler::TransformationRotate90);
}

// The same steps Qt takes for an EXIF orientation: mirror or flip, then turn a quarter.
QImage turnUpright(QImage image, QImageIOHandler::Transformations orientation) {
    if (orientation == QImageIOHandler::TransformationNone)
        return image;
    if (orientation == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = std::move(image).mirrored(orientation.testFlag(QImageIOHandler::TransformationMirror),
                                      orientation.testFlag(QImageIOHandler::TransformationFlip));
    if (swapsSides(orientation))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// Transparent pixels show the canvas background, as when a picture is drawn onto it.
QImage overBackground(const QImage& image, QRgb background) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_BGR888);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_BGR888);
    if (out.isNull())
        return out;
    const int back[3] = {qBlue(background), qGreen(background), qRed(background)};
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* o = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(in[x]);
            const int front[3] = {qBlue(in[x]), qGreen(in[x]), qRed(in[x])};
            for (int c = 0; c < 3; ++c)
                *o++ = static_cast<uchar>((front[c] * a + back[c] * (255 - a) + 127) / 255);
        }
    }
    return out;
}

// Every reader goes by content.
std::unique_ptr<QImageReader> readerOf(QBuffer& buffer, const char* format = nullptr) {
    buffer.open(QIODevice::ReadOnly);
    auto reader = std::make_unique<QImageReader>(&buffer, QByteArray(format));
    reader->setDecideFormatFromContent(format == nullptr);
    // Stored as it is: the orientation is read from the file and applied by us, once, for
    // every format alike.
    reader->setAutoTransform(false);
    return reader;
}

bool isCancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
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

// Inspects the header; for pictures decoded whole also checks the data (every GIF frame pixel
// and compressed BMP row must be there) and keeps the bytes for the decode.
struct Opened {
    SourceFile file;
    QString problem; // why the picture cannot be used, as the end of a sentence
    QSize stored;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    enum { Jpeg, PlainBmp, RleBmp, Tiff, Png, Whole, Heif } kind = Whole;
    PictureFormat format = PictureFormat::Other;
    int wholeBytesPerPixel = 4; // what the library decodes into
    bool alpha = false;
    qint64 coefficientBytes = 0; // a progressive JPEG's
    int components = 3;
    BmpHeader bmp;
    TiffHeader tiff;
    PngHeader png;
    QByteArray icc;                // a PNG's or WebP's profile, as the file holds it
    QByteArray bytes;              // the whole file, for pictures decoded whole
    QRgb background = kBackground; // under transparent pixels

    explicit Opened(const QString& path)
        : file(path) {
        if (problem = file.open(); problem.isEmpty())
            inspect();
        if (problem.isEmpty())
            problem = checkPixels(stored);
    }

    void inspect() {
        const QByteArray head = file.read(0, 256, &problem);
        if (!problem.isEmpty())
            return;
        if (looksLikeJpeg(head)) {
            kind = Jpeg;
            format = PictureFormat::Jpeg;
            std::FILE* stream = file.stream();
            if (!stream) {
                problem = QStringLiteral("it cannot be read.");
                return;
            }
            QString error;
            const JpegHeader header = readJpegHeader(stream, &error);
            std::fclose(stream);
            if (!error.isEmpty())
                problem = damagedJpeg(error);
            stored = header.stored;
            orientation = header.orientation;
            coefficientBytes = header.coefficientBytes;
            components = header.components;
            return;
        }
        if (head.startsWith("BM")) {
            format = PictureFormat::Bmp;
            const QByteArray headers = file.read(0, std::min(file.size(), kBmpHeadBytes), &problem);
            if (!problem.isEmpty())
                return;
            if (problem = readBmpHeader(headers, file.size(), &bmp); !problem.isEmpty())
                return;
            stored = bmp.size;
            if (!bmp.runLength) {
                kind = PlainBmp;
                wholeBytesPerPixel = std::max(1, (bmp.bitsPerPixel + 7) / 8);
                // Read a band of rows at a time, but never less than one row.
                const qint64 rowCost = qint64(stored.width()) * (4 + kOutBytesPerPixel);
                if (rowCost > kWholeDecodeBudget)
                    problem = QStringLiteral("each of its rows of %1 pixels would take %2 MiB to "
                                             "decode, more than the %3 MiB allowed.")
                                  .arg(stored.width())
                                  .arg(mebibytes(rowCost))
                                  .arg(mebibytes(kWholeDecodeBudget));
                return;
            }
            kind = RleBmp;
            wholeBytesPerPixel = 4 + kOutBytesPerPixel;
            if (problem = checkPixels(stored); !problem.isEmpty())
                return;
            if (problem = checkBudget(stored, wholeBytesPerPixel); !problem.isEmpty())
                return;
            if (!readWhole())
                return;
            problem = checkBmpRunLengths(QByteArrayView(bytes).sliced(bmp.dataOffset), bmp);
            return;
        }
        if (!readWhole())
            return;
        if (looksLikePng(bytes)) {
            kind = Png;
            format = PictureFormat::Png;
            if (problem = readPngHeader(bytes, &png); !problem.isEmpty())
                return;
            stored = png.size;
            alpha = png.alpha;
            const EmbeddedMetadata meta = readPngMetadata(bytes);
            orientation = orientationTransform(meta.orientation);
            icc = meta.icc;
            if (problem = checkPixels(stored); problem.isEmpty())
                problem = checkPngData(bytes, png);
            if (problem.isEmpty())
                problem = checkBudget({stored.width(), png.bandRows}, kTiffBytesPerPixel,
                                      bytes.size() + png.libraryBytes);
            return;
        }
        if (looksLikeTiff(bytes)) {
            kind = Tiff;
            format = PictureFormat::Tiff;
            if (problem = readTiffHeader(bytes, &tiff); !problem.isEmpty())
                return;
            stored = tiff.stored;
            orientation = orientationTransform(tiff.orientation);
            alpha = tiff.alpha;
            if (problem = checkPixels(stored); problem.isEmpty())
                problem = checkBudget({stored.width(), tiff.bandRows}, kTiffBytesPerPixel,
                                      bytes.size() + tiff.libraryBytes);
            return;
        }
        const bool webp = looksLikeWebp(bytes);
        if ((webp || looksLikeHeif(bytes)) && !(problem = checkZeroTail(bytes)).isEmpty())
            return;
        if (looksLikeHeif(bytes)) {
            kind = Heif;
            format = PictureFormat::Heif;
            int bits = 8;
            if (problem = readHeifSize(bytes, &stored, &bits, &alpha); problem.isEmpty())
                problem = checkPixels(stored);
            // libheif holds the decoded planes (up to three samples a pixel, two bytes each past
            // 8 bits) while it makes their interleaved RGB(A) copy, which we copy once more.
            const int rgb = alpha ? 4 : 3;
            wholeBytesPerPixel = std::max((bits > 8 ? 6 : 3) + rgb, 2 * rgb);
            if (problem.isEmpty())
                problem = checkBudget(stored, wholeBytesPerPixel, bytes.size());
            return;
        }
        QSize screen;
        if (bytes.startsWith("GIF8") && !(problem = checkGif(bytes, &screen)).isEmpty())
            return;
        QBuffer buffer(&bytes);
        const auto reader = readerOf(buffer);
        if (!reader->canRead() || !readsAs(reader->format())) {
            problem = QStringLiteral("it is not a JPEG, PNG, HEIF, TIFF, WebP, BMP or GIF "
                                     "picture.");
            return;
        }
        const QByteArray name = reader->format();
        format = name == "png"    ? PictureFormat::Png
                 : name == "gif"  ? PictureFormat::Gif
                 : name == "tiff" ? PictureFormat::Tiff
                 : name == "webp" ? PictureFormat::WebP
                                  : PictureFormat::Other;
        const QImage::Format decodedAs = reader->imageFormat();
        if (decodedAs != QImage::Format_Invalid) {
            wholeBytesPerPixel = std::max(1, QImage::toPixelFormat(decodedAs).bitsPerPixel() / 8);
            alpha = QImage::toPixelFormat(decodedAs).alphaUsage() == QPixelFormat::UsesAlpha;
        }
        const EmbeddedMetadata meta = format == PictureFormat::Png    ? readPngMetadata(bytes)
                                      : format == PictureFormat::WebP ? readWebpMetadata(bytes)
                                                                      : EmbeddedMetadata();
        orientation = orientationTransform(meta.orientation);
        icc = meta.icc;
        // A GIF may turn out to have a transparent colour, a WebP alpha: assume the dearer.
        if (format == PictureFormat::Gif || format == PictureFormat::WebP)
            alpha = true;
        stored = reader->size();
        if (!stored.isValid()) {
            // No size in the header: decode once to learn it.
            const QImage image = reader->read();
            if (image.isNull()) {
                problem = reader->errorString() + QLatin1Char('.');
                return;
            }
            stored = image.size();
        }
        if (problem = checkPixels(stored.expandedTo(screen)); problem.isEmpty())
            problem = checkBudget(stored.expandedTo(screen), qtWholeBytesPerPixel(), bytes.size());
    }

    // What Qt's whole decode holds a pixel at its peak: its own pixels and the copy laid over
    // the background and, for pixels that are not already 32-bit ARGB, their 32-bit copy first.
    qint64 qtWholeBytesPerPixel() const {
        return wholeBytesPerPixel + kOutBytesPerPixel + (alpha && wholeBytesPerPixel != 4 ? 4 : 0);
    }

    // Pictures decoded whole are read whole first, so that the data checked is the data
    // decoded even if the file changes meanwhile.
    bool readWhole() {
        if (file.size() > kWholeDecodeBudget) {
            problem = QStringLiteral("at %1 MiB the file is too large to be decoded whole.")
                          .arg(mebibytes(file.size()));
            return false;
        }
        bytes = file.read(0, file.size(), &problem);
        return problem.isEmpty();
    }
};

bool streamJpeg(Opened& opened, QSize size, const PictureBandSink& sink, QString* problem,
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
    bool done =
        eighths < 8 || progressiveAsBaseline(stream, kWholeDecodeBudget, kProgressiveCopiedFrom,
                                             &baseline, &error, &overLimit, cancelled);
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
                                     cancelled);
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
    return done && resampler.finish(size.height());
}

// An uncompressed BMP is read a band of rows at a time, each decoded as it is stored.
bool streamBmp(Opened& opened, QSize size, const PictureBandSink& sink, QString* problem,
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

bool streamTiff(Opened& opened, QSize size, const PictureBandSink& sink, QString* problem,
                const std::atomic<bool>* cancelled) {
    BandResampler resampler(opened.stored, size, kBandRows, sink, cancelled);
    bool stopped = false;
    *problem = decodeTiff(
        opened.bytes, opened.tiff, opened.background,
        [&](int first, const QImage& band) { return resampler.add(first, band); }, cancelled,
        &stopped);
    return problem->isEmpty() && !stopped && resampler.finish(size.height());
}

bool streamPng(Opened& opened, QSize size, const PictureBandSink& sink, QString* problem,
               const std::atomic<bool>* cancelled) {
    BandResampler resampler(opened.stored, size, kBandRows, sink, cancelled);
    bool stopped = false;
    *problem = decodePng(
        opened.bytes, opened.png, opened.icc, opened.background,
        [&](int first, const QImage& band) { return resampler.add(first, band); }, cancelled,
        &stopped);
    return problem->isEmpty() && !stopped && resampler.finish(size.height());
}

QString sizeMismatch(QSize header, QSize data) {
    return QStringLiteral("its header says %1 x %2 pixels, its data %3 x %4.")
        .arg(header.width())
        .arg(header.height())
        .arg(data.width())
        .arg(data.height());
}

QImage decodeWhole(Opened& opened, QString* problem) {
    if (opened.kind == Opened::RleBmp)
        return overBackground(
            decodeBmpRunLengths(QByteArrayView(opened.bytes).sliced(opened.bmp.dataOffset),
                                opened.bmp, problem),
            opened.background);
    if (opened.kind == Opened::Heif) {
        const QImage image = overBackground(decodeHeif(opened.bytes, problem), opened.background);
        if (!image.isNull() && image.size() != opened.stored) {
            *problem = sizeMismatch(opened.stored, image.size());
            return {};
        }
        return image;
    }
    QBuffer buffer(&opened.bytes);
    const auto reader = readerOf(buffer);
    // The first frame of an animation.
    const QImage image = overBackground(toSrgb(reader->read(), opened.icc), opened.background);
    if (image.isNull()) {
        *problem = QStringLiteral("the %1 data is damaged (%2).")
                       .arg(formatName(opened.bytes), reader->errorString());
        return {};
    }
    // What is placed was laid out from the header's size; a picture that decodes to another
    // would spill over its neighbours or leave a gap.
    if (image.size() != opened.stored) {
        *problem = sizeMismatch(opened.stored, image.size());
        return {};
    }
    return image;
}

bool streamWhole(const QImage& image, QSize size, const PictureBandSink& sink,
                 const std::atomic<bool>* cancelled) {
    BandResampler resampler(image.size(), size, kBandRows, sink, cancelled);
    for (int first = 0; first < image.height(); first += kBandRows) {
        if (isCancelled(cancelled))
            return false;
        const int rows = std::min(kBandRows, image.height() - first);
        if (!resampler.add(first, image.copy(0, first, image.width(), rows)))
            return false;
    }
    return resampler.finish(size.height());
}

// Decodes at `size` in stored orientation, band by band.
bool streamStored(Opened& opened, QSize size, const PictureBandSink& sink, QString* problem,
                  const std::atomic<bool>* cancelled) {
    if (size.isEmpty() || size.width() > opened.stored.width() ||
        size.height() > opened.stored.height()) {
        *problem = QStringLiteral("it cannot be enlarged from %1 x %2 to %3 x %4 pixels.")
                       .arg(opened.stored.width())
                       .arg(opened.stored.height())
                       .arg(size.width())
                       .arg(size.height());
        return false;
    }
    switch (opened.kind) {
    case Opened::Jpeg:
        return streamJpeg(opened, size, sink, problem, cancelled);
    case Opened::PlainBmp:
        return streamBmp(opened, size, sink, problem, cancelled);
    case Opened::Tiff:
        return streamTiff(opened, size, sink, problem, cancelled);
    case Opened::Png:
        return streamPng(opened, size, sink, problem, cancelled);
    case Opened::RleBmp:
    case Opened::Whole:
    case Opened::Heif:
        break;
    }
    const QImage image = decodeWhole(opened, problem);
    return !image.isNull() && streamWhole(image, size, sink, cancelled);
}

// Collects the bands into one picture.
QImage decodeStored(Opened& opened, QSize size, QString* problem,
                    const std::atomic<bool>* cancelled) {
    QImage image(size, QImage::Format_BGR888);
    if (image.isNull()) {
        *problem = QStringLiteral("not enough memory for %1 x %2 pixels.")
                       .arg(size.width())
                       .arg(size.height());
        return {};
    }
    const bool done = streamStored(
        opened, size,
        [&](int first, const QImage& band) {
            for (int y = 0; y < band.height(); ++y)
                std::memcpy(image.scanLine(first + y), band.constScanLine(y),
                            size_t(band.width()) * 3);
            return true;
        },
        problem, cancelled);
    return done ? image : QImage();
}

qint64 pixelsOf(QSize size) {
    return qint64(size.width()) * size.height();
}

// What a decode in stored orientation at `size` holds at its peak: the library's own memory,
// the bands on their way and `collected` bytes of the picture they are gathered into, which
// grows while a band-wise decode works but only once a whole one is done with its library.
qint64 storedDecodeCost(const PictureInfo& info, QSize stored, QSize size, qint64 collected) {
    const qint64 band = qint64(size.width()) * kOutBytesPerPixel * kBandRows;
    const qint64 reducing = size == stored ? 0 : AreaReducer::workingBytes(size) + band;
    switch (info.format) {
    case PictureFormat::Jpeg: {
        const QSize scaled = jpegScaledSize(stored, jpegScaleFor(stored, size));
        const qint64 rows = qint64(scaled.width()) * kOutBytesPerPixel;
        // Copied to baseline, the copy (about the size of the file) is decoded in bands; else
        // every coefficient is held until the last scan is in.
        const bool copied = info.coefficientsCopied && size == stored;
        const qint64 held = copied ? info.fileBytes : info.coefficientBytes;
        return rows * (kJpegWorkingRows + 2 * kBandRows) + held + reducing + collected;
    }
    case PictureFormat::Bmp:
        if (info.rowsInOrder) {
            // The band of stored rows, Qt's 32-bit decode of it and its BGR888 copy.
            const qint64 rowBytes = qint64(stored.width()) * info.wholeBytesPerPixel;
            const qint64 rows = std::clamp<qint64>(kBmpBandBytes / std::max<qint64>(rowBytes, 1), 1,
                                                   stored.height());
            return rows * (rowBytes + qint64(stored.width()) * (4 + kOutBytesPerPixel)) + band +
                   reducing + collected;
        }
        break;
    case PictureFormat::Tiff:
    case PictureFormat::Png:
        return info.fileBytes + info.libraryBytes +
               qint64(stored.width()) * info.bandRows * kTiffBytesPerPixel + band + reducing +
               collected;
    default:
        break;
    }
    // Decoded whole from the file's bytes, held meanwhile: the library's pixels and our copy,
    // then our copy handed on in bands.
    return info.fileBytes +
           std::max(pixelsOf(stored) * info.wholeBytesPerPixel,
                    pixelsOf(stored) * kOutBytesPerPixel + band + reducing + collected);
}

QString checkCost(const PictureInfo& info, QSize size, DecodeUse use) {
    const qint64 bytes = decodeCost(info, size, use);
    if (bytes <= kWholeDecodeBudget)
        return {};
    const QSize stored = swapsSides(info.orientation) ? info.size.transposed() : info.size;
    return QStringLiteral("at %1 x %2 pixels%3 it would take %4 MiB to decode, more than the %5 "
                          "MiB allowed.")
        .arg(stored.width())
        .arg(stored.height())
        .arg(info.coefficientBytes > 0 ? QStringLiteral(", stored progressively,") : QString())
        .arg(mebibytes(bytes))
        .arg(mebibytes(kWholeDecodeBudget));
}

} // namespace

qint64 decodeCost(const PictureInfo& info, QSize size, DecodeUse use) {
    const bool turned = info.orientation != QImageIOHandler::TransformationNone;
    const bool swapped = swapsSides(info.orientation);
    const QSize stored = swapped ? info.size.transposed() : info.size;
    // A picture turned upright is collected first, then copied turned once the decode is done.
    const qint64 collected =
        turned || use == DecodeUse::Whole ? pixelsOf(size) * kOutBytesPerPixel : 0;
    const qint64 cost =
        storedDecodeCost(info, stored, swapped ? size.transposed() : size, collected);
    return turned ? std::max(cost, 2 * collected) : cost;
}

QString decodeRefusal(const PictureInfo& info, QSize size, DecodeUse use) {
    const QString problem = checkCost(info, size, use);
    return problem.isEmpty() ? problem : describe(info.path, problem);
}

qint64 baselineCopyCost(const PictureInfo& info, QSize size) {
    if (!info.coefficientsCopied || size != info.size)
        return 0;
    // The coefficients read whole and the copy being written.
    return info.coefficientBytes + info.fileBytes;
}

PictureInfo inspectPicture(const QString& path) {
    PictureInfo info;
    info.path = path;
    const Opened opened(path);
    QString problem = opened.problem;
    // A picture cut short is found here from its bytes, so that it is left out of the layout
    // instead of being found half-composed; only the list's first look pays for the walk.
    if (problem.isEmpty() && opened.kind == Opened::Jpeg) {
        if (const QString fault = checkJpegStructure(opened.file); !fault.isEmpty())
            problem = damagedJpeg(fault);
    } else if (problem.isEmpty() && opened.bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        problem = checkPngChunks(opened.bytes);
    }
    if (!problem.isEmpty()) {
        info.error = describe(path, problem);
        return info;
    }
    info.jpeg = opened.kind == Opened::Jpeg;
    info.format = opened.format;
    info.fileBytes = opened.file.size();
    info.wholeBytesPerPixel = opened.kind == Opened::Whole ? int(opened.qtWholeBytesPerPixel())
                                                           : opened.wholeBytesPerPixel;
    info.alpha = opened.alpha;
    info.bandRows = opened.kind == Opened::Png ? opened.png.bandRows : opened.tiff.bandRows;
    info.libraryBytes =
        opened.kind == Opened::Png ? opened.png.libraryBytes : opened.tiff.libraryBytes;
    info.rowsInOrder = opened.kind != Opened::Whole && opened.kind != Opened::RleBmp;
    info.orientation = opened.orientation;
    // Rewritten as baseline before a full-size decode (grey and colour ones only), the
    // coefficients are held by one picture at a time in the whole program.
    info.coefficientBytes = opened.coefficientBytes;
    info.coefficientsCopied = opened.coefficientBytes >= kProgressiveCopiedFrom &&
                              (opened.components == 1 || opened.components == 3);
    info.size = swapsSides(opened.orientation) ? opened.stored.transposed() : opened.stored;
    return info;
}

QImage decodePicture(const PictureInfo& info, QSize size, QString* error,
                     const std::atomic<bool>* cancelled) {
    error->clear();
    Opened opened(info.path);
    opened.background = info.background;
    QString problem = opened.problem;
    if (problem.isEmpty())
        problem = checkCost(info, size, DecodeUse::Whole);
    QImage image;
    if (problem.isEmpty()) {
        const QSize stored = swapsSides(info.orientation) ? size.transposed() : size;
        image = turnUpright(decodeStored(opened, stored, &problem, cancelled), info.orientation);
    }
    if (!problem.isEmpty())
        *error = describe(info.path, problem);
    return image;
}

QString findDamage(const PictureInfo& info, QSize size, const std::atomic<bool>* cancelled) {
    // An eighth of a JPEG's size still reads every coefficient, where damage shows.
    const QSize checked =
        info.jpeg ? QSize((info.size.width() + 7) / 8, (info.size.height() + 7) / 8) : size;
    QString error;
    decodePictureInBands(
        info, checked, [](int, const QImage&) { return true; }, &error, cancelled);
    return error;
}

bool decodesInBands(const PictureInfo& info, QSize size) {
    return info.rowsInOrder && info.orientation == QImageIOHandler::TransformationNone &&
           size == info.size;
}

bool decodePictureInBands(const PictureInfo& info, const PictureBandSink& sink, QString* error,
                          const std::atomic<bool>* cancelled) {
    return decodePictureInBands(info, info.size, sink, error, cancelled);
}

bool decodePictureInBands(const PictureInfo& info, QSize size, const PictureBandSink& sink,
                          QString* error, const std::atomic<bool>* cancelled) {
    error->clear();
    if (info.orientation != QImageIOHandler::TransformationNone) {
        const QImage image = decodePicture(info, size, error, cancelled);
        return !image.isNull() && streamWhole(image, size, sink, cancelled);
    }
    Opened opened(info.path);
    opened.background = info.background;
    QString problem = opened.problem;
    if (problem.isEmpty())
        problem = checkCost(info, size, DecodeUse::Bands);
    const bool done = problem.isEmpty() && streamStored(opened, size, sink, &problem, cancelled);
    if (!problem.isEmpty())
        *error = describe(info.path, problem);
    return done;
}

} // namespace qw
