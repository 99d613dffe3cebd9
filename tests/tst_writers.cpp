#include "support/filesizelimit.h"
#include "support/pictures.h"
#include "support/readback.h"
#include "support/sandbox.h"
#include "write/deflateblocks.h"
#include "write/imagewriter.h"
#include "write/jpegwriter.h"
#include "write/pngwriter.h"
#include "write/tiffwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <tiffio.h>
#include <turbojpeg.h>
#include <zlib.h>

using namespace qw;
using namespace qw::test;

namespace {

// Smooth like a photo, where a JPEG at quality 92 is expected to be faithful; the patterned
// picture's sharp edges are for the lossless formats.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                                (x + 2 * y) * 255 / std::max(1, width + 2 * height - 3)));
    return image;
}

// A flat picture with one pixel in a hundred of noise: the rare values get Huffman codes longer
// than a decoding table's index.
QImage sparse(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 200));
    quint32 state = 777;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            if (state % 100 == 0)
                image.setPixel(x, y, state >> 8);
        }
    return image;
}

// Noise, which no compression shrinks much.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, state >> 8);
        }
    return image;
}

// The picture handed over as the engine does: full-width BGR888 bands, top-down.
bool writeInBands(ImageWriter& writer, const QImage& picture, int bandRows) {
    const QImage bgr = picture.convertToFormat(QImage::Format_BGR888);
    if (!writer.begin(bgr.width(), bgr.height()))
        return false;
    for (int y = 0; y < bgr.height(); y += bandRows)
        if (!writer.writeRows(y, bgr.copy(0, y, bgr.width(), std::min(bandRows, bgr.height() - y))))
            return false;
    return writer.commit();
}

bool write(OutputFormat format, const QString& path, const QImage& picture, int bandRows = 16,
           const WriterOptions& options = {}) {
    const auto writer = makeWriter(format, path, options);
    return writeInBands(*writer, picture, bandRows);
}

QImage readBack(OutputFormat format, const QString& path) {
    return format == OutputFormat::Tiff ? readTiff(path) : readJoined(path);
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// libjpeg itself, through TurboJPEG; any warning (a bad restart marker is one) fails.
QImage decodeStrictly(const QByteArray& jpeg, int* subsampling, QString* error) {
    tjhandle handle = tjInitDecompress();
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, colourspace = 0;
    QImage image;
    if (tjDecompressHeader3(handle, data, size, &width, &height, subsampling, &colourspace) == 0) {
        image = QImage(width, height, QImage::Format_RGB888);
        if (tjDecompress2(handle, data, size, image.bits(), width, int(image.bytesPerLine()),
                          height, TJPF_RGB, 0) != 0)
            image = QImage();
    }
    if (image.isNull())
        *error = QString::fromLocal8Bit(tjGetErrorStr2(handle));
    tjDestroy(handle);
    return image;
}

// The size of the file this process has open in the folder, whether it has a name there or
// not (Qt makes temporary files nameless where the system allows); -1 when there is none.
qint64 sizeOfFileOpenIn(const QString& folder) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QFileInfo link(fds.filePath(fd));
        if (link.symLinkTarget().startsWith(folder + QLatin1Char('/')))
            return link.size();
    }
    return -1;
}

// zlib's own reading of a raw deflate stream's last block: inflated a block at a time, the bit
// where the last block's header begins and the bit after its end-of-block code.
bool zlibDeflateEnd(const QByteArray& raw, DeflateEnd* end) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = uInt(raw.size());
    QByteArray out(1 << 16, '\0');
    const auto bit = [&] {
        return (raw.size() - qsizetype(z.avail_in)) * 8 - (z.data_type & 7);
    };
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        status = inflate(&z, Z_BLOCK);
        if (status == Z_OK && (z.data_type & 128)) { // just after a block
            if (z.data_type & 64)
                end->end = bit(); // the last: its end to the bit, before zlib skips to a byte
            else
                end->lastHeader = bit(); // the next block may be the last
        }
    }
    inflateEnd(&z);
    return status == Z_STREAM_END && z.avail_in == 0;
}

} // namespace

class TestWriters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatForPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("known");
        QTest::addColumn<OutputFormat>("format");
        QTest::newRow(".jpg") << "out/joined.jpg" << true << OutputFormat::Jpeg;
        QTest::newRow(".JPEG") << "JOINED.JPEG" << true << OutputFormat::Jpeg;
        QTest::newRow(".png") << "a.b/strip.png" << true << OutputFormat::Png;
        QTest::newRow(".tif") << "strip.tif" << true << OutputFormat::Tiff;
        QTest::newRow(".Tiff") << "strip.Tiff" << true << OutputFormat::Tiff;
        QTest::newRow(".bmp") << "strip.bmp" << true << OutputFormat::Bmp;
        QTest::newRow(".gif is not written") << "strip.gif" << false << OutputFormat::Jpeg;
        QTest::newRow("a dot only in the folder") << "a.png/strip" << false << OutputFormat::Jpeg;
    }
    void formatForPath() {
        QFETCH(QString, path);
        QFETCH(bool, known);
        QFETCH(OutputFormat, format);
        bool isKnown = !known;
        QCOMPARE(qw::formatForPath(path, &isKnown), format);
        QCOMPARE(isKnown, known);
    }

    // Each file read back by a decoder of its own; the bands are 16 rows unless the row says.
    void roundTrip_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<int>("bandRows");
        QTest::addColumn<bool>("chroma444");
        QTest::addColumn<double>("minPsnr"); // infinite: pixel-exact
        const struct {
            OutputFormat format;
            const char* name;
        } lossless[] = {
            {OutputFormat::Png, "PNG"}, {OutputFormat::Tiff, "TIFF"}, {OutputFormat::Bmp, "BMP"}};
        for (const auto& [format, name] : lossless) {
            QTest::addRow("%s 35 x 39 (row padding)", name)
                << format << patterned(35, 39, 1) << 16 << false << double(INFINITY);
            QTest::addRow("%s 1 x 300", name)
                << format << patterned(1, 300, 2) << 7 << false << double(INFINITY);
            QTest::addRow("%s 300 x 1", name)
                << format << patterned(300, 1, 3) << 1 << false << double(INFINITY);
            QTest::addRow("%s 257 x 3000, one band", name)
                << format << patterned(257, 3000, 4) << 3000 << false << double(INFINITY);
        }
        // Strips of 21 rows compressed four at a time: bands of 13 rows end inside strips and
        // groups, and a worker reads a strip's rows from two bands.
        QTest::newRow("TIFF 4000 x 300, groups of strips across bands")
            << OutputFormat::Tiff << patterned(4000, 300, 5) << 13 << false << double(INFINITY);
        QTest::newRow("TIFF 4000 x 300, bands of one row")
            << OutputFormat::Tiff << sparse(4000, 300) << 1 << false << double(INFINITY);
        QTest::newRow("JPEG 35 x 39, 4:2:0")
            << OutputFormat::Jpeg << gradient(35, 39) << 16 << false << 40.0;
        QTest::newRow("JPEG 1 x 300")
            << OutputFormat::Jpeg << gradient(1, 300) << 7 << false << 40.0;
        QTest::newRow("JPEG 300 x 1")
            << OutputFormat::Jpeg << gradient(300, 1) << 1 << false << 40.0;
        QTest::newRow("JPEG 1001 x 997, 4:2:0")
            << OutputFormat::Jpeg << gradient(1001, 997) << 64 << false << 40.0;
        QTest::newRow("JPEG 1001 x 997, 4:4:4")
            << OutputFormat::Jpeg << gradient(1001, 997) << 64 << true << 40.0;
    }
    void roundTrip() {
        QFETCH(OutputFormat, format);
        QFETCH(QImage, picture);
        QFETCH(int, bandRows);
        QFETCH(bool, chroma444);
        QFETCH(double, minPsnr);
        SandBoxDir box;
        const QString path = box.pathOf(QStringLiteral("joined.out"));
        WriterOptions options;
        options.chroma444 = chroma444;
        QVERIFY(write(format, path, picture, bandRows, options));
        const QImage back = readBack(format, path);
        if (std::isinf(minPsnr)) {
            QCOMPARE(firstDifference(back, picture), QString());
        } else {
            QCOMPARE(back.size(), picture.size());
            const double measured = psnr(back, picture);
            QVERIFY2(measured >= minPsnr, qPrintable(QString::number(measured) + " dB"));
        }
        QCOMPARE(allNames(box.path()), QStringList{"joined.out"});
        // Not the temporary file's owner-only permissions: those of any new file.
        QFile plain(box.pathOf(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        QCOMPARE(QFileInfo(path).permissions(), plain.permissions());
    }

    // Several stripes encoded at once must give the very bytes that one encoding of the whole
    // picture gives: any slip in the restart markers or the header shows. libjpeg (which would
    // only warn about a bad marker) and Qt then read it alike.
    void parallelJpegIsOneStandardStream_data() {
        QTest::addColumn<bool>("chroma444");
        QTest::addColumn<QSize>("size");
        QTest::newRow("4:2:0, 5 stripes and a part") << false << QSize(35, 5 * 128 + 41);
        QTest::newRow("4:4:4, 9 stripes and a part") << true << QSize(1001, 9 * 64 + 1);
        QTest::newRow("4:2:0, exactly 3 stripes") << false << QSize(16, 3 * 128);
    }
    void parallelJpegIsOneStandardStream() {
        QFETCH(bool, chroma444);
        QFETCH(QSize, size);
        SandBoxDir box;
        WriterOptions options;
        options.chroma444 = chroma444;
        const int stripe = chroma444 ? 64 : 128;
        const QImage picture = patterned(size.width(), size.height(), 6);
        const QString striped = box.pathOf(QStringLiteral("striped.jpg"));
        const QString whole = box.pathOf(QStringLiteral("whole.jpg"));
        JpegWriter parallel(striped, options, stripe);
        JpegWriter single(whole, options, (size.height() / stripe + 1) * stripe);
        QVERIFY(writeInBands(parallel, picture, 50));
        QVERIFY(writeInBands(single, picture, 50));
        const QByteArray bytes = contentOf(striped);
        QVERIFY(bytes == contentOf(whole));

        int subsampling = -1;
        QString error;
        const QImage byLibjpeg = decodeStrictly(bytes, &subsampling, &error);
        QVERIFY2(!byLibjpeg.isNull(), qPrintable(error));
        QCOMPARE(subsampling, chroma444 ? int(TJSAMP_444) : int(TJSAMP_420));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QCOMPARE(firstDifference(readJoined(striped), byLibjpeg), QString());
    }

    // Pieces deflated at once join into one zlib stream: zlib inflates all of the IDAT data to
    // its end and its Adler-32, and libpng reads the very pixels back. Noise codes to stored
    // blocks, which end on a byte boundary; smooth pictures to Huffman blocks, whose last one
    // ends anywhere in its byte, and which start mid-byte after the first block of a piece;
    // sparse ones to codes too long for the walker's table, and a row of one to the fixed code.
    void parallelPngIsOneZlibStream_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("pieceRows");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("content"); // noise, smooth or sparse
        QTest::newRow("level 1, 9 pieces and a part")
            << QSize(301, 9 * 40 + 7) << 40 << 1 << "noise";
        QTest::newRow("level 6, pieces of one row") << QSize(50, 33) << 1 << 6 << "noise";
        QTest::newRow("stored, 3 pieces") << QSize(64, 3 * 16) << 16 << 0 << "noise";
        QTest::newRow("level 9, one piece") << QSize(77, 20) << 0 << 9 << "noise";
        QTest::newRow("level 1, pieces past the window") << QSize(4000, 40) << 7 << 1 << "noise";
        QTest::newRow("smooth, level 1, 61 pieces of one row")
            << QSize(97, 61) << 1 << 1 << "smooth";
        QTest::newRow("smooth, level 1, pieces of many blocks")
            << QSize(1500, 600) << 150 << 1 << "smooth";
        QTest::newRow("smooth, level 9, pieces of 3 rows") << QSize(233, 50) << 3 << 9 << "smooth";
        QTest::newRow("sparse, level 1, codes past the table")
            << QSize(1200, 900) << 200 << 1 << "sparse";
        QTest::newRow("sparse, level 9, codes past the table")
            << QSize(1200, 300) << 100 << 9 << "sparse";
        QTest::newRow("sparse, level 1, pieces of one row") << QSize(300, 40) << 1 << 1 << "sparse";
    }
    void parallelPngIsOneZlibStream() {
        QFETCH(QSize, size);
        QFETCH(int, pieceRows);
        QFETCH(int, level);
        QFETCH(QString, content);
        SandBoxDir box;
        const QString path = box.pathOf(QStringLiteral("pieces.png"));
        WriterOptions options;
        options.compression = level;
        PngWriter writer(path, options, pieceRows);
        const QImage picture = content == "smooth"   ? gradient(size.width(), size.height())
                               : content == "sparse" ? sparse(size.width(), size.height())
                                                     : noise(size.width(), size.height());
        QVERIFY(writeInBands(writer, picture, 13));
        const QByteArray bytes = contentOf(path);
        QByteArray idat;
        for (qsizetype at = 8; at + 12 <= bytes.size();) {
            const auto length = qsizetype(qFromBigEndian<quint32>(bytes.constData() + at));
            if (bytes.mid(at + 4, 4) == "IDAT")
                idat += bytes.mid(at + 8, length);
            at += 12 + length;
        }
        QByteArray raw(qsizetype(size.height()) * (size.width() * 3 + 1), '\0');
        uLongf rawLength = uLongf(raw.size());
        QCOMPARE(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLength,
                            reinterpret_cast<const Bytef*>(idat.constData()), uLong(idat.size())),
                 Z_OK);
        QCOMPARE(qsizetype(rawLength), raw.size());
        QCOMPARE(firstDifference(readBack(OutputFormat::Png, path), picture), QString());
    }

    // The walker that joins PNG pieces finds the same last block as zlib's inflate, in streams
    // zlib made with every kind of block, and refuses a stream cut short or running on.
    void deflateEndAgreesWithZlib_data() {
        QTest::addColumn<QString>("content"); // noise, text, zeros or mixed
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("strategy");
        QTest::addColumn<int>("cut"); // bytes taken off (negative: added) after compressing
        QTest::newRow("empty, level 1") << "zeros" << 0 << 1 << int(Z_DEFAULT_STRATEGY) << 0;
        QTest::newRow("stored blocks") << "noise" << 200000 << 0 << int(Z_DEFAULT_STRATEGY) << 0;
        QTest::newRow("noise, level 1") << "noise" << 100000 << 1 << int(Z_DEFAULT_STRATEGY) << 0;
        QTest::newRow("text, level 1") << "text" << 300000 << 1 << int(Z_DEFAULT_STRATEGY) << 0;
        QTest::newRow("text, level 9") << "text" << 300000 << 9 << int(Z_DEFAULT_STRATEGY) << 0;
        QTest::newRow("text, fixed code") << "text" << 50000 << 6 << int(Z_FIXED) << 0;
        QTest::newRow("text, Huffman only") << "text" << 90000 << 6 << int(Z_HUFFMAN_ONLY) << 0;
        QTest::newRow("zeros, run lengths") << "zeros" << 1000000 << 6 << int(Z_RLE) << 0;
        QTest::newRow("mixed, filtered") << "mixed" << 400000 << 6 << int(Z_FILTERED) << 0;
        QTest::newRow("one byte, fixed") << "text" << 1 << 1 << int(Z_FIXED) << 0;
        QTest::newRow("cut short") << "text" << 300000 << 1 << int(Z_DEFAULT_STRATEGY) << 1;
        QTest::newRow("cut in half") << "mixed" << 400000 << 6 << int(Z_FILTERED) << 200000;
        QTest::newRow("a byte after") << "text" << 3000 << 6 << int(Z_DEFAULT_STRATEGY) << -1;
    }
    void deflateEndAgreesWithZlib() {
        QFETCH(QString, content);
        QFETCH(int, bytes);
        QFETCH(int, level);
        QFETCH(int, strategy);
        QFETCH(int, cut);
        QByteArray data(bytes, '\0');
        quint32 seed = 12345;
        for (int i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const bool noisy = content == "noise" || (content == "mixed" && (i / 4096) % 2);
            data[i] = noisy                ? char(seed >> 24)
                      : content == "zeros" ? '\0'
                                           : "the quick brown fox "[(i + int(seed >> 29)) % 20];
        }
        z_stream z{};
        QCOMPARE(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
        QByteArray raw(qsizetype(deflateBound(&z, uLong(bytes))), '\0');
        z.next_in = reinterpret_cast<Bytef*>(data.data());
        z.avail_in = uInt(bytes);
        z.next_out = reinterpret_cast<Bytef*>(raw.data());
        z.avail_out = uInt(raw.size());
        QCOMPARE(deflate(&z, Z_FINISH), Z_STREAM_END);
        raw.resize(qsizetype(z.total_out));
        deflateEnd(&z);
        raw = cut >= 0 ? raw.left(raw.size() - cut) : raw + QByteArray(-cut, '\0');

        DeflateEnd ours, zlibs;
        const bool whole = zlibDeflateEnd(raw, &zlibs);
        QCOMPARE(whole, cut == 0);
        QCOMPARE(findDeflateEnd(reinterpret_cast<const uchar*>(raw.constData()), size_t(raw.size()),
                                &ours),
                 whole);
        if (whole) {
            QCOMPARE(ours.lastHeader, zlibs.lastHeader);
            QCOMPARE(ours.end, zlibs.end);
        }
    }

    // The rows go to the file as they come, not all at commit: the picture is never held whole.
    void rowsReachTheFileBeforeCommit_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::newRow("JPEG") << OutputFormat::Jpeg;
        QTest::newRow("PNG") << OutputFormat::Png;
        QTest::newRow("TIFF") << OutputFormat::Tiff;
    }
    void rowsReachTheFileBeforeCommit() {
        QFETCH(OutputFormat, format);
        SandBoxDir box;
        const QString path = box.pathOf(QStringLiteral("joined.out"));
        // JPEG: more stripes than can be encoding at once, one per core.
        const int stripes = int(std::thread::hardware_concurrency()) + 3;
        const QImage picture =
            format == OutputFormat::Jpeg ? noise(64, 128 * stripes) : noise(1000, 1200);
        std::unique_ptr<ImageWriter> writer =
            format == OutputFormat::Jpeg  ? std::make_unique<JpegWriter>(path, WriterOptions{}, 128)
            : format == OutputFormat::Png ? std::make_unique<PngWriter>(path, WriterOptions{}, 100)
                                          : makeWriter(format, path, {});
        QVERIFY(writer->begin(picture.width(), picture.height()));
        QVERIFY(writer->writeRows(0, picture.convertToFormat(QImage::Format_BGR888)));
        const qint64 before = sizeOfFileOpenIn(box.path());
        QVERIFY(writer->commit());
        const qint64 after = QFileInfo(path).size();
        QVERIFY2(before > after / 4, qPrintable(QStringLiteral("%1 of %2").arg(before).arg(after)));
    }

    // With its last rows a JPEG is written but for its end marker, so the finished pieces of a
    // join, waiting for the others before their commit, hold no rows.
    void jpegIsWrittenWithItsLastRows() {
        SandBoxDir box;
        const QString path = box.pathOf(QStringLiteral("joined.jpg"));
        const QImage picture = noise(64, 128 * 2 + 37).convertToFormat(QImage::Format_BGR888);
        JpegWriter writer(path, WriterOptions{}, 128);
        QVERIFY(writer.begin(picture.width(), picture.height()));
        for (int y = 0; y < picture.height(); y += 50)
            QVERIFY(writer.writeRows(
                y, picture.copy(0, y, picture.width(), std::min(50, picture.height() - y))));
        const qint64 before = sizeOfFileOpenIn(box.path());
        QVERIFY(writer.commit());
        QCOMPARE(before, QFileInfo(path).size() - 2);
    }

    void jpegQualityIsHonoured() {
        SandBoxDir box;
        const QImage picture = patterned(200, 150, 7);
        QMap<int, qint64> sizes;
        for (int quality : {10, 92, 100}) {
            WriterOptions options;
            options.quality = quality;
            const QString path = box.pathOf(QStringLiteral("q%1.jpg").arg(quality));
            QVERIFY(write(OutputFormat::Jpeg, path, picture, 16, options));
            sizes[quality] = QFileInfo(path).size();
        }
        QVERIFY(sizes[10] < sizes[92] && sizes[92] < sizes[100]);
    }

    // Level 0 stores, any other level deflates; a higher level never makes the file larger here.
    void compressionLevels_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::newRow("PNG") << OutputFormat::Png;
        QTest::newRow("TIFF") << OutputFormat::Tiff;
    }
    void compressionLevels() {
        QFETCH(OutputFormat, format);
        SandBoxDir box;
        const QImage picture = gradient(301, 200);
        QMap<int, qint64> sizes;
        for (int level : {0, 1, 9}) {
            WriterOptions options;
            options.compression = level;
            const QString path = box.pathOf(QStringLiteral("l%1").arg(level));
            QVERIFY(write(format, path, picture, 16, options));
            QCOMPARE(firstDifference(readBack(format, path), picture), QString());
            sizes[level] = QFileInfo(path).size();
        }
        QVERIFY2(sizes[0] > 301 * 200 * 3, qPrintable(QString::number(sizes[0])));
        QVERIFY(sizes[1] < sizes[0] / 4);
        QVERIFY(sizes[9] <= sizes[1]);
        if (format == OutputFormat::Tiff) {
            uint16_t compression = 0;
            readTiff(box.pathOf(QStringLiteral("l0")), &compression);
            QCOMPARE(compression, uint16_t(COMPRESSION_NONE));
        }
    }

    // libpng itself stops at a million pixels a side unless told otherwise.
    // libpng reads no side past a million pixels unless told otherwise, and Qt's reader does not
    // tell it: such a PNG is refused before a file is begun.
    void pngWiderThanAMillionPixelsIsRefused() {
        SandBoxDir box;
        const QString path = box.pathOf(QStringLiteral("wide.png"));
        const auto writer = makeWriter(OutputFormat::Png, path, {});
        QVERIFY(!writer->begin(1000003, 1));
        QVERIFY2(writer->errorString().contains(QStringLiteral("cannot be opened again")),
                 qPrintable(writer->errorString()));
        QCOMPARE(allNames(box.path()), QStringList());
        const QImage widest = patterned(1000000, 1, 8);
        const auto fits = makeWriter(OutputFormat::Png, path, {});
        QVERIFY2(writeInBands(*fits, widest, 1), qPrintable(fits->errorString()));
        QCOMPARE(QImageReader(path).size(), QSize(1000000, 1));
    }

    void bigTiffReadsBack() {
        SandBoxDir box;
        const QString path = box.pathOf(QStringLiteral("big.tif"));
        const QImage picture = patterned(67, 45, 9);
        TiffWriter writer(path, {}, true);
        QVERIFY(writeInBands(writer, picture, 10));
        QCOMPARE(contentOf(path).left(4), QByteArray("II\x2b\x00", 4));
        QCOMPARE(firstDifference(readTiff(path), picture), QString());
    }

    void limits_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<QString>("says"); // empty: it fits
        const qint64 maxSide = 0x7fffffff;
        QTest::newRow("JPEG 65500 wide") << OutputFormat::Jpeg << 65500LL << 1LL << "";
        QTest::newRow("JPEG 65501 wide")
            << OutputFormat::Jpeg << 65501LL << 1LL << "PNG or TIFF can hold it";
        QTest::newRow("JPEG 65501 high")
            << OutputFormat::Jpeg << 8LL << 65501LL << "65500 pixels a side";
        QTest::newRow("TIFF 2^31 - 1 high") << OutputFormat::Tiff << 1LL << maxSide << "";
        QTest::newRow("TIFF 2^31 high")
            << OutputFormat::Tiff << 1LL << maxSide + 1 << "at most 2147483647 pixels a side";
        QTest::newRow("TIFF 2^31 wide")
            << OutputFormat::Tiff << maxSide + 1 << 1LL << "at most 2147483647 pixels a side";
        // Past a million pixels a side libpng, and with it every reader of ours, refuses a PNG.
        QTest::newRow("PNG 1000000 high") << OutputFormat::Png << 1LL << 1000000LL << "";
        QTest::newRow("PNG 1000001 high")
            << OutputFormat::Png << 1LL << 1000001LL << "cannot be opened again";
        QTest::newRow("PNG 1000001 wide")
            << OutputFormat::Png << 1000001LL << 1LL << "TIFF can hold it";
        QTest::newRow("BMP within 4 GiB") << OutputFormat::Bmp << 32768LL << 43690LL << "";
        QTest::newRow("BMP past 4 GiB") << OutputFormat::Bmp << 32768LL << 43691LL << "4 GiB";
        QTest::newRow("no pixels") << OutputFormat::Png << 0LL << 5LL << "at least one";
    }
    void limits() {
        QFETCH(OutputFormat, format);
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(QString, says);
        const QString error = formatLimitError(format, width, height);
        QVERIFY2(says.isEmpty() ? error.isEmpty() : error.contains(says), qPrintable(error));
    }

    void bigTiffWhenTheFileCouldPass4GiB_data() {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<bool>("big");
        QTest::newRow("a camera photo") << 6000LL << 4000LL << false;
        QTest::newRow("3.9 GiB of pixels") << 65536LL << 21300LL << false;
        QTest::newRow("4 GiB of pixels less 3 bytes") << 65536LL << 21845LL << true;
        QTest::newRow("8 GiB of pixels") << 65536LL << 43691LL << true;
    }
    void bigTiffWhenTheFileCouldPass4GiB() {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(bool, big);
        QCOMPARE(tiffNeedsBigTiff(width, height), big);
    }

    // A previous output survives whatever goes wrong, and nothing is left beside it.
    void failedWriteKeepsTheOldOutput_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("says");
        for (OutputFormat format :
             {OutputFormat::Jpeg, OutputFormat::Png, OutputFormat::Tiff, OutputFormat::Bmp}) {
            const QByteArray name = formatName(format).toLatin1();
            // Even root cannot write under a regular file.
            QTest::addRow("%s: the folder is a file", name.data()) << format << "folder is a file"
                                                                   << "is not a folder";
            QTest::addRow("%s: the disk fills up", name.data()) << format << "disk full"
                                                                << "File too large";
            QTest::addRow("%s: rows out of order", name.data()) << format << "out of order"
                                                                << "out of order";
            QTest::addRow("%s: rows missing", name.data()) << format << "rows missing"
                                                           << "only 40 of its 64 rows";
            QTest::addRow("%s: abandoned", name.data()) << format << "abandoned"
                                                        << "";
        }
        QTest::newRow("JPEG: too large for the format") << OutputFormat::Jpeg << "too large"
                                                        << "PNG or TIFF can hold it";
    }
    void failedWriteKeepsTheOldOutput() {
        QFETCH(OutputFormat, format);
        QFETCH(QString, how);
        QFETCH(QString, says);
        SandBoxDir box;
        const QString old = saveBytes(box.path(), QStringLiteral("joined.out"), "previous join");
        const QString target =
            how == "folder is a file" ? old + QStringLiteral("/joined.out") : old;
        const auto writer = makeWriter(format, target, {});
        // Big enough that the disk fills before the end whatever the compression.
        const int width = how == "disk full" ? 2000 : 33;
        const int height = how == "too large" ? 65501 : 64;
        const QImage band = noise(width, 40).convertToFormat(QImage::Format_BGR888);
        bool ok = writer->begin(width, height);
        {
            const FileSizeLimit limit(how == "disk full" ? 64 << 10 : RLIM_INFINITY);
            ok = ok && writer->writeRows(how == "out of order" ? 1 : 0, band);
            if (how != "rows missing")
                ok = ok && writer->writeRows(40, band.copy(0, 0, width, height - 40));
            if (how == "abandoned") {
                writer->abandon();
                ok = false;
            }
            ok = ok && writer->commit();
        }
        QVERIFY(!ok);
        QVERIFY2(writer->errorString().contains(says), qPrintable(writer->errorString()));
        QVERIFY(!writer->commit());
        QCOMPARE(contentOf(old), QByteArray("previous join"));
        QCOMPARE(allNames(box.path()), QStringList{"joined.out"});
    }

    void noFileHandleOutlivesAWriter() {
        const auto openHandles = [] {
            return QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                .size();
        };
        SandBoxDir box;
        const qsizetype before = openHandles();
        for (OutputFormat format :
             {OutputFormat::Jpeg, OutputFormat::Png, OutputFormat::Tiff, OutputFormat::Bmp}) {
            QVERIFY(write(format, box.pathOf(QStringLiteral("done")), patterned(20, 20, 1)));
            const auto writer = makeWriter(format, box.pathOf(QStringLiteral("dropped")), {});
            QVERIFY(writer->begin(20, 20));
            QVERIFY(
                writer->writeRows(0, patterned(20, 5, 1).convertToFormat(QImage::Format_BGR888)));
        }
        QCOMPARE(openHandles(), before);
        QCOMPARE(allNames(box.path()), QStringList{"done"});
    }
};

QTEST_MAIN(TestWriters)
#include "tst_writers.moc"
