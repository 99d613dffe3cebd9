/*
 * Tests the picture decoder against files built byte by byte, so that headers can claim what their
 * data does not hold. inspectPicture reads a file's header into a PictureInfo and is expected to
 * refuse lying, oversized or unsupported pictures with an error naming the path. decodePicture and
 * decodePictureInBands then take that info: the first returns a whole image, the second hands
 * bands to a callback, and both take an optional cancel flag. Reduction goes through AreaReducer,
 * which is checked exactly against a slow reference, and further tests bound the peak memory of a
 * reduced decode and cover pipes, files cut after inspection, and cancelling.
 */
#include "decode/areareducer.h"
#include "decode/picture.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

using namespace qw;
using namespace qw::test;

namespace {

// Values for the BMP info header's compression field.
enum Compression : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

// Takes exactly values.size() bytes, so '\0' entries count as data rather than ending the array.
QByteArray bytesOf(std::initializer_list<char> values) {
    return QByteArray(values.begin(), qsizetype(values.size()));
}

// Stores sizeof(T) bytes lowest first, the byte order of every BMP and GIF number written here.
template <typename T> void append(QByteArray& bytes, T value) {
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    bytes.append(raw, sizeof(T));
}

// A BMP with a 40-byte info header whose fields say what is given, true or not. `extra` (a
// palette or masks) goes between header and pixels.
QByteArray bmpFile(qint32 width, qint32 height, quint16 bits, quint32 compression,
                   const QByteArray& extra, const QByteArray& pixels) {
    QByteArray bytes("BM");
    // 54 is the 14-byte file header plus the 40-byte info header; the file-size and pixel-offset
    // fields are worked out from the sizes of extra and pixels.
    append<quint32>(bytes, quint32(54 + extra.size() + pixels.size()));
    append<quint32>(bytes, 0);
    append<quint32>(bytes, quint32(54 + extra.size()));
    append<quint32>(bytes, 40);
    append<qint32>(bytes, width);
    append<qint32>(bytes, height);
    append<quint16>(bytes, 1);
    append<quint16>(bytes, bits);
    append<quint32>(bytes, compression);
    append<quint32>(bytes, quint32(pixels.size()));
    // The remaining four 32-bit fields of the 40-byte info header, all zero.
    bytes.append(16, '\0');
    return bytes + extra + pixels;
}

// Entries are blue, green, red and a zero byte, and entry i has level i * 255 / (colours - 1), so
// 16 colours step by 17 up to 255; at least two colours are needed, or the division is by zero.
QByteArray greyPalette(int colours) {
    QByteArray palette;
    for (int i = 0; i < colours; ++i) {
        const char level = char(i * 255 / (colours - 1));
        palette += bytesOf({level, level, level, '\0'});
    }
    return palette;
}

// Rows given top first, each padded to 4 bytes and stored bottom first as the format wants.
QByteArray storedRows(const QList<QByteArray>& rows) {
    QByteArray stored;
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        stored += *row + QByteArray((4 - row->size() % 4) % 4, '\0');
    return stored;
}

// Pixel (x, y) takes index (x * 3 + y * 5) % levels, spread over 0..255 as greyPalette does, so
// with 2 levels (1, 0) is white; the 4-bit rows below use the same index, so their palette lookups
// give this image.
QImage greys(int width, int height, int levels) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int level = (x * 3 + y * 5) % levels * 255 / (levels - 1);
            image.setPixel(x, y, qRgb(level, level, level));
        }
    return image;
}

// An RLE8 picture of runs: row y is one run of level y % 256, at most 255 pixels long, and an
// end of line.
QByteArray rle8(int width, int height, int rowsEncoded, bool endMarker) {
    QByteArray data;
    // Rows are written bottom first, so the first run holds level height - 1, and the decoded row
    // y still shows level y; each run is followed by 0, 0, the end of a line, and rows past
    // rowsEncoded get no data at all.
    for (int y = height - 1; y >= height - rowsEncoded; --y) { // bottom row first
        data += bytesOf({char(std::min(width, 255)), char(y % 256)});
        data += bytesOf({'\0', '\0'});
    }
    // 0, 1 ends the bitmap; without it the data simply stops.
    if (endMarker)
        data += bytesOf({'\0', '\1'});
    return bmpFile(width, height, 8, Rle8, greyPalette(256), data);
}

// A GIF whose one frame stores each pixel as an LZW literal, the table cleared before it would
// need wider codes. `pixelsStored` below the frame's area makes a frame whose data ends early.
QByteArray gifFile(QSize screen, QRect frame, const QImage& grey, qint64 pixelsStored = -1) {
    QByteArray bytes("GIF89a");
    append<quint16>(bytes, quint16(screen.width()));
    append<quint16>(bytes, quint16(screen.height()));
    bytes += bytesOf({char(0xF7), '\0', '\0'}); // a global table of 256 colours
    for (int i = 0; i < 256; ++i)
        bytes += bytesOf({char(i), char(i), char(i)});
    bytes.append(',');
    for (int v : {frame.x(), frame.y(), frame.width(), frame.height()})
        append<quint16>(bytes, quint16(v));
    // The zero packed byte means no local colour table, and 8 is the LZW minimum code size, which
    // makes 256 the clear code and 257 the end code, with codes starting 9 bits wide.
    bytes += bytesOf({'\0', '\x08'});
    QByteArray lzw;
    quint32 bits = 0;
    int held = 0;
    // Packs each 9-bit code lowest bit first and emits every full byte; held counts the bits still
    // waiting.
    const auto put = [&](int code) {
        bits |= quint32(code) << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8)
            lzw.append(char(bits & 0xff));
    };
    const qint64 area = qint64(frame.width()) * frame.height();
    const qint64 stored = pixelsStored < 0 ? area : pixelsStored;
    for (qint64 i = 0; i < stored; ++i) {
        // Each literal after the first one following a clear adds a table entry from 258 on; 250
        // literals add 249, reaching 507, so clearing every 250 keeps every code within 9 bits.
        if (i % 250 == 0)
            put(256);
        put(qRed(grey.pixel(int(i % frame.width()), int(i / frame.width()))));
    }
    put(257);
    // Flushes the last partial byte of the end code.
    if (held > 0)
        lzw.append(char(bits & 0xff));
    // The data goes out in sub-blocks of at most 255 bytes, each led by its length, then a
    // zero-length block and the ';' trailer.
    for (qsizetype at = 0; at < lzw.size(); at += 255) {
        const QByteArray block = lzw.mid(at, 255);
        bytes.append(char(block.size()));
        bytes += block;
    }
    bytes.append('\0');
    bytes.append(';');
    return bytes;
}

// The CRC-32 that PNG chunks carry, computed a bit at a time.
quint32 crc32(QByteArrayView bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// A PNG whose header chunk claims another size, its checksum made to match.
QByteArray pngClaiming(QSize size) {
    QByteArray png = encode(patterned(16, 16, 1), "png");
    // Width and height sit at 16 and 20, after the 8-byte signature and the IHDR length and type;
    // the checksum covers type and data, 17 bytes from 12, and is stored right after them at 29.
    qToBigEndian<quint32>(quint32(size.width()), png.data() + 16);
    qToBigEndian<quint32>(quint32(size.height()), png.data() + 20);
    qToBigEndian<quint32>(crc32(QByteArrayView(png).sliced(12, 17)), png.data() + 29);
    return png;
}

// Every picture is saved as p.jpg unless named otherwise, whatever its bytes, so the BMP, GIF and
// PNG rows expect the format to be found from the content.
QString saveIn(const SandBoxDir& box, const QByteArray& bytes, const QString& name = "p.jpg") {
    return saveBytes(box.path(), name, bytes);
}

// Everything one decode handed over, or why it failed.
struct Decoded {
    QImage image;
    QString error;
};

// An invalid size decodes at the picture's own size; a failed inspection returns its error with a
// null image, and no decode is tried.
Decoded decodeFile(const QString& path, QSize size = {}) {
    const PictureInfo info = inspectPicture(path);
    if (!info.ok())
        return {{}, info.error};
    Decoded decoded;
    decoded.image = decodePicture(info, size.isValid() ? size : info.size, &decoded.error);
    return decoded;
}

// Area averaging worked out the slow way, in exact whole numbers: across, a source pixel is
// to.width() units wide and an output pixel from.width(), so every share is a whole number of
// units; the mean is rounded to the nearest level, a half upwards.
QImage referenceReduced(const QImage& source, QSize to) {
    const auto overlap = [](qint64 a0, qint64 a1, qint64 b0, qint64 b1) {
        return std::max<qint64>(0, std::min(a1, b1) - std::max(a0, b0));
    };
    const qint64 fw = source.width(), fh = source.height(), tw = to.width(), th = to.height();
    QImage out(to, QImage::Format_RGB32);
    for (qint64 oy = 0; oy < th; ++oy)
        for (qint64 ox = 0; ox < tw; ++ox) {
            qint64 sums[3] = {0, 0, 0};
            for (qint64 y = 0; y < fh; ++y) {
                // A source row spans [y * th, (y + 1) * th) units and an output row [oy * fh, (oy
                // + 1) * fh), both covering fh * th in all; across, for 7 x 5 to 3 x 2, source
                // column 2 spans [6, 9) and gives 1 unit to output column 0 and 2 units to column
                // 1.
                const qint64 wy = overlap(y * th, (y + 1) * th, oy * fh, (oy + 1) * fh);
                for (qint64 x = 0; wy > 0 && x < fw; ++x) {
                    const qint64 w = wy * overlap(x * tw, (x + 1) * tw, ox * fw, (ox + 1) * fw);
                    const QRgb p = source.pixel(int(x), int(y));
                    sums[0] += w * qRed(p);
                    sums[1] += w * qGreen(p);
                    sums[2] += w * qBlue(p);
                }
            }
            // The weights of one output pixel sum to fw * fh, and adding half of that first rounds
            // a half up, so 2 x 1 pixels of 10 and 11 give (21 + 1) / 2 = 11.
            const qint64 area = fw * fh;
            out.setPixel(int(ox), int(oy),
                         qRgb(int((sums[0] + area / 2) / area), int((sums[1] + area / 2) / area),
                              int((sums[2] + area / 2) / area)));
        }
    return out;
}

// Feeds the reducer bands of three rows, the last band shorter when the height is not a multiple
// of three, as with 5 or 39 rows; each output row the reducer hands back is copied into out.
QImage reducedByEngine(const QImage& source, QSize to) {
    const QImage bgr = source.convertToFormat(QImage::Format_BGR888);
    QImage out(to, QImage::Format_BGR888);
    AreaReducer reducer(source.size(), to);
    for (int first = 0; first < bgr.height(); first += 3) // bands of three rows
        reducer.addRows(bgr.copy(0, first, bgr.width(), std::min(3, bgr.height() - first)),
                        [&](int y, const uchar* row) {
                            std::memcpy(out.scanLine(y), row, size_t(to.width()) * 3);
                            return true;
                        });
    return out;
}

// A 24-bit BMP of `width` x `height` written a row at a time, so that the test itself never
// holds a picture of that size.
QString writeLargeBmp(const QString& path, int width, int height) {
    // Rows are padded to 4 bytes; 6000 pixels of 3 bytes make 18000, which needs none.
    const qint64 stride = (qint64(width) * 3 + 3) / 4 * 4;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // Only the headers come from bmpFile, which is given no pixels; the rows follow, each filled
    // with bytes that vary along it and from row to row.
    file.write(bmpFile(width, height, 24, Rgb, {}, {}));
    QByteArray row(stride, Qt::Uninitialized);
    for (int y = 0; y < height; ++y) {
        for (qint64 i = 0; i < stride; ++i)
            row[i] = char(i * 7 + y);
        file.write(row);
    }
    return path;
}

// The most memory the process has held since the last reset, from the kernel's own count.
qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// The kernel resets the VmHWM figure read above on this write, so each measurement starts from the
// current use; if that fails, the whole run stops.
void resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        qFatal("cannot reset the peak resident size");
}

} // namespace

class TestPictureLoading : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Headers that claim more than their data holds, or more than may be decoded, are refused
    // from the header, quickly, whatever they claim.
    void lyingHeadersAreRefused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("says");
        const QByteArray bmp24 = encode(patterned(35, 39, 1), "bmp");
        // Cutting 40 % off leaves a header that still claims every row.
        QTest::newRow("24-bit BMP cut to 60 %") << bmp24.left(bmp24.size() * 6 / 10) << "truncated";
        // Claimed sizes dwarf the data: 41 one-bit pixels take 6 bytes, padded to 8, so 4,000,000
        // rows need 32,000,000 bytes against 200; 30000 four-bit pixels take 15000 bytes a row,
        // 450,000,000 in all against 64.
        QTest::newRow("1-bit BMP of 200 bytes claiming 41 x 4,000,000")
            << bmpFile(41, 4000000, 1, Rgb, greyPalette(2), QByteArray(200, '\x55')) << "truncated";
        QTest::newRow("4-bit BMP claiming 30000 x 30000")
            << bmpFile(30000, 30000, 4, Rgb, greyPalette(16), QByteArray(64, '\0')) << "truncated";
        QTest::newRow("8-bit BMP claiming 15000 x 15000")
            << bmpFile(15000, 15000, 8, Rgb, greyPalette(256), QByteArray(64, '\0')) << "truncated";
        QTest::newRow("16-bit BMP with masks claiming 524162 x 2")
            << bmpFile(524162, 2, 16, BitFields, QByteArray::fromHex("00f80000e00700001f000000"),
                       QByteArray(52, '\0'))
            << "truncated";
        // 54 header bytes plus 64 of pixels make the 118 bytes, while two rows of 524162
        // three-byte pixels, each padded to 1,572,488 bytes, need 3,144,976.
        QTest::newRow("118-byte 24-bit BMP claiming 524162 x 2")
            << bmpFile(524162, 2, 24, Rgb, {}, QByteArray(64, '\x7f')) << "truncated";
        // Here the 10,000,000 bytes are exactly the one row's data, so only the row width can be
        // refused.
        QTest::newRow("1-bit BMP of one row of 80,000,000 pixels")
            << bmpFile(80000000, 1, 1, Rgb, greyPalette(2), QByteArray(10000000, '\0'))
            << "rows of 80000000 pixels";
        // A negative height stores rows top first; the data still falls far short of 3000 rows of
        // 12000 bytes.
        QTest::newRow("32-bit top-down BMP claiming 3000 x 3000")
            << bmpFile(3000, -3000, 32, Rgb, {}, QByteArray(4000, '\0')) << "truncated";
        QTest::newRow("RLE8 data ending at its second row")
            << rle8(40, 30, 2, false) << "end at row 2";
        // Byte 28 is the bits-per-pixel field and byte 30 the compression field, turning the RLE8
        // file into an RLE4 one with the same runs.
        QByteArray rle4 = rle8(40, 30, 3, false);
        rle4[28] = 4;
        rle4[30] = 2;
        QTest::newRow("RLE4 data ending at its third row") << rle4 << "end at row 3";
        // One run of 255 pixels and then the end marker: 255 of 8000 x 8000 = 64,000,000 pixels
        // are described; below, 40 rows of one 255-pixel run give the 10200.
        QTest::newRow("RLE8 claiming 8000 x 8000 in a few bytes")
            << rle8(8000, 8000, 1, true) << "describe 255 of its 64000000 pixels";
        // Here every row is encoded and the end marker is present, and the expected message is
        // about size, as for the 20000 x 20000 GIF screen.
        QTest::newRow("RLE8 claiming 20000 x 20000")
            << rle8(20000, 20000, 20000, true) << "decoded whole";
        QTest::newRow("RLE8 ending each row early")
            << rle8(10000, 40, 40, true) << "describe 10200 of its 400000 pixels";
        QTest::newRow("run lengths at 24 bits")
            << bmpFile(4, 4, 24, Rle8, {}, QByteArray(64, '\0')) << "not supported";
        QTest::newRow("BMP claiming no width")
            << bmpFile(0, 5, 24, Rgb, {}, QByteArray(64, '\0')) << "claims 0 x 5";
        QByteArray oddHeader = bmp24;
        // Byte 14 is the info header's size field.
        oddHeader[14] = 7;
        QTest::newRow("BMP info header of 7 bytes") << oddHeader << "info header of 7 bytes";
        QByteArray farData = bmp24;
        // Byte 10 is the offset of the pixels, here put 10 bytes past the end of the file.
        qToLittleEndian<quint32>(quint32(bmp24.size() + 10), farData.data() + 10);
        QTest::newRow("BMP pixels past the end") << farData << "pixels start at byte";

        const QImage grey = greys(30, 20, 256);
        const QByteArray gif = gifFile({30, 20}, {0, 0, 30, 20}, grey);
        QTest::newRow("GIF cut inside its frame")
            << gif.left(gif.size() / 2) << "GIF data is damaged";
        QTest::newRow("GIF frame whose data ends early")
            << gifFile({30, 20}, {0, 0, 30, 20}, grey, 450) << "450 of its 600 pixels";
        // 13 bytes of signature and screen descriptor plus the 768-byte global table, then the
        // trailer straight away.
        QTest::newRow("GIF without a frame") << gif.left(13 + 768) + ";"
                                             << "before its first frame";
        // A small, complete frame inside a huge screen, so the screen size alone is refused.
        QTest::newRow("GIF screen of 65535 x 65535")
            << gifFile({65535, 65535}, {0, 0, 30, 20}, grey) << "gigapixel";
        QTest::newRow("GIF screen of 20000 x 20000")
            << gifFile({20000, 20000}, {0, 0, 30, 20}, grey) << "decoded whole";
        QTest::newRow("PNG claiming 40000 x 40000") << pngClaiming({40000, 40000}) << "gigapixel";
        QTest::newRow("PNG claiming 20000 x 20000")
            << pngClaiming({20000, 20000}) << "cannot hold 20000 x 20000 pixels";
        QTest::newRow("JPEG claiming 65000 x 65000")
            << withClaimedSize(encode(solid(16, 16, Qt::red), "jpg"), {65000, 65000})
            << "gigapixel";
    }
    void lyingHeadersAreRefused() {
        QFETCH(QByteArray, file);
        QFETCH(QString, says);
        SandBoxDir box;
        const QString path = saveIn(box, file);
        QElapsedTimer clock;
        clock.start();
        const PictureInfo info = inspectPicture(path);
        QVERIFY2(!info.ok(), qPrintable(QStringLiteral("accepted as %1 x %2")
                                            .arg(info.size.width())
                                            .arg(info.size.height())));
        // Each error has to name the file's path as well as the row's phrase.
        QVERIFY2(info.error.contains(path) && info.error.contains(says), qPrintable(info.error));
    }

    // Each BMP kind decodes as Qt decodes the whole file, also when it takes several bands,
    // and the GIF and RLE pictures made here pass the data checks.
    void wellFormedPicturesDecode_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QImage>("expected");
        const QImage tall = patterned(2001, 1500, 3); // 1500 rows of 6004 bytes: two bands
        QTest::newRow("24-bit, two bands") << encode(tall, "bmp") << tall;
        // Built by hand because the top-down layout needs a negative height: each row is 35 pixels
        // of 3 bytes, 105, padded with 3 zeros to 108, and the file-size field at byte 2 is
        // patched once all rows are in.
        QByteArray topDown = bmpFile(35, -39, 24, Rgb, {}, {});
        {
            const QImage p = patterned(35, 39, 4).convertToFormat(QImage::Format_BGR888);
            for (int y = 0; y < 39; ++y)
                topDown += QByteArray(reinterpret_cast<const char*>(p.constScanLine(y)), 105) +
                           QByteArray(3, '\0');
            qToLittleEndian<quint32>(quint32(topDown.size()), topDown.data() + 2);
        }
        QTest::newRow("24-bit top-down") << topDown << patterned(35, 39, 4);
        QTest::newRow("1-bit") << encode(greys(37, 9, 2).convertToFormat(QImage::Format_Mono),
                                         "bmp")
                               << greys(37, 9, 2);
        QTest::newRow("8-bit") << encode(greys(33, 7, 256).convertToFormat(QImage::Format_Indexed8),
                                         "bmp")
                               << greys(33, 7, 256);
        QList<QByteArray> nibbles;
        // Two 4-bit indices go in a byte, high nibble first; x runs 0, 2, 4, 6, so the eighth
        // nibble of each row lies past the 7-pixel width, and 4 bytes a row need no padding.
        for (int y = 0; y < 5; ++y) {
            QByteArray row;
            for (int x = 0; x < 7; x += 2)
                row.append(char(((x * 3 + y * 5) % 16) << 4 | ((x + 1) * 3 + y * 5) % 16));
            nibbles << row;
        }
        QTest::newRow("4-bit") << bmpFile(7, 5, 4, Rgb, greyPalette(16), storedRows(nibbles))
                               << greys(7, 5, 16);
        QList<QByteArray> rgb565;
        QImage blues(9, 3, QImage::Format_RGB32);
        for (int y = 0; y < 3; ++y) {
            QByteArray row;
            for (int x = 0; x < 9; ++x) {
                // x * 3 + y is at most 26, so it fits the low five bits; 26 widens to 26 << 3 | 26
                // >> 2 = 214.
                append<quint16>(row, quint16(x * 3 + y)); // 5 bits of blue
                // widened by repeating the bits, so that 31 is 255
                blues.setPixel(x, y, qRgb(0, 0, (x * 3 + y) << 3 | (x * 3 + y) >> 2));
            }
            rgb565 << row;
        }
        QTest::newRow("16-bit 5-6-5 masks")
            << bmpFile(9, 3, 16, BitFields, QByteArray::fromHex("00f80000e00700001f000000"),
                       storedRows(rgb565))
            << blues;
        QImage runs(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                runs.setPixel(x, y, qRgb(y, y, y));
        QTest::newRow("RLE8") << rle8(40, 30, 30, true) << runs;
        const QImage grey = greys(30, 20, 256);
        QTest::newRow("GIF") << gifFile({30, 20}, {0, 0, 30, 20}, grey) << grey;
    }
    void wellFormedPicturesDecode() {
        QFETCH(QByteArray, file);
        QFETCH(QImage, expected);
        SandBoxDir box;
        const Decoded decoded = decodeFile(saveIn(box, file));
        QCOMPARE(decoded.error, QString());
        QCOMPARE(firstDifference(decoded.image, expected, 1), QString());
        // Qt's own reader agrees, but for masked channels, which it shifts instead of widening.
        if (!QByteArray(QTest::currentDataTag()).contains("masks"))
            QCOMPARE(firstDifference(decoded.image, QImage::fromData(file)), QString());
    }

    // The band-by-band averaging against the slow sum over each output pixel's rectangle.
    void areaAveraging_data() {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("same size") << QSize(7, 5) << QSize(7, 5);
        QTest::newRow("7 x 5 to 3 x 2: every pixel shared") << QSize(7, 5) << QSize(3, 2);
        QTest::newRow("halved") << QSize(64, 48) << QSize(32, 24);
        QTest::newRow("to one pixel") << QSize(35, 39) << QSize(1, 1);
        QTest::newRow("one column") << QSize(1, 50) << QSize(1, 17);
        // 100 to 99 gives almost every output pixel two sources in unequal shares.
        QTest::newRow("one row, nearly full width") << QSize(100, 1) << QSize(99, 1);
        QTest::newRow("2 x 1 to 1 x 1: means ending in a half") << QSize(2, 1) << QSize(1, 1);
        QTest::newRow("6 x 6 to 4 x 4: quarter shares") << QSize(6, 6) << QSize(4, 4);
    }
    void areaAveraging() {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        const QImage source = patterned(from.width(), from.height(), 7);
        // Exact: a reducer that truncates, or rounds a half down, is off by one somewhere.
        QCOMPARE(firstDifference(reducedByEngine(source, to), referenceReduced(source, to), 0),
                 QString());
    }

    // Reducing only shrinks: a size past the picture's own is refused, not written past.
    void aSizeLargerThanThePictureIsRefused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("JPEG") << encode(patterned(20, 10, 1), "jpg");
        QTest::newRow("BMP") << encode(patterned(20, 10, 1), "bmp");
        QTest::newRow("GIF") << gifFile({20, 10}, {0, 0, 20, 10}, greys(20, 10, 256));
    }
    void aSizeLargerThanThePictureIsRefused() {
        QFETCH(QByteArray, file);
        SandBoxDir box;
        // 21 x 10 is wider by one column only, which is enough to be refused.
        const Decoded decoded = decodeFile(saveIn(box, file), {21, 10});
        QVERIFY(decoded.image.isNull());
        QVERIFY2(decoded.error.contains("enlarged"), qPrintable(decoded.error));
    }

    // The picture that crashed Qt's smooth scaler: 524,162 x 23 at half size.
    void aVeryWidePictureReduces() {
        SandBoxDir box;
        const QImage wide = solid(524162, 23, QColor(10, 200, 90));
        // 524162 / 2 = 262081 columns, and 23 rows go to 12; a single colour must survive
        // averaging unchanged.
        const Decoded decoded = decodeFile(saveIn(box, encode(wide, "bmp")), {262081, 12});
        QCOMPARE(decoded.error, QString());
        QCOMPARE(firstDifference(decoded.image, solid(262081, 12, QColor(10, 200, 90))), QString());
    }

    // Reducing reads bands: the peak stays far below one decoded picture (here 108 MB at full
    // size), whatever the picture's size.
    void reducingHoldsBandsNotPictures_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("JPEG") << "jpg";
        QTest::newRow("BMP") << "bmp";
    }
    void reducingHoldsBandsNotPictures() {
        QFETCH(QString, format);
        SandBoxDir box;
        const QString bmp = writeLargeBmp(box.pathOf(QStringLiteral("large.bmp")), 6000, 6000);
        QString path = bmp;
        if (format == QLatin1String("jpg")) {
            // The JPEG is made from the large BMP before the peak is reset, so the full picture
            // held for encoding is not counted.
            const QImage large(bmp);
            path = savePicture(box.path(), "large.jpg", large, "jpg", 80);
        }
        const PictureInfo info = inspectPicture(path);
        QVERIFY2(info.ok(), qPrintable(info.error));
#ifdef QUILTWELL_SANITIZED
        // Inspection still runs under the sanitizer; only the memory bound is skipped.
        QSKIP("AddressSanitizer's shadow memory and quarantine are counted in the peak as well");
#endif
        resetPeakResident();
        const qint64 before = peakResidentBytes();
        QString error;
        int rows = 0;
        // 2999 x 3001 is not the picture's proportion; the bands' heights must add up to the 3001
        // output rows.
        QVERIFY(decodePictureInBands(
            info, {2999, 3001},
            [&](int, const QImage& band) {
                rows += band.height();
                return true;
            },
            &error));
        QCOMPARE(rows, 3001);
        const qint64 grown = peakResidentBytes() - before;
        // 48 << 20 is 48 MiB, under half of the 108 MB a full decode would take.
        QVERIFY2(grown < (48 << 20), qPrintable(QStringLiteral("%1 MiB").arg(grown >> 20)));
    }

    // A JPEG whose header claims far more than its data holds fails at its first band.
    void aJpegClaimingMoreThanItsDataFailsEarly_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("at its own size") << QSize(30000, 30000);
        QTest::newRow("at 10 %") << QSize(3000, 3000);
    }
    void aJpegClaimingMoreThanItsDataFailsEarly() {
        QFETCH(QSize, size);
        SandBoxDir box;
        const QString path =
            saveIn(box, withClaimedSize(encode(patterned(64, 64, 1), "jpg"), {30000, 30000}));
        const PictureInfo info = inspectPicture(path);
        QVERIFY(info.ok());
        QString error;
        int bands = 0;
        const bool done = decodePictureInBands(
            info, size, [&](int, const QImage&) { return ++bands > 0; }, &error);
        QVERIFY(!done);
        QVERIFY2(error.contains("damaged"), qPrintable(error));
        QVERIFY2(bands <= 1, qPrintable(QString::number(bands)));
    }

    // A progressive JPEG keeps every coefficient while it decodes; one that claims more than a
    // decode may take is refused before that memory is asked for.
    void aLargeProgressiveJpegIsRefusedBeforeItsCoefficients() {
        SandBoxDir box;
        const QString path = saveIn(
            box, withClaimedSize(encode(patterned(64, 64, 1), "jpg", 90, true), {30000, 30000}));
        // Decoding at 3000 x 3000, a tenth across, is still refused, since every coefficient would
        // be kept whatever the output size.
        const Decoded decoded = decodeFile(path, {3000, 3000});
        QVERIFY2(decoded.error.contains(path) && decoded.error.contains("progressively"),
                 qPrintable(decoded.error));
    }

    // Only regular files are opened: a pipe named like a picture is refused, not waited on.
    void aPipeIsRefusedWithoutBlocking() {
        SandBoxDir box;
        const QString path = box.pathOf(QStringLiteral("x.jpg"));
        // Opening a FIFO for reading blocks until a writer appears, so inspectPicture has to find
        // the file's kind without waiting on it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const PictureInfo info = inspectPicture(path);
        QVERIFY2(info.error.contains(path) && info.error.contains("pipe"), qPrintable(info.error));
    }

    // A file cut short after its header was read is damaged, not a signal or a black band.
    void aFileCutWhileJoiningIsDamaged_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("inBands");
        const QByteArray jpeg = encode(patterned(300, 200, 2), "jpg", 90);
        const QByteArray bmp = encode(patterned(300, 200, 2), "bmp");
        const QByteArray gif = gifFile({30, 20}, {0, 0, 30, 20}, greys(30, 20, 256));
        QTest::newRow("JPEG") << jpeg << false;
        QTest::newRow("JPEG in bands") << jpeg << true;
        QTest::newRow("BMP") << bmp << false;
        QTest::newRow("BMP in bands") << bmp << true;
        QTest::newRow("GIF") << gif << false;
    }
    void aFileCutWhileJoiningIsDamaged() {
        QFETCH(QByteArray, file);
        QFETCH(bool, inBands);
        SandBoxDir box;
        const QString path = saveIn(box, file);
        const PictureInfo info = inspectPicture(path);
        QVERIFY(info.ok());
        // The cut comes after inspection read the whole header, so the failure has to come from
        // the decode itself; any of three words in the error is accepted.
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), file.size() / 2), 0);
        QString error;
        if (inBands)
            QVERIFY(!decodePictureInBands(
                info, [](int, const QImage&) { return true; }, &error));
        else
            QVERIFY(decodePicture(info, info.size, &error).isNull());
        QVERIFY2(error.contains(path) && (error.contains("damaged") ||
                                          error.contains("truncated") || error.contains("cut")),
                 qPrintable(error));
    }

    // A cancel is seen at the next band: a band-wise decode hands over no more after it.
    void aCancelEndsTheDecodeAtTheNextBand_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QSize>("size");
        const QImage big = patterned(2000, 2000, 5);
        QTest::newRow("JPEG") << encode(big, "jpg", 80) << QSize(2000, 2000);
        QTest::newRow("JPEG reduced") << encode(big, "jpg", 80) << QSize(900, 900);
        QTest::newRow("BMP") << encode(big, "bmp") << QSize(2000, 2000);
        QTest::newRow("BMP reduced") << encode(big, "bmp") << QSize(900, 900);
        QTest::newRow("GIF") << gifFile({300, 300}, {0, 0, 300, 300}, greys(300, 300, 256))
                             << QSize(300, 300);
    }
    void aCancelEndsTheDecodeAtTheNextBand() {
        QFETCH(QByteArray, file);
        QFETCH(QSize, size);
        SandBoxDir box;
        const PictureInfo info = inspectPicture(saveIn(box, file));
        QVERIFY(info.ok());
        // The callback raises the flag on the first band, so the decoder must see it before
        // handing over a second one.
        std::atomic<bool> cancelled = false;
        int bands = 0;
        // Seeded with text so that an empty error proves the cancel cleared it: a cancel is
        // reported as false with no error, unlike a failure.
        QString error = QStringLiteral("not yet");
        const bool done = decodePictureInBands(
            info, size,
            [&](int, const QImage&) {
                ++bands;
                cancelled = true;
                return true;
            },
            &error, &cancelled);
        QVERIFY(!done);
        QCOMPARE(error, QString());
        QCOMPARE(bands, 1);
        // With the flag already raised, a whole-picture decode returns a null image and again no
        // error.
        QVERIFY(decodePicture(info, size, &error, &cancelled).isNull());
        QCOMPARE(error, QString());
    }
};

QTEST_MAIN(TestPictureLoading)
#include "tst_pictureloading.moc"
