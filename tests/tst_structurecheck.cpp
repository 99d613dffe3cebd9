/*
 * Checks the byte-level structure check that inspectPicture runs before decoding. Sound JPEG and
 * PNG streams must pass and decode, whether made by Qt, by libjpeg's cjpeg and jpegtran, or
 * altered by hand. Every stream cut short must be refused, as must a PNG with a bad CRC in a
 * critical chunk. The helpers build these inputs: noisy makes reproducible noise, and runTool
 * pipes bytes through an installed tool. segmentsOf, withFillBytes and withMarkersInsideSegments
 * rework JPEG segments, while pngChunk and pngWith splice in PNG chunks. For JPEGs, the walk over
 * the file is also compared with walkJpegMarkers over the same bytes in memory.
 */
#include "decode/picture.h"
#include "decode/structurecheck.h"
#include "platform/jpegmarkers.h"
#include "platform/sourcefile.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <tuple>
#include <vector>
#include <zlib.h>

using namespace qw;
using namespace qw::test;

namespace {

// Noisy enough that the coded data runs to many 0xFF bytes and stuffed zeros.
QImage noisy(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on every run; the multiply wraps modulo 2^32, as quint32
    // arithmetic does.
    quint32 state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245 + 12345;
            // Red and blue come from different bits of the generator state and green from the
            // position, so neighbouring pixels differ widely.
            image.setPixel(x, y, qRgb(int(state >> 24), (x * 3 + y) & 255, int(state >> 16) & 255));
        }
    return image;
}

// One of libjpeg's own tools, fed on its standard input.
QByteArray runTool(const QString& tool, const QStringList& arguments, const QByteArray& input) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        qFatal("%s is missing: scripts/install-deps.sh installs it", qPrintable(tool));
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Closing the write side gives the tool the end of its input. It gets 30 seconds, and a crash
    // or non-zero exit stops the run with the tool's error output.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(tool), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// The segments before the first scan, and the rest.
std::pair<QList<QByteArray>, QByteArray> segmentsOf(const QByteArray& jpeg) {
    QList<QByteArray> segments;
    // Starts past the two-byte start-of-image marker and expects every segment to begin right at
    // its 0xFF, with no fill bytes in front.
    qsizetype at = 2;
    for (;;) {
        const auto marker = static_cast<uchar>(jpeg[at + 1]);
        // The big-endian length counts its own two bytes and the payload but not the marker, hence
        // the +2: a length of 16 means an 18-byte segment.
        const qsizetype length = qFromBigEndian<quint16>(jpeg.constData() + at + 2);
        // At the start-of-scan marker, the rest of the stream from that marker on is returned
        // whole as the scan.
        if (marker == 0xDA)
            return {segments, jpeg.mid(at)};
        segments << jpeg.mid(at, length + 2);
        at += length + 2;
    }
}

// Fill bytes (0xFF) before every marker, as the standard allows and some encoders write.
QByteArray withFillBytes(const QByteArray& jpeg) {
    const auto [segments, scan] = segmentsOf(jpeg);
    QByteArray out = jpeg.left(2);
    for (const QByteArray& segment : segments)
        out += QByteArray(3, '\xFF') + segment;
    // chopped(2) drops the end-of-image marker so four fill bytes can go in front of it before it
    // is added back; the stream must end exactly in FF D9.
    return out + QByteArray(2, '\xFF') + scan.chopped(2) + QByteArray(4, '\xFF') + "\xFF\xD9";
}

QByteArray segment(uchar marker, const QByteArray& payload) {
    QByteArray bytes(4, '\0');
    bytes[0] = '\xFF';
    bytes[1] = static_cast<char>(marker);
    // The length counts its own two bytes: a 6-byte payload gives 8. Payloads must stay under
    // 65534 bytes to fit in 16 bits.
    qToBigEndian<quint16>(quint16(payload.size() + 2), bytes.data() + 2);
    return bytes + payload;
}

// Segments whose payloads hold what looks like markers: an EXIF thumbnail (a whole JPEG, end
// marker and all) and a comment of 0xFF bytes.
QByteArray withMarkersInsideSegments(const QByteArray& jpeg) {
    // Both segments go right after the start-of-image marker as APP1 (0xE1) and COM (0xFE). Their
    // marker-like bytes can only be skipped by following each segment's length. The _qba literal
    // keeps the zeros of "Exif\0\0".
    const QByteArray thumbnail = encode(noisy(16, 16), "jpg", 80);
    return jpeg.left(2) + segment(0xE1, "Exif\0\0"_qba + thumbnail) +
           segment(0xFE, QByteArray(300, '\xFF') + "\xFF\xD9\xFF\xDA") + jpeg.mid(2);
}

QByteArray pngChunk(const char* type, const QByteArray& data, bool badCrc = false) {
    QByteArray chunk(4, '\0');
    // A chunk is the data length, the four-letter type, the data, then a CRC over type and data
    // only, which is why the first four bytes are left out of crc32.
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += QByteArray(type) + data;
    quint32 crc = quint32(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4)));
    // Flipping the lowest bit spoils the CRC while the chunk keeps its size.
    if (badCrc)
        crc ^= 1;
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(crc, tail.data());
    return chunk + tail;
}

// The PNG with `extra` chunks put before its first IDAT.
QByteArray pngWith(const QByteArray& png, const QByteArray& extra) {
    // Four bytes before the type is the chunk's length field, so the extra chunks go in whole
    // before the IDAT chunk.
    const qsizetype idat = png.indexOf("IDAT") - 4;
    return png.left(idat) + extra + png.mid(idat);
}

QString inspected(const SandBoxDir& box, const QString& name, const QByteArray& bytes) {
    // An empty string means the picture was accepted.
    return inspectPicture(saveBytes(box.path(), name, bytes)).error;
}

} // namespace

class TestStructureCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The walk before the layout must never refuse what the decoder reads cleanly, however the
    // stream was made.
    void soundPicturesPass_data() {
        QTest::addColumn<QByteArray>("bytes");
        // 203 by 157 is no whole number of JPEG blocks, so edge blocks are partial.
        const QImage picture = noisy(203, 157);
        const QByteArray baseline = encode(picture, "jpg", 95);
        const QByteArray ppm = encode(picture, "ppm");
        QTest::newRow("baseline, by Qt") << baseline;
        QTest::newRow("progressive, by Qt") << encode(picture, "jpg", 95, true);
        QTest::newRow("restart every MCU, by cjpeg")
            << runTool("cjpeg", {"-quality", "95", "-restart", "1B"}, ppm);
        QTest::newRow("progressive with restarts, by cjpeg")
            << runTool("cjpeg", {"-progressive", "-restart", "1", "-sample", "1x1"}, ppm);
        QTest::newRow("progressive, by jpegtran")
            << runTool("jpegtran", {"-progressive"}, baseline);
        QTest::newRow("restart every 2 rows, optimized, by jpegtran")
            << runTool("jpegtran", {"-restart", "2", "-optimize"}, baseline);
        QTest::newRow("arithmetic coding, by jpegtran")
            << runTool("jpegtran", {"-arithmetic"}, baseline);
        QTest::newRow("fill bytes before every marker") << withFillBytes(baseline);
        QTest::newRow("fill bytes, progressive")
            << withFillBytes(runTool("jpegtran", {"-progressive"}, baseline));
        QTest::newRow("markers inside segments") << withMarkersInsideSegments(baseline);
        // libjpeg only warns of bytes between segments and skips them.
        const auto [segments, scan] = segmentsOf(baseline);
        QTest::newRow("junk between segments")
            << baseline.left(2) + segments.join("\x12\x34\x00") + "\x56" + scan;
        // The _qba literal keeps the zero byte at which a plain C string would stop.
        QTest::newRow("junk after the end") << baseline + "\x00\xFF\x12 trailing"_qba;
        const QByteArray png = encode(picture, "png");
        QTest::newRow("PNG") << png;
        QTest::newRow("PNG with a bad CRC in a text chunk")
            << pngWith(png, pngChunk("tEXt", "Title\0x"_qba, true));
        QTest::newRow("PNG with junk after IEND") << png + "junk";
    }
    void soundPicturesPass() {
        QFETCH(QByteArray, bytes);
        SandBoxDir box;
        // Every stream is saved under a .jpg name, so PNG rows pass only if the check goes by
        // content rather than by name.
        const PictureInfo info = inspectPicture(saveBytes(box.path(), "sound.jpg", bytes));
        QVERIFY2(info.ok(), qPrintable(info.error));
        QString error;
        QVERIFY2(!decodePicture(info, info.size, &error).isNull(), qPrintable(error));
        if (!info.jpeg)
            return;
        // The walk over the bytes in memory finds what the walk over the file does, and its end
        // where the end-of-image marker is.
        SourceFile file(info.path);
        QCOMPARE(file.open(), QString());
        const JpegStructure structure = readJpegStructure(file);
        std::vector<std::tuple<uchar, qint64, qint64>> fromFile, fromMemory;
        for (const JpegStructure::Segment& segment : structure.segments)
            fromFile.emplace_back(segment.marker, segment.offset, segment.length);
        qint64 end = -1;
        QCOMPARE(walkJpegMarkers(
                     bytes,
                     [&](uchar marker, qint64 at, qint64 length) {
                         fromMemory.emplace_back(marker, at, length);
                         // Returning false at the start of scan stops the memory walk at the same
                         // point as the file's segment list, so the two can be compared entry for
                         // entry.
                         return marker != 0xDA;
                     },
                     &end),
                 QString());
        QVERIFY(fromMemory == fromFile);
        // A callback that always returns true walks on through the scan, so end is set at the end
        // marker.
        QCOMPARE(walkJpegMarkers(
                     bytes, [](uchar, qint64, qint64) { return true; }, &end),
                 QString());
        // No row adds FF D9 after the real end marker, so its last occurrence gives the end
        // marker's offset.
        QCOMPARE(end, qint64(bytes.lastIndexOf("\xFF\xD9")));
        QCOMPARE(structure.end, end);
    }

    // However the stream is made and wherever it is cut, the cut is found before any decoding.
    void everyCutIsFoundFromTheBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QImage picture = noisy(97, 61);
        const QByteArray baseline = encode(picture, "jpg", 90);
        QTest::newRow("baseline") << baseline;
        QTest::newRow("progressive") << encode(picture, "jpg", 90, true);
        QTest::newRow("restarts") << runTool("jpegtran", {"-restart", "1B"}, baseline);
        QTest::newRow("markers inside segments") << withMarkersInsideSegments(baseline);
        QTest::newRow("PNG") << encode(picture, "png");
    }
    void everyCutIsFoundFromTheBytes() {
        QFETCH(QByteArray, bytes);
        SandBoxDir box;
        // Cuts start at 40 bytes and step by size/37 + 1: a 3700-byte stream is cut at 40, 141,
        // 242 and so on, about 37 cuts.
        for (qsizetype length = 40; length < bytes.size(); length += bytes.size() / 37 + 1) {
            const QString error = inspected(box, "cut.jpg", bytes.left(length));
            QVERIFY2(!error.isEmpty(), qPrintable(QStringLiteral("cut at %1 of %2: \"%3\"")
                                                      .arg(length)
                                                      .arg(bytes.size())
                                                      .arg(error)));
        }
        // One byte short: the end marker's second byte, or IEND's last CRC byte.
        QVERIFY(inspected(box, "cut.jpg", bytes.chopped(1)).contains("damaged"));
        QCOMPARE(inspected(box, "whole.jpg", bytes), QString());
    }

    // libpng refuses a critical chunk whose CRC does not match, wherever it is.
    void aPngWithABadCriticalCrcIsRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        const QByteArray png = encode(noisy(40, 30), "png");
        QByteArray flipped = png;
        const qsizetype idat = png.indexOf("IDAT");
        // The data starts 4 bytes after the type, so this flips a bit in the seventh data byte and
        // the IDAT CRC no longer matches.
        flipped[idat + 10] = static_cast<char>(flipped[idat + 10] ^ 0x40);
        QTest::newRow("a bit flipped in the data") << flipped << "CRC of its IDAT";
        QByteArray badEnd = png;
        // The file's last byte is the last byte of IEND's CRC.
        badEnd[badEnd.size() - 1] = static_cast<char>(badEnd[badEnd.size() - 1] ^ 1);
        QTest::newRow("IEND") << badEnd << "CRC of its IEND";
        // IEND has no data, so it is 12 bytes of length, type and CRC, and chopped(12) removes it
        // whole.
        QTest::newRow("no IEND") << png.chopped(12) << "before its IEND";
    }
    void aPngWithABadCriticalCrcIsRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        SandBoxDir box;
        const QString error = inspected(box, "bad.png", bytes);
        QVERIFY2(error.contains(says) && error.contains("damaged"), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestStructureCheck)
#include "tst_structurecheck.moc"
