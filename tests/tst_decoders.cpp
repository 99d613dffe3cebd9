#include "decode/picture.h"
#include "support/pictures.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace qw;
using namespace qw::test;

namespace {

// Runs a shell command in the folder; answers its error output when it fails.
QString shell(const QString& folder, const QString& command) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return command + QStringLiteral(": ") +
               QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

// How an independent decoder turns `in` into an 8-bit RGB PNG laid over the canvas grey.
// "pil": Pillow; "magick": ImageMagick, then laid over by Pillow; any other text is a command
// of its own that writes ref.png.
QString referenceCommand(const QString& decoder) {
    const QString over =
        QStringLiteral("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                       "im = Image.open(sys.argv[1]); im.load(); im = im.convert('RGBA'); "
                       "bg = Image.new('RGBA', im.size, (240, 240, 240, 255)); "
                       "Image.alpha_composite(bg, im).convert('RGB').save('ref.png')\" ");
    if (decoder == QLatin1String("pil"))
        return over + QStringLiteral("in");
    if (decoder == QLatin1String("magick"))
        return QStringLiteral("convert in PNG64:magick.png && ") + over +
               QStringLiteral("magick.png");
    return decoder;
}

const QString kSource = QStringLiteral("convert -seed 7 -size 37x23 plasma: -alpha off src.png");
const QString kMakeBmp =
    QStringLiteral("/usr/bin/python3 " QUILTWELL_TEST_SUPPORT_DIR "/make-bmp.py ");

} // namespace

class DecodersTest : public QObject {
    Q_OBJECT

private slots:
    // Each file is written by another program and decoded by another again: ours must show the
    // same pixels (within a level where the format rounds its channels).
    void decodesAsIndependentDecoders_data() {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<int>("tolerance");
        const auto bmp = [](const char* variant) {
            return kMakeBmp + QLatin1String(variant) + QStringLiteral(" src.png in");
        };
        QTest::newRow("BMP INFO 24-bit") << "convert src.png -type truecolor BMP3:in"
                                         << "pil" << 0;
        QTest::newRow("BMP INFO 1-bit") << "convert src.png -monochrome BMP3:in"
                                        << "pil" << 0;
        QTest::newRow("BMP INFO 4-bit") << "convert src.png -colors 16 BMP3:in"
                                        << "pil" << 0;
        QTest::newRow("BMP INFO 8-bit") << "convert src.png -colors 200 BMP3:in"
                                        << "pil" << 0;
        QTest::newRow("BMP OS/2 1.x 4-bit") << "convert src.png -colors 16 BMP2:in"
                                            << "pil" << 0;
        QTest::newRow("BMP OS/2 1.x, palette of 20") << bmp("os2v1-short") << "pil" << 0;
        QTest::newRow("BMP OS/2 2.x 8-bit") << bmp("os2v2") << "pil" << 0;
        QTest::newRow("BMP RLE8 (ImageMagick)")
            << "convert src.png -colors 200 -compress RLE BMP3:in"
            << "pil" << 0;
        // Pillow 9.4 misreads moves, ImageMagick 6 this RLE4; neither takes an early end of
        // the picture.
        QTest::newRow("BMP RLE8, a move and early ends of lines") << bmp("rle8") << "magick" << 0;
        QTest::newRow("BMP RLE4, early ends of lines") << bmp("rle4") << "pil" << 0;
        QTest::newRow("BMP 16-bit 5-5-5") << bmp("rgb555") << "pil" << 1;
        QTest::newRow("BMP V5 16-bit 5-6-5 bit fields")
            << "convert src.png -define bmp:subtype=RGB565 BMP:in"
            << "pil" << 1;
        QTest::newRow("BMP V5 32-bit with alpha")
            << "convert src.png -alpha set -channel A -fx 'i/w' +channel BMP:in"
            << "pil" << 1;
        QTest::newRow("BMP top-down 24-bit") << bmp("topdown24") << "pil" << 0;
    }

    void decodesAsIndependentDecoders() {
        QFETCH(QString, make);
        QFETCH(QString, reference);
        QFETCH(int, tolerance);
        QTemporaryDir dir;
        QVERIFY2(shell(dir.path(), kSource).isEmpty(), "no source picture");
        if (const QString error = shell(dir.path(), make); !error.isEmpty())
            QFAIL(qPrintable(error));
        if (const QString error = shell(dir.path(), referenceCommand(reference)); !error.isEmpty())
            QFAIL(qPrintable(error));
        const PictureInfo info = inspectPicture(dir.filePath(QStringLiteral("in")));
        QVERIFY2(info.ok(), qPrintable(info.error));
        QString error;
        const QImage ours = decodePicture(info, info.size, &error);
        QVERIFY2(!ours.isNull(), qPrintable(error));
        const QImage theirs(dir.filePath(QStringLiteral("ref.png")));
        QVERIFY(!theirs.isNull());
        const QString difference =
            firstDifference(ours.convertToFormat(QImage::Format_RGB32),
                            theirs.convertToFormat(QImage::Format_RGB32), tolerance);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Damage another decoder refuses too is refused, with a reason.
    void damageIsRefused_data() {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("reason");
        QTest::newRow("BMP of two planes") << kMakeBmp + "planes src.png in"
                                           << "2 planes";
        QTest::newRow("BMP palette index out of range") << kMakeBmp + "badindex src.png in"
                                                        << "colour 15 of a palette of 8";
    }

    void damageIsRefused() {
        QFETCH(QString, make);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(shell(dir.path(), kSource).isEmpty());
        QVERIFY(shell(dir.path(), make).isEmpty());
        // ImageMagick refuses it as well: the file is damaged, not merely unusual.
        QVERIFY(!shell(dir.path(), QStringLiteral("convert in png:x.png")).isEmpty());
        const PictureInfo info = inspectPicture(dir.filePath(QStringLiteral("in")));
        QString error = info.error;
        if (info.ok())
            decodePicture(info, info.size, &error);
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(DecodersTest)
#include "tst_decoders.moc"
