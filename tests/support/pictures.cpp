/*
 * Builds the pictures and JPEG variants the tests feed to the engine, and judges what comes back.
 * Plain pictures are painted with QImage and QPainter and encoded into memory through
 * QImageWriter, while CMYK JPEGs go through TurboJPEG. The with… helpers take finished JPEG bytes
 * and either splice an APP1 block in right after the two-byte start marker or patch the frame
 * header in place, so one encoded picture can carry different metadata or claimed sizes.
 * readJoined and firstDifference then compare a written file with the expected canvas.
 */
#include "support/pictures.h"

#include "engine/processsettings.h"
#include "support/sandbox.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <turbojpeg.h>
#include <vector>

// The tests run the engine as the two front ends do: with the settings their main() makes for
// the process (Qt's image allocation limit above all, which large test pictures need).
namespace {
void applyProcessSettings() {
    qw::applyJoinProcessSettings();
}
} // namespace
// Runs as soon as the QCoreApplication is constructed, so the test's application has these
// settings before any test slot runs.
Q_COREAPP_STARTUP_FUNCTION(applyProcessSettings)

namespace qw::test {

QByteArray cmykJpeg(int width, int height, const uchar cmyk[4], int quality) {
    // Four bytes per pixel repeat the one colour; the pitch of 0 below makes TurboJPEG take each
    // row as width times four bytes, which matches this buffer.
    std::vector<uchar> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = cmyk[i % 4];
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, pixels.data(), width, 0, height, TJPF_CMYK, &jpeg, &size, TJSAMP_444,
                quality, 0);
    QByteArray bytes(reinterpret_cast<const char*>(jpeg), static_cast<qsizetype>(size));
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

QImage patterned(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    // Each channel is taken modulo 256, so a column pattern repeats only every 256 pixels; with
    // seed 1, pixel (2, 3) is red 14 + 50 = 64, green 15 + 30 = 45, blue 5 + 90 = 95.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 7 + seed * 50) & 0xff, (y * 5 + seed * 30) & 0xff,
                                (x + y + seed * 90) & 0xff));
    return image;
}

QImage solid(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage canvas(QSize size, const QList<std::pair<QPoint, QImage>>& pictures) {
    QImage image = solid(size.width(), size.height(), kCanvasGrey);
    QPainter painter(&image);
    // Drawn in list order, so a later picture covers an earlier one where they overlap.
    for (const auto& [at, picture] : pictures)
        painter.drawImage(at, picture);
    return image;
}

QByteArray encode(const QImage& image, const char* format, int quality, bool progressive) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        qFatal("cannot encode a test picture: %s", qPrintable(writer.errorString()));
    return bytes;
}

QString savePicture(const QString& folder, const QString& name, const QImage& image,
                    const char* format, int quality) {
    return saveBytes(folder, name, encode(image, format, quality));
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    // APP1: "Exif", a big-endian TIFF header, one IFD entry (orientation, one SHORT), no next IFD.
    QByteArray app1 = QByteArray::fromHex("FFE10000457869660000"
                                          "4D4D002A00000008000101120003000000010000000000000000");
    // The orientation byte sits at a fixed distance from the end of the block. Only the low byte
    // of the segment length is set; it counts everything after the marker, hence size minus 2, and
    // this holds while the block stays under 256 bytes.
    app1[app1.size() - 7] = static_cast<char>(orientation);
    app1[3] = static_cast<char>(app1.size() - 2);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray withExifDateTaken(const QByteArray& jpeg, const QByteArray& taken, bool littleEndian) {
    QByteArray tiff;
    const auto put = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            // Little-endian writes the low byte first, so 42 in two bytes becomes 2A 00, and
            // big-endian gives 00 2A.
            const int shift = littleEndian ? 8 * i : 8 * (bytes - 1 - i);
            tiff.append(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    // Every entry comes to 12 bytes whatever its type, and the offsets below rely on that.
    const auto entry = [&](quint32 tag, quint32 type, quint32 count, quint32 value) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        put(value, type == 3 ? 2 : 4); // a SHORT stands in the first two bytes
        if (type == 3)
            put(0, 2);
    };
    // Header, IFD0 at 8 (orientation, pointer to the EXIF IFD at 38), EXIF IFD (one date at 56).
    tiff.append(littleEndian ? "II" : "MM");
    put(42, 2);
    put(8, 4);
    // The offsets follow from the sizes: 8 + 2 for the count + 2 × 12 for the entries + 4 for the
    // next-IFD link = 38, and 38 + 2 + 12 + 4 = 56 for the date.
    put(2, 2);
    entry(0x0112, 3, 1, 1);
    entry(0x8769, 4, 1, 38);
    put(0, 4);
    put(1, 2);
    // Type 2 is ASCII; the count of 20 is the 19 characters of the padded or cut date plus its
    // terminating zero.
    entry(0x9003, 2, 20, 56);
    put(0, 4);
    tiff.append(taken.leftJustified(19, ' ', true)).append('\0');
    QByteArray app1 = QByteArray::fromHex("FFE10000") + QByteArray("Exif\0\0", 6) + tiff;
    const int length = static_cast<int>(app1.size() - 2);
    // JPEG segment lengths are big-endian, whatever byte order the TIFF inside uses.
    app1[2] = static_cast<char>(length >> 8);
    app1[3] = static_cast<char>(length & 0xFF);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray withClaimedSize(const QByteArray& jpeg, QSize size) {
    QByteArray bytes = jpeg;
    // Markers SOF0 to SOF2 (baseline, extended, progressive): length, precision, height, width.
    for (qsizetype at = 2; at + 9 <= bytes.size();) {
        const auto marker = static_cast<uchar>(bytes[at + 1]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            qToBigEndian<quint16>(quint16(size.height()), bytes.data() + at + 5);
            qToBigEndian<quint16>(quint16(size.width()), bytes.data() + at + 7);
            return bytes;
        }
        at += 2 + qFromBigEndian<quint16>(bytes.constData() + at + 2);
    }
    qFatal("no frame header in the JPEG");
}

QImage readJoined(const QString& path) {
    QImageReader reader(path);
    // The joined file is recognised by its content, not its extension, and converted to RGB32 to
    // match what patterned and canvas produce.
    reader.setDecideFormatFromContent(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

QString firstDifference(const QImage& actual, const QImage& expected, int tolerance) {
    if (actual.size() != expected.size())
        return QString::asprintf("size %d x %d, expected %d x %d", actual.width(), actual.height(),
                                 expected.width(), expected.height());
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = e.pixel(x, y);
            // Only the colour channels count: with tolerance 2, red 100 against 103 differs by 3
            // and is reported.
            if (std::abs(qRed(p) - qRed(q)) > tolerance ||
                std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance)
                return QString::asprintf("pixel (%d, %d) is #%06x, expected #%06x", x, y,
                                         p & 0xffffff, q & 0xffffff);
        }
    return {};
}

QStringList allNames(const QString& folder) {
    // Folders and hidden entries are included, without . and .., and sorted by name so lists
    // compare in a fixed order.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace qw::test
