/*
 * Loads source pictures for the join. inspectPicture reads only enough to learn a picture's
 * upright size, its orientation and whether it is a JPEG, and the PictureInfo it fills decides how
 * every later call decodes. JPEGs go through the project's own header reader and decoder over a
 * memory-mapped file; every other format goes through a QImageReader that picks the format by
 * content. Decoded pictures come back as BGR888 at the requested size, upright, with transparency
 * laid over the canvas background. Failures come back as a sentence naming the file.
 */
#include "join/picture.h"

#include "join/bitmapfile.h"
#include "join/jpegstream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <mutex>

namespace qw {

namespace {

// Qt refuses pictures above 128 MB by default; a 50 megapixel photo needs more than that.
constexpr int kAllocationLimitMB = 2048;

void raiseAllocationLimit() {
    // The allocation limit is process-wide, so call_once sets it a single time even when readers
    // start on several threads at once.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMB); });
}

QString describe(const QString& path, const QString& reason) {
    // For example, path "a/b.png" and reason "the file is empty." give: Cannot load "a/b.png": the
    // file is empty. On Windows the path is shown with backslashes.
    return QStringLiteral("Cannot load \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
}

QString damagedJpeg(const QString& path, const QString& problem) {
    return describe(path, QStringLiteral("the JPEG data is damaged (%1).").arg(problem));
}

// Every reader goes by content, turns the picture upright and may allocate a large picture.
void prepare(QImageReader& reader) {
    raiseAllocationLimit();
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
}

// The whole file mapped read-only; decoding touches only the pages it needs.
class MappedFile {
public:
    explicit MappedFile(const QString& path)
        : m_file(path) {}
    // Answers an empty string on success and a reason ending in a full stop otherwise. Callers use
    // bytes() only after an empty answer.
    QString open() {
        const QFileInfo info(m_file.fileName());
        if (!info.exists())
            return QStringLiteral("the file does not exist.");
        if (info.isDir())
            return QStringLiteral("it is a folder, not a picture.");
        if (!m_file.open(QIODevice::ReadOnly))
            return m_file.errorString() + QLatin1Char('.');
        // An empty file gets its own reason instead of an attempt to map zero bytes.
        if (m_file.size() == 0)
            return QStringLiteral("the file is empty.");
        m_data = m_file.map(0, m_file.size());
        if (!m_data)
            return m_file.errorString() + QLatin1Char('.');
        return {};
    }
    QByteArrayView bytes() const {
        // The view points into the mapping, so it is valid only while this MappedFile is alive and
        // open() has succeeded.
        return {reinterpret_cast<const char*>(m_data), static_cast<qsizetype>(m_file.size())};
    }

private:
    QFile m_file;
    uchar* m_data = nullptr;
};

bool looksLikeJpeg(QByteArrayView bytes) {
    // The JPEG start-of-image marker followed by the 0xFF that begins the next marker.
    return bytes.size() >= 3 && static_cast<uchar>(bytes[0]) == 0xFF &&
           static_cast<uchar>(bytes[1]) == 0xD8 && static_cast<uchar>(bytes[2]) == 0xFF;
}

bool swapsSides(QImageIOHandler::Transformations orientation) {
    return orientation.testFlag(QImageIOHandler::TransformationRotate90);
}

// The same steps Qt takes for an EXIF orientation: mirror or flip, then turn a quarter.
QImage turnUpright(QImage image, QImageIOHandler::Transformations orientation) {
    if (orientation == QImageIOHandler::TransformationNone)
        return image;
    // Rotate270 combines the rotate-90, mirror and flip flags, so it is handled here as one turn,
    // not as the steps below.
    if (orientation == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = std::move(image).mirrored(orientation.testFlag(QImageIOHandler::TransformationMirror),
                                      orientation.testFlag(QImageIOHandler::TransformationFlip));
    if (swapsSides(orientation))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// Transparent pixels show the canvas background, as when a picture is drawn onto it.
QImage overBackground(const QImage& image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_BGR888);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_BGR888);
    // Kept in blue, green, red order to match the byte order of Format_BGR888.
    const int back[3] = {qBlue(kBackground), qGreen(kBackground), qRed(kBackground)};
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* o = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(in[x]);
            const int front[3] = {qBlue(in[x]), qGreen(in[x]), qRed(in[x])};
            // The sum is rounded to nearest. For example, a white pixel at alpha 128 over black
            // gives (255 x 128 + 127) / 255 = 128.
            for (int c = 0; c < 3; ++c)
                *o++ = static_cast<uchar>((front[c] * a + back[c] * (255 - a) + 127) / 255);
        }
    }
    return out;
}

// Area-averaging reduction (Qt's smooth scaling averages every source pixel it covers).
QImage resized(const QImage& image, QSize size) {
    if (image.size() == size)
        return image;
    // Scaling runs on a 32-bit format, and the result is converted back to BGR888.
    return image.convertToFormat(QImage::Format_RGB32)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_BGR888);
}

QImage decodeWithQt(const PictureInfo& info, QSize size, QString* error) {
    QImageReader reader(info.path);
    prepare(reader);
    const QImage image = reader.read(); // the first frame of an animation
    if (image.isNull()) {
        *error = describe(info.path, reader.errorString() + QLatin1Char('.'));
        return {};
    }
    // The background is laid under the pixels at full size, before any reduction.
    return resized(overBackground(image), size);
}

} // namespace

PictureInfo inspectPicture(const QString& path) {
    PictureInfo info;
    info.path = path;
    MappedFile file(path);
    if (const QString problem = file.open(); !problem.isEmpty()) {
        info.error = describe(path, problem);
        return info;
    }
    if (looksLikeJpeg(file.bytes())) {
        QString problem;
        const JpegHeader header = readJpegHeader(file.bytes(), &problem);
        if (!problem.isEmpty()) {
            info.error = damagedJpeg(path, problem);
            return info;
        }
        info.jpeg = true;
        info.orientation = header.orientation;
        // Stored sides are swapped for a quarter turn. For example, a stored 4000 x 3000 picture
        // with a rotate-90 orientation is reported as 3000 x 4000.
        info.size = swapsSides(header.orientation) ? header.stored.transposed() : header.stored;
        return info;
    }
    QImageReader reader(path);
    prepare(reader);
    if (!reader.canRead()) {
        info.error = describe(path, QStringLiteral("it is not a JPEG, BMP or GIF picture."));
        return info;
    }
    QSize size = reader.size();
    if (!size.isValid()) {
        // No size in the header: decode once to learn it.
        const QImage image = reader.read();
        if (image.isNull()) {
            info.error = describe(path, reader.errorString() + QLatin1Char('.'));
            return info;
        }
        // The decoded image has already been transformed by auto-transform, so its size is upright
        // and needs no transpose.
        size = image.size();
    } else if (swapsSides(reader.transformation())) {
        // reader.size() gives the stored size, so it is transposed when the EXIF orientation turns
        // the picture a quarter.
        size.transpose();
    }
    info.size = size;
    return info;
}

QImage decodePicture(const PictureInfo& info, QSize size, QString* error) {
    // Cleared first so that a success leaves *error empty.
    error->clear();
    if (!info.jpeg)
        return decodeWithQt(info, size, error);
    MappedFile file(info.path);
    if (const QString problem = file.open(); !problem.isEmpty()) {
        *error = describe(info.path, problem);
        return {};
    }
    QString problem;
    // The requested size is upright; the decoder needs it in stored orientation.
    const QSize stored = swapsSides(info.orientation) ? size.transposed() : size;
    QImage image = decodeJpeg(file.bytes(), stored, &problem);
    if (image.isNull()) {
        *error = damagedJpeg(info.path, problem);
        return {};
    }
    // Resizing happens before turning. For example, a 300 x 400 request with rotate-90 decodes at
    // 400 x 300, then turns to 300 x 400.
    return turnUpright(resized(image, stored), info.orientation);
}

QString findDamage(const PictureInfo& info, QSize size) {
    QString error;
    if (!info.jpeg) {
        // A picture that is not a JPEG is fully decoded at the given size, and the image is
        // discarded.
        decodePicture(info, size, &error);
        return error;
    }
    MappedFile file(info.path);
    if (const QString problem = file.open(); !problem.isEmpty())
        return describe(info.path, problem);
    QString problem;
    // Only success matters here. The smallest size is asked for, and the image is thrown away.
    if (decodeJpeg(file.bytes(), QSize(1, 1), &problem).isNull())
        return damagedJpeg(info.path, problem);
    return {};
}

} // namespace qw

namespace qw {

bool decodesInBands(const PictureInfo& info, QSize size) {
    // Only a JPEG needing no turn and no reduction qualifies, since bands are handed out as
    // decoded.
    return info.jpeg && info.orientation == QImageIOHandler::TransformationNone &&
           size == info.size;
}

bool decodePictureInBands(const PictureInfo& info,
                          const std::function<bool(int first, const QImage& band)>& sink,
                          QString* error) {
    // Cleared first so that a stop by the sink leaves *error empty.
    error->clear();
    MappedFile file(info.path);
    if (const QString problem = file.open(); !problem.isEmpty()) {
        *error = describe(info.path, problem);
        return false;
    }
    QString problem;
    if (decodeJpegInBands(file.bytes(), sink, &problem))
        return true;
    // An empty problem with a false result means the sink asked to stop, not that the data is
    // damaged.
    if (!problem.isEmpty())
        *error = damagedJpeg(info.path, problem);
    return false;
}

} // namespace qw
