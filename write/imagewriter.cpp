#include "write/imagewriter.h"

#include "platform/outputfile.h"
#include "write/bitmapfile.h"
#include "write/bitmapwriter.h"
#include "write/jpegwriter.h"
#include "write/pngwriter.h"
#include "write/tiffwriter.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace qw {

namespace {

constexpr qint64 kMaxJpegSide = 65500; // libjpeg's JPEG_MAX_DIMENSION
constexpr qint64 kMaxSide = 0x7fffffff;
// libpng refuses to read a side past a million pixels unless the reader raises its limit, and
// Qt's reader, ours, does not: a wider PNG would be a file this program cannot open again.
constexpr qint64 kMaxPngSide = 1000000;
constexpr qint64 kClassicTiffBytes = 0xffffffffLL;

QString sizeText(qint64 width, qint64 height) {
    return QStringLiteral("%1 x %2 pixels").arg(width).arg(height);
}

} // namespace

OutputFormat formatForPath(const QString& path, bool* known) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    *known = true;
    if (suffix == QLatin1String("png"))
        return OutputFormat::Png;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return OutputFormat::Tiff;
    if (suffix == QLatin1String("bmp"))
        return OutputFormat::Bmp;
    *known = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    return OutputFormat::Jpeg;
}

QString formatName(OutputFormat format) {
    switch (format) {
    case OutputFormat::Bmp:
        return QStringLiteral("BMP");
    case OutputFormat::Jpeg:
        return QStringLiteral("JPEG");
    case OutputFormat::Png:
        return QStringLiteral("PNG");
    case OutputFormat::Tiff:
        return QStringLiteral("TIFF");
    }
    return {};
}

int formatMaxSide(OutputFormat format) {
    switch (format) {
    case OutputFormat::Jpeg:
        return int(kMaxJpegSide);
    case OutputFormat::Png:
        return int(kMaxPngSide);
    case OutputFormat::Bmp:
    case OutputFormat::Tiff:
        break;
    }
    return int(kMaxSide);
}

qint64 worstCaseFileBytes(OutputFormat format, qint64 width, qint64 height) {
    // Deflate stores what does not compress, at a few bytes a block; a 256th covers those, the
    // chunk or strip headers and tables, and a mebibyte the rest of the file.
    const auto stored = [](qint64 bytes) {
        return bytes + bytes / 256 + (qint64(1) << 20);
    };
    switch (format) {
    case OutputFormat::Bmp:
        return 54 + ((width * 3 + 3) & ~qint64(3)) * height;
    case OutputFormat::Png:
        return stored((width * 3 + 1) * height); // each row behind its filter byte
    case OutputFormat::Tiff:
        return stored(width * height * 3) + height * 16; // a strip a row at worst, two offsets
    case OutputFormat::Jpeg:
        // None. A JPEG's size goes by its pixels: a photo takes about a tenth of their bytes,
        // noise at quality 100 more than all of them, and the worst the coding allows is a few
        // times them. A figure up front would either refuse joins that fit by far or pass
        // some that do not; a full disk fails the write instead, and the temporary file goes
        // while any earlier output stays as it was.
        break;
    }
    return 0;
}

QString formatLimitError(OutputFormat format, qint64 width, qint64 height) {
    if (width < 1 || height < 1)
        return QStringLiteral("The picture would be %1, and a picture needs at least one.")
            .arg(sizeText(width, height));
    switch (format) {
    case OutputFormat::Jpeg:
        if (width <= kMaxJpegSide && height <= kMaxJpegSide)
            return {};
        return QStringLiteral("A JPEG file holds at most 65500 pixels a side and the picture "
                              "would be %1; PNG or TIFF can hold it.")
            .arg(sizeText(width, height));
    case OutputFormat::Bmp:
        if (bitmapCanHold(width, height))
            return {};
        return QStringLiteral("The picture would be %1, more than a bitmap file can hold "
                              "(4 GiB).")
            .arg(sizeText(width, height));
    case OutputFormat::Png:
        if (width <= kMaxPngSide && height <= kMaxPngSide)
            return {};
        return QStringLiteral("A PNG file of more than 1000000 pixels a side cannot be opened "
                              "again by this program (nor by most others), and the picture "
                              "would be %1; TIFF can hold it.")
            .arg(sizeText(width, height));
    case OutputFormat::Tiff:
        if (width <= kMaxSide && height <= kMaxSide)
            return {};
        return QStringLiteral("A %1 file holds at most 2147483647 pixels a side and the picture "
                              "would be %2.")
            .arg(formatName(format), sizeText(width, height));
    }
    return {};
}

bool tiffNeedsBigTiff(qint64 width, qint64 height) {
    // Compressed strips can come out a little larger than the pixels they hold, and the header,
    // the strip tables and the tags come on top; the margin covers both.
    const qint64 pixels = width * height * 3;
    return pixels + pixels / 256 + (qint64(1) << 20) > kClassicTiffBytes;
}

ImageWriter::ImageWriter(OutputFormat format, const QString& targetPath)
    : m_format(format)
    , m_target(targetPath) {
}

ImageWriter::~ImageWriter() = default;

bool ImageWriter::fail(const QString& reason) {
    return failWith(
        QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(m_target), reason));
}

bool ImageWriter::failWith(const QString& message) {
    if (m_error.isEmpty())
        m_error = message;
    return false;
}

bool ImageWriter::begin(int width, int height) {
    if (failed())
        return false;
    if (m_begun)
        return fail(QStringLiteral("it was begun twice."));
    m_begun = true;
    const QString limit = formatLimitError(m_format, width, height);
    if (!limit.isEmpty())
        return fail(limit);
    m_width = width;
    m_height = height;
    if (const QString space = freeSpaceProblem(m_format, m_target, width, height); !space.isEmpty())
        return fail(space);
    return start() || dropAfterFailure();
}

QString freeSpaceProblem(OutputFormat format, const QString& target, qint64 width, qint64 height) {
    const qint64 worst = worstCaseFileBytes(format, width, height);
    const QFileInfo folder(QFileInfo(outputWritePath(target)).absolutePath());
    if (worst == 0 || !folder.isDir())
        return {}; // no figure (JPEG), or no folder: the open tells the rest
    const QStorageInfo storage(folder.absoluteFilePath());
    const qint64 free = storage.bytesAvailable();
    if (!storage.isValid() || free < 0 || worst <= free)
        return {};
    const auto mebibytes = [](qint64 bytes) {
        return QString::number((bytes + (1 << 20) - 1) >> 20);
    };
    return QStringLiteral("the file may take up to %1 MiB and only %2 MiB are free there.")
        .arg(mebibytes(worst), mebibytes(free));
}

bool ImageWriter::writeRows(int first, const QImage& band) {
    if (failed() || !m_begun || m_done)
        return false;
    // The callers are ours; a band out of place is a bug, and a file with a hole is never the
    // answer to one.
    if (first != m_nextRow || band.width() != m_width || band.height() > m_height - first ||
        band.format() != QImage::Format_BGR888)
        return fail(QStringLiteral("rows %1 to %2 came out of order or out of shape.")
                        .arg(first)
                        .arg(first + band.height() - 1)) ||
               dropAfterFailure();
    if (band.height() == 0)
        return true;
    m_nextRow += band.height();
    return put(first, band) || dropAfterFailure();
}

bool ImageWriter::commit() {
    if (failed() || !m_begun || m_done)
        return false;
    if (m_nextRow != m_height)
        return fail(QStringLiteral("only %1 of its %2 rows were given.")
                        .arg(m_nextRow)
                        .arg(m_height)) ||
               dropAfterFailure();
    m_done = true;
    return finish() || dropAfterFailure();
}

bool ImageWriter::dropAfterFailure() {
    // Nothing a failed file holds is of use, and it should not linger until the writer goes.
    drop();
    return false;
}

void ImageWriter::abandon() {
    m_done = true;
    drop();
}

std::unique_ptr<ImageWriter> makeWriter(OutputFormat format, const QString& targetPath,
                                        const WriterOptions& options) {
    switch (format) {
    case OutputFormat::Bmp:
        return std::make_unique<BitmapWriter>(targetPath);
    case OutputFormat::Jpeg:
        return std::make_unique<JpegWriter>(targetPath, options);
    case OutputFormat::Png:
        return std::make_unique<PngWriter>(targetPath, options);
    case OutputFormat::Tiff:
        return std::make_unique<TiffWriter>(targetPath, options);
    }
    return nullptr;
}

} // namespace qw
