#include "decode/jpegtranscode.h"
#include "decode/picture.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QColorSpace>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <turbojpeg.h>

using namespace qw;
using namespace qw::test;

namespace {

QImage noisy(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = quint32(seed) * 7919u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245 + 12345;
            image.setPixel(x, y, qRgb(int(state >> 24), (x * 5 + y * 3) & 255, (x ^ y) & 255));
        }
    return image;
}

QByteArray cjpeg(const QStringList& arguments, const QImage& image) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (program.isEmpty())
        qFatal("cjpeg is missing: scripts/install-deps.sh installs it");
    QProcess process;
    process.start(program, arguments);
    process.write(encode(image, "ppm"));
    process.closeWriteChannel();
    process.waitForFinished(30000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("cjpeg failed: %s", process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// libjpeg decoding the progressive stream itself, with its default settings, as BGR.
QImage decodedDirectly(const QByteArray& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0;
    int height = 0;
    int sampling = 0;
    int colours = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    tjDecompressHeader3(handle, data, static_cast<unsigned long>(jpeg.size()), &width, &height,
                        &sampling, &colours);
    QImage image(width, height, QImage::Format_BGR888);
    tjDecompress2(handle, data, static_cast<unsigned long>(jpeg.size()), image.bits(), width,
                  int(image.bytesPerLine()), height, TJPF_BGR, 0);
    tjDestroy(handle);
    return image;
}

} // namespace

class TestProgressive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What the memory estimate counts for a progressive JPEG, from its frame header alone:
    // 203 x 157 at 4:2:0 is 26 x 20 luma blocks padded to 26 x 20 MCUs of 2 x 2, and 13 x 10
    // for each chroma component; 4:4:4 is 26 x 20 blocks of each; a sequential one holds none.
    void coefficientsFromTheFrameHeader() {
        SandBoxDir box;
        const QImage picture = noisy(203, 157, 5);
        const auto inspected = [&](const char* name, const QByteArray& jpeg) {
            saveBytes(box.path(), QLatin1String(name), jpeg);
            return inspectPicture(box.pathOf(QLatin1String(name)));
        };
        const PictureInfo half =
            inspected("half.jpg", cjpeg({"-progressive", "-sample", "2x2"}, picture));
        QCOMPARE(half.coefficientBytes, qint64(26 * 20 + 2 * 13 * 10) * 128);
        QVERIFY(!half.coefficientsCopied);
        const PictureInfo full =
            inspected("full.jpg", cjpeg({"-progressive", "-sample", "1x1"}, picture));
        QCOMPARE(full.coefficientBytes, qint64(3 * 26 * 20) * 128);
        QCOMPARE(inspected("seq.jpg", cjpeg({"-sample", "2x2"}, picture)).coefficientBytes, 0);
    }

    // A progressive JPEG is decoded through a baseline copy of itself; the copy must decode to
    // exactly what the progressive stream does.
    void decodesAsTheProgressiveStream_data() {
        QTest::addColumn<QByteArray>("jpeg");
        const QImage picture = noisy(203, 157, 1);
        QTest::newRow("4:2:0, by Qt") << encode(picture, "jpg", 92, true);
        QTest::newRow("4:4:4, by cjpeg")
            << cjpeg({"-progressive", "-sample", "1x1", "-quality", "95"}, picture);
        QTest::newRow("4:2:2 with restarts, by cjpeg")
            << cjpeg({"-progressive", "-sample", "2x1", "-restart", "1"}, picture);
        QTest::newRow("grey, by cjpeg") << cjpeg({"-progressive", "-grayscale"}, picture);
        QTest::newRow("1 x 300") << encode(noisy(1, 300, 2), "jpg", 90, true);
        QTest::newRow("300 x 1") << encode(noisy(300, 1, 3), "jpg", 90, true);
        QTest::newRow("odd sides, 4:2:0")
            << cjpeg({"-progressive", "-sample", "2x2"}, noisy(35, 39, 4));
    }
    void decodesAsTheProgressiveStream() {
        QFETCH(QByteArray, jpeg);
        SandBoxDir box;
        const PictureInfo info = inspectPicture(saveBytes(box.path(), "progressive.jpg", jpeg));
        QVERIFY2(info.ok(), qPrintable(info.error));
        QString error;
        const QImage decoded = decodePicture(info, info.size, &error);
        QVERIFY2(!decoded.isNull(), qPrintable(error));
        QImage expected = decodedDirectly(jpeg);
        if (expected.size() != decoded.size())
            QFAIL("sizes differ");
        // A grey picture comes out grey in every channel from both.
        QCOMPARE(firstDifference(decoded.convertToFormat(QImage::Format_RGB32),
                                 expected.convertToFormat(QImage::Format_RGB32)),
                 QString());
    }

    // The copy itself, made whatever the picture's size: a baseline stream (SOF0) that libjpeg
    // decodes to exactly the progressive one's pixels.
    void theBaselineCopyDecodesTheSame() {
        QFETCH(QByteArray, jpeg);
        SandBoxDir box;
        std::FILE* stream = std::fopen(qPrintable(saveBytes(box.path(), "p.jpg", jpeg)), "rb");
        QVERIFY(stream);
        QByteArray baseline;
        QString error;
        bool overLimit = false;
        const bool done =
            progressiveAsBaseline(stream, qint64(64) << 20, 0, &baseline, &error, &overLimit);
        std::fclose(stream);
        QVERIFY2(done, qPrintable(error));
        QVERIFY(baseline.contains("\xFF\xC0") && !baseline.contains("\xFF\xC2"));
        QCOMPARE(firstDifference(decodedDirectly(baseline).convertToFormat(QImage::Format_RGB32),
                                 decodedDirectly(jpeg).convertToFormat(QImage::Format_RGB32)),
                 QString());
    }
    void theBaselineCopyDecodesTheSame_data() { decodesAsTheProgressiveStream_data(); }

    // The colour profile, the EXIF block and comments go into the copy, which is decoded
    // through the profile like the original.
    void theCopyKeepsTheSegments() {
        QImage picture = noisy(64, 48, 6);
        picture.setColorSpace(QColorSpace::AdobeRgb);
        const QByteArray jpeg = withExifOrientation(encode(picture, "jpg", 90, true), 1);
        QVERIFY(jpeg.contains("ICC_PROFILE") && jpeg.contains("Exif"));
        SandBoxDir box;
        std::FILE* stream = std::fopen(qPrintable(saveBytes(box.path(), "p.jpg", jpeg)), "rb");
        QByteArray baseline;
        QString error;
        bool overLimit = false;
        QVERIFY(progressiveAsBaseline(stream, qint64(64) << 20, 0, &baseline, &error, &overLimit));
        std::fclose(stream);
        const qsizetype icc = jpeg.indexOf("ICC_PROFILE");
        const qsizetype length = qFromBigEndian<quint16>(jpeg.constData() + icc - 2);
        QVERIFY(baseline.contains(jpeg.mid(icc, length - 2)));
        QVERIFY(baseline.contains("Exif"));
    }

    // Damage in the last scans, which the baseline copy is made from, is still damage.
    void aCutProgressiveJpegIsDamaged() {
        const QByteArray jpeg = encode(noisy(120, 90, 5), "jpg", 90, true);
        SandBoxDir box;
        // Cut inside the last scan, then given its end marker back, so that the walk before
        // the layout passes and only the coefficients can tell.
        const QByteArray cut = jpeg.left(jpeg.size() - 200) + "\xFF\xD9";
        const PictureInfo info = inspectPicture(saveBytes(box.path(), "cut.jpg", cut));
        QVERIFY2(info.ok(), qPrintable(info.error));
        QString error;
        QVERIFY(decodePicture(info, info.size, &error).isNull());
        QVERIFY2(error.contains("damaged"), qPrintable(error));
        std::FILE* stream = std::fopen(qPrintable(info.path), "rb");
        QByteArray baseline;
        bool overLimit = false;
        QVERIFY(!progressiveAsBaseline(stream, qint64(64) << 20, 0, &baseline, &error, &overLimit));
        std::fclose(stream);
        QVERIFY(!error.isEmpty() && baseline.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProgressive)
#include "tst_progressive.moc"
