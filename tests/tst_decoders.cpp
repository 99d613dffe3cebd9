#include "decode/picture.h"
#include "support/pictures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <lcms2.h>
#include <thread>

using namespace qw;
using namespace qw::test;

namespace {

// Runs a shell command in the folder; answers its error output when it fails.
QString shell(const QString& folder, const QString& command) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    process.closeWriteChannel(); // nothing to read: a tool waiting for input fails at once
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return command.left(200) + QStringLiteral(": ") +
               QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

// How an independent decoder turns `in` into an 8-bit RGB PNG laid over the canvas grey.
// "pil": Pillow; "magick": ImageMagick, then laid over by Pillow; "magick-flat": ImageMagick
// alone; any other text is a command of its own that writes ref.png.
QString referenceCommand(const QString& decoder) {
    const QString over =
        QStringLiteral("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                       "im = Image.open(sys.argv[1]); im.load(); im = im.convert('RGBA'); "
                       "bg = Image.new('RGBA', im.size, (240, 240, 240, 255)); "
                       "Image.alpha_composite(bg, im).convert('RGB').save('ref.png')\" ");
    if (decoder == QLatin1String("pil"))
        return over + QStringLiteral("in");
    if (decoder == QLatin1String("pil-upright")) // turned by its EXIF orientation
        return QStringLiteral("/usr/bin/python3 -c \"from PIL import Image, ImageOps; "
                              "ImageOps.exif_transpose(Image.open('in')).convert('RGB')"
                              ".save('ref.png')\"");
    if (decoder == QLatin1String("magick-flat")) // laid over in 16 bits, then rounded
        return QStringLiteral("convert in -auto-orient -background '#F0F0F0' -alpha remove "
                              "-alpha off -depth 8 PNG24:ref.png");
    if (decoder == QLatin1String("magick"))
        return QStringLiteral("convert in -auto-orient PNG64:magick.png && ") + over +
               QStringLiteral("magick.png");
    return decoder;
}

// An RGB profile that is a table, not curves and a matrix (Qt's own parser refuses such), whose
// colours are sRGB's with red and blue leaning apart: written as lut.icc in the folder.
int leaningSrgbToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
    const cmsUInt16Number leaned[3] = {in[0], cmsUInt16Number(in[1] * 0.9), in[2]};
    cmsDoTransform(toLab, leaned, out, 1);
    return 1;
}

// A CMYK profile that is a table: a naive separation's inks through sRGB, darkened by a tenth
// so that converting through it shows. Written as cmyk.icc in the folder.
int darkenedCmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
    const double black = 1 - in[3] / 65535.0;
    cmsUInt16Number rgb[3];
    for (int c = 0; c < 3; ++c)
        rgb[c] = cmsUInt16Number((65535 - in[c]) * black * 0.9);
    cmsDoTransform(toLab, rgb, out, 1);
    return 1;
}

void saveTableProfile(const QString& path, bool cmyk, cmsHTRANSFORM toLab) {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmyk ? cmsSigOutputClass : cmsSigDisplayClass);
    cmsSetColorSpace(profile, cmyk ? cmsSigCmykData : cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    const int inks = cmyk ? 4 : 3;
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inks, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, cmyk ? 9 : 17, inks, 3, nullptr);
    cmsStageSampleCLut16bit(table, cmyk ? darkenedCmykToLab : leaningSrgbToLab, toLab, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", cmyk ? "darkened inks" : "leaning table");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    cmsSaveProfileToFile(profile, qPrintable(path));
    cmsCloseProfile(profile);
}

// Writes lut.icc and cmyk.icc in the folder.
void saveLutProfile(const QString& folder) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    saveTableProfile(folder + QStringLiteral("/lut.icc"), false, toLab);
    saveTableProfile(folder + QStringLiteral("/cmyk.icc"), true, toLab);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
}

const QString kSource =
    QStringLiteral("convert -seed 7 -size 37x23 plasma: -alpha off -depth 8 src.png");
const QString kMakeBmp =
    QStringLiteral("/usr/bin/python3 " QUILTWELL_TEST_SUPPORT_DIR "/make-bmp.py ");
// Two heif-enc pictures of `side` x `side` made into a grid of two columns (tiles.heic), then
// any options for make-heif-grid.py.
QString heifGrid(int side, const QString& options) {
    return QStringLiteral("convert -size %1x%2 plasma: -depth 8 w.png && convert w.png -crop "
                          "%2x%2 +repage t%d.png && heif-enc -q 50 t0.png t1.png -o tiles.heic "
                          ">/dev/null && /usr/bin/python3 " QUILTWELL_TEST_SUPPORT_DIR
                          "/make-heif-grid.py tiles.heic in 2 1 %3")
        .arg(2 * side)
        .arg(side)
        .arg(options);
}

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

        // TIFF, read by ImageMagick (turned upright by its Orientation tag) and laid over the
        // canvas by Pillow; 16-bit samples are narrowed by rounding in one and cutting in the
        // other, so within a level.
        const auto tiff = [](const char* options, const char* then = "") {
            return QStringLiteral("convert src.png %1 TIFF:a.tif && %2 cp a.tif in")
                .arg(QLatin1String(options), QLatin1String(then));
        };
        QTest::newRow("TIFF 8-bit RGB") << tiff("-depth 8") << "magick" << 0;
        QTest::newRow("TIFF 16-bit RGB") << tiff("-depth 16") << "magick" << 1;
        QTest::newRow("TIFF 16-bit RGB planar")
            << tiff("-depth 16 -interlace plane") << "magick" << 1;
        QTest::newRow("TIFF 16-bit RGB planar tiles")
            << tiff("-depth 16 -interlace plane -compress none",
                    "tiffcp -t -w 16 -l 16 a.tif b.tif && mv b.tif a.tif &&")
            << "magick" << 1;
        QTest::newRow("TIFF 8-bit RGBA")
            << tiff("-alpha set -channel A -fx 'i/w' +channel -depth 8") << "magick-flat" << 1;
        QTest::newRow("TIFF 16-bit RGBA, opaque")
            << tiff("-alpha set -depth 16") << "magick-flat" << 1;
        QTest::newRow("TIFF 16-bit grey") << tiff("-colorspace gray -depth 16") << "magick" << 1;
        QTest::newRow("TIFF 4-bit palette") << tiff("-colors 16 -type palette") << "magick" << 0;
        QTest::newRow("TIFF 1-bit") << tiff("-monochrome") << "magick" << 0;
        QTest::newRow("TIFF CMYK") << tiff("-depth 8 -colorspace cmyk") << "magick" << 1;
        QTest::newRow("TIFF 12-bit RGB") << tiff("-depth 12") << "magick" << 1;
        QTest::newRow("TIFF 12-bit grey") << tiff("-colorspace gray -depth 12") << "magick" << 1;
        QTest::newRow("TIFF 12-bit RGB planar tiles")
            << tiff("-depth 12 -interlace plane -define tiff:tile-geometry=16x16") << "magick" << 1;
        QTest::newRow("TIFF 12-bit RGBA")
            << tiff("-alpha set -channel A -fx 'i/w' +channel -depth 12") << "magick-flat" << 1;
        // Converted through XYZ by both; ImageMagick's 8-bit one rounded to 8 bits by itself.
        QTest::newRow("TIFF CIELab") << tiff("-colorspace Lab") << "magick-flat" << 2;
        QTest::newRow("TIFF CIELab 16-bit") << tiff("-colorspace Lab -depth 16") << "magick" << 2;
        // CMYK through its own profile, read by Pillow and converted by its ImageCms (relative,
        // black point kept), as ours.
        const QString cmykReference = QStringLiteral(
            "/usr/bin/python3 -c \"from PIL import Image, ImageCms; im = Image.open('in'); "
            "ImageCms.profileToProfile(im, ImageCms.ImageCmsProfile('cmyk.icc'), "
            "ImageCms.createProfile('sRGB'), renderingIntent=1, outputMode='RGB', "
            "flags=ImageCms.FLAGS['BLACKPOINTCOMPENSATION']).save('ref.png')\"");
        QTest::newRow("TIFF CMYK with a table profile")
            << tiff("-colorspace cmyk -profile cmyk.icc") << cmykReference << 1;
        QTest::newRow("TIFF CMYK with a table profile, LZW tiles")
            << tiff("-colorspace cmyk -profile cmyk.icc",
                    "tiffcp -c lzw -t -w 16 -l 16 a.tif b.tif && mv b.tif a.tif &&")
            << cmykReference << 1;
        QTest::newRow("TIFF Deflate tiles")
            << tiff("", "tiffcp -c zip -t -w 16 -l 16 a.tif b.tif && mv b.tif a.tif &&") << "magick"
            << 0;
        QTest::newRow("TIFF JPEG-compressed")
            << tiff("-compress jpeg -quality 95") << "magick" << 1;
        for (int orientation = 2; orientation <= 8; ++orientation)
            QTest::newRow(qPrintable(QStringLiteral("TIFF orientation %1").arg(orientation)))
                << tiff("",
                        qPrintable(QStringLiteral("tiffset -s 274 %1 a.tif &&").arg(orientation)))
                << "magick" << 0;

        // PNG through libpng, every layout, read by ImageMagick; 16-bit samples are rounded
        // here and cut by Pillow, so within a level.
        const auto png = [](const char* options) {
            return QStringLiteral("convert src.png %1in").arg(QLatin1String(options));
        };
        QTest::newRow("PNG 8-bit RGB") << png("PNG24:") << "magick" << 0;
        QTest::newRow("PNG 16-bit RGB") << png("-depth 16 PNG48:") << "magick" << 1;
        QTest::newRow("PNG 16-bit RGBA")
            << png("-alpha set -channel A -fx 'i/w' +channel -depth 16 PNG64:") << "magick-flat"
            << 1;
        QTest::newRow("PNG 8-bit RGBA")
            << png("-alpha set -channel A -fx 'i/w' +channel PNG32:") << "magick-flat" << 1;
        QTest::newRow("PNG palette") << png("-colors 16 PNG8:") << "magick" << 0;
        QTest::newRow("PNG 2-bit grey")
            << png("-colorspace gray -colors 4 -depth 2 -define png:bit-depth=2 PNG:") << "magick"
            << 0;
        QTest::newRow("PNG interlaced") << png("-interlace PNG PNG24:") << "magick" << 0;

        // A JPEG oddity libjpeg reads past, read by djpeg: stray bytes before a restart marker.
        const QString djpeg =
            QStringLiteral("djpeg -outfile ref.ppm in 2>/dev/null; [ $? -le 2 ] && "
                           "convert ref.ppm ref.png");
        const QString splice = QStringLiteral(
            "convert src.png ppm:- | cjpeg -restart 1 -quality 90 > p.jpg && /usr/bin/python3 -c "
            "\"d = open('p.jpg', 'rb').read(); i = d.find(b'\\xff\\xd0'); %1; "
            "open('in', 'wb').write(d)\"");
        QTest::newRow("JPEG with stray bytes before a restart marker")
            << splice.arg(QStringLiteral("d = d[:i] + b'\\x12\\x34\\x56' + d[i:]")) << djpeg << 0;

        // A table-based profile converts in every container: ImageMagick embeds it, Pillow's
        // ImageCms turns the tagged PNG into sRGB (relative, black point kept, 8 bits).
        const QString lutReference =
            QStringLiteral("/usr/bin/python3 -c \"from PIL import Image, ImageCms; "
                           "im = Image.open('t.png').convert('RGB'); "
                           "ImageCms.profileToProfile(im, ImageCms.ImageCmsProfile('lut.icc'), "
                           "ImageCms.createProfile('sRGB'), renderingIntent=1, "
                           "flags=ImageCms.FLAGS['BLACKPOINTCOMPENSATION']).save('ref.png')\"");
        const QString tagged = QStringLiteral("convert src.png -profile lut.icc PNG24:t.png && ");
        QTest::newRow("PNG with a table profile")
            << tagged + QStringLiteral("cp t.png in") << lutReference << 1;
        QTest::newRow("TIFF with a table profile")
            << tagged + QStringLiteral("convert t.png TIFF:in") << lutReference << 1;
        QTest::newRow("WebP with a table profile")
            << tagged + QStringLiteral("cwebp -quiet -lossless -metadata icc t.png -o in")
            << lutReference << 1;

        // A HEIF grid put together from heif-enc's pictures, read by libheif's own tool.
        QTest::newRow("HEIF grid of 2 x 1 tiles")
            << heifGrid(64, QString()) << "heif-convert in ref.png >/dev/null" << 0;

        // Orientation in PNG (eXIf) and WebP (an EXIF chunk), read and turned upright by Pillow.
        const QString exif = QStringLiteral(
            "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open('src.png'); "
            "e = im.getexif(); e[274] = %1; im.save('in', sys.argv[1], exif=e.tobytes()%2)\" ");
        for (const int orientation : {3, 5, 6, 8}) {
            QTest::newRow(qPrintable(QStringLiteral("PNG eXIf orientation %1").arg(orientation)))
                << exif.arg(orientation).arg(QString()) + QStringLiteral("PNG") << "pil-upright"
                << 0;
            QTest::newRow(qPrintable(QStringLiteral("WebP EXIF orientation %1").arg(orientation)))
                << exif.arg(orientation).arg(QStringLiteral(", lossless=True")) +
                       QStringLiteral("WEBP")
                << "pil-upright" << 0;
        }
    }

    void decodesAsIndependentDecoders() {
        QFETCH(QString, make);
        QFETCH(QString, reference);
        QFETCH(int, tolerance);
        QTemporaryDir dir;
        QVERIFY2(shell(dir.path(), kSource).isEmpty(), "no source picture");
        saveLutProfile(dir.path());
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
    // Damage another decoder refuses too is refused, with a reason; what is sound but beyond
    // us, or past a cap, is refused for that reason, not as damaged.
    void refusedWithAReason_data() {
        QTest::addColumn<QString>("make");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("reason");
        QTest::newRow("BMP of two planes") << kMakeBmp + "planes src.png in" << true << "2 planes";
        QTest::newRow("BMP palette index out of range")
            << kMakeBmp + "badindex src.png in" << true << "colour 15 of a palette of 8";
        QTest::newRow("TIFF claiming more than its data holds")
            << "convert src.png -compress zip TIFF:in && tiffset -s 256 60000 in && "
               "tiffset -s 257 60000 in"
            << true << "cannot hold 60000 x 60000 pixels";
        QTest::newRow("HEIF claiming 1001 items")
            << "heif-enc -q 50 src.png -o h.heic >/dev/null && /usr/bin/python3 -c \""
               "d = bytearray(open('h.heic', 'rb').read()); i = d.find(b'iinf'); "
               "d[i + 8:i + 10] = (1001).to_bytes(2, 'big'); open('in', 'wb').write(d)\""
            << false << "1001 items, more than the 1000"; // libheif reads past the count
        const QString zeroTail = QStringLiteral(
            "/usr/bin/python3 -c \"d = bytearray(open('p', 'rb').read()); n = len(d) // 3; "
            "d[-n:] = bytes(n); open('in', 'wb').write(d)\"");
        QTest::newRow("HEIC with a zero-filled tail")
            << "convert src.png -resize 400x300! s.png && heif-enc -q 90 s.png -o p >/dev/null "
               "&& " +
                   zeroTail
            << false << "zero bytes"; // libheif shows it with a grey band
        QTest::newRow("WebP with a zero-filled tail")
            << "convert src.png -resize 400x300! s.png && cwebp -quiet s.png -o p && " + zeroTail
            << false << "zero bytes";
        QTest::newRow("TIFF of 32-bit floats")
            << "convert src.png -depth 32 -define quantum:format=floating-point TIFF:in" << false
            << "32-bit floating-point samples, which is not supported";
    }

    void refusedWithAReason() {
        QFETCH(QString, make);
        QFETCH(bool, damaged);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(shell(dir.path(), kSource).isEmpty());
        QVERIFY(shell(dir.path(), make).isEmpty());
        // ImageMagick refuses the damaged ones and reads the others.
        QCOMPARE(!shell(dir.path(), QStringLiteral("convert in png:x.png")).isEmpty(), damaged);
        const PictureInfo info = inspectPicture(dir.filePath(QStringLiteral("in")));
        QString error = info.error;
        if (info.ok())
            decodePicture(info, info.size, &error);
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    // A HEIF header is checked against what its coded data and grid box make before anything is
    // decoded: libheif reads each of these files (heif-info) and would decode what the data
    // says, whatever the header claims.
    void heifHeadersAreCheckedAgainstTheirData_data() {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("reason");
        QTest::newRow("HEIC whose ispe is patched smaller than its coded picture")
            << "convert src.png -resize 512x256! s.png && heif-enc -q 50 s.png -o h.heic "
               ">/dev/null && /usr/bin/python3 -c \"import struct; "
               "d = bytearray(open('h.heic', 'rb').read()); i = d.find(b'ispe'); "
               "d[i + 8:i + 16] = struct.pack('>II', 64, 32); open('in', 'wb').write(d)\""
            << "its coded data is 512 x 256 pixels, of a picture its header says is 64 x 32";
        QTest::newRow("AVIF whose ispe is patched smaller than its coded picture")
            << "convert src.png -resize 512x256! s.png && heif-enc -A -q 50 s.png -o h.avif "
               ">/dev/null && /usr/bin/python3 -c \"import struct; "
               "d = bytearray(open('h.avif', 'rb').read()); i = d.find(b'ispe'); "
               "d[i + 8:i + 16] = struct.pack('>II', 64, 32); open('in', 'wb').write(d)\""
            << "its coded data is 512 x 256 pixels, of a picture its header says is 64 x 32";
        QTest::newRow("HEIF grid whose grid box makes more than its ispe")
            << heifGrid(64, QStringLiteral("--claim 16384x16384 --ispe 128x64"))
            << "its grid makes 16384 x 16384 pixels of a picture its header says is 128 x 64";
        QTest::newRow("HEIF grid whose tiles are coded larger than the whole")
            << heifGrid(512, QStringLiteral("--claim 128x64"))
            << "its coded data is 512 x 512 pixels, of a picture its header says is 128 x 64";
    }

    void heifHeadersAreCheckedAgainstTheirData() {
        QFETCH(QString, make);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(shell(dir.path(), kSource).isEmpty());
        if (const QString error = shell(dir.path(), make); !error.isEmpty())
            QFAIL(qPrintable(error));
        QVERIFY(shell(dir.path(), QStringLiteral("heif-info in >/dev/null")).isEmpty());
        const PictureInfo info = inspectPicture(dir.filePath(QStringLiteral("in")));
        QVERIFY2(info.error.contains(reason), qPrintable(info.error));
    }

    // A progressive JPEG from cjpeg with its first scan (the DC one) repeated until it has
    // `scans` scans, as a hostile file would (libjpeg warns of the repeats and goes on).
    static QString manyScans(int scans) {
        return QStringLiteral(
                   "convert src.png ppm:- | cjpeg -progressive > p.jpg && /usr/bin/python3 -c \""
                   "d = open('p.jpg', 'rb').read(); s = d.find(b'\\xff\\xda'); "
                   "e = d.find(b'\\xff\\xda', s + 2); n = d.count(b'\\xff\\xda'); "
                   "open('in', 'wb').write(d[:s] + d[s:e] * (%1 - n + 1) + d[e:])\"")
            .arg(scans);
    }

    // What libjpeg reads past without losing picture data is decoded as djpeg decodes it and
    // told once, in our words.
    void oddJpegsAreToldAndDecodedAsLibjpegDoes_data() {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("note");
        QTest::newRow("stray bytes before a marker")
            << "convert src.png ppm:- | cjpeg -quality 90 > p.jpg && /usr/bin/python3 -c \""
               "d = open('p.jpg', 'rb').read(); i = d.find(b'\\xff\\xc4'); "
               "open('in', 'wb').write(d[:i] + b'\\x12\\x34\\x56' + d[i:])\""
            << "the JPEG data has 3 stray bytes before a marker";
        QTest::newRow("a scan repeated") << manyScans(20)
                                         << "the JPEG data has scans that repeat or skip "
                                            "coefficients";
        QTest::newRow("nothing odd") << "convert src.png ppm:- | cjpeg > in" << QString();
    }

    void oddJpegsAreToldAndDecodedAsLibjpegDoes() {
        QFETCH(QString, make);
        QFETCH(QString, note);
        QTemporaryDir dir;
        QVERIFY(shell(dir.path(), kSource).isEmpty());
        if (const QString error = shell(dir.path(), make); !error.isEmpty())
            QFAIL(qPrintable(error.left(300)));
        QStringList told;
        setDecodeNoteSink([&](const QString& path, const QString& text) {
            told << QFileInfo(path).fileName() + QStringLiteral(": ") + text;
        });
        const PictureInfo info = inspectPicture(dir.filePath(QStringLiteral("in")));
        QString error;
        const QImage ours = decodePicture(info, info.size, &error);
        decodePicture(info, info.size, &error); // a second decode tells nothing more
        setDecodeNoteSink(nullptr);
        QVERIFY2(!ours.isNull(), qPrintable(error));
        QCOMPARE(told, note.isEmpty() ? QStringList() : QStringList{QStringLiteral("in: ") + note});
        // djpeg answers 2 for a picture it decoded with warnings.
        QVERIFY(shell(dir.path(), QStringLiteral("djpeg -outfile ref.ppm in 2>/dev/null; "
                                                 "[ $? -le 2 ]"))
                    .isEmpty());
        QCOMPARE(firstDifference(ours.convertToFormat(QImage::Format_RGB32),
                                 QImage(dir.filePath(QStringLiteral("ref.ppm")))
                                     .convertToFormat(QImage::Format_RGB32)),
                 QString());
    }

    // Far more scans than encoders write are refused before decoding (each one is another pass
    // over every coefficient); fewer decode as djpeg decodes them.
    void manyScansAreCapped_data() {
        QTest::addColumn<int>("scans");
        QTest::addColumn<bool>("refused");
        QTest::newRow("1001 scans") << 1001 << true;
        QTest::newRow("1000 scans") << 1000 << false;
    }

    void manyScansAreCapped() {
        QFETCH(int, scans);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        QVERIFY(shell(dir.path(), kSource).isEmpty());
        if (const QString error = shell(dir.path(), manyScans(scans)); !error.isEmpty())
            QFAIL(qPrintable(error.left(300)));
        const PictureInfo info = inspectPicture(dir.filePath(QStringLiteral("in")));
        QCOMPARE(info.error.contains(QStringLiteral("more than 1000 scans")), refused);
        if (refused)
            return;
        QString error;
        const QImage ours = decodePicture(info, info.size, &error);
        QVERIFY2(!ours.isNull(), qPrintable(error));
        // djpeg answers 2 for a picture it decoded with warnings.
        QVERIFY(shell(dir.path(), QStringLiteral("djpeg -outfile ref.ppm in 2>/dev/null; "
                                                 "[ $? -le 2 ]"))
                    .isEmpty());
        QCOMPARE(firstDifference(ours.convertToFormat(QImage::Format_RGB32),
                                 QImage(dir.filePath(QStringLiteral("ref.ppm")))
                                     .convertToFormat(QImage::Format_RGB32)),
                 QString());
    }

    // A cancel is answered inside a long decode: libjpeg's reading of a large progressive
    // picture long before its first row would come out, and HEIF, GIF and WebP decodes, whose
    // libraries cannot stop, left to run on their own threads.
    void aCancelIsAnsweredInsideALongDecode_data() {
        QTest::addColumn<QString>("make");
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("progressive JPEG")
            << "convert -size 6000x6000 xc: +noise Random -depth 8 ppm:- | cjpeg -progressive > in"
            << false;
        QTest::newRow("HEIF") << "convert -size 3000x3000 plasma: -depth 8 s.png && "
                                 "heif-enc -q 30 s.png -o in >/dev/null"
                              << true;
        QTest::newRow("GIF") << "convert -size 7000x7000 pattern:checkerboard GIF:in" << true;
        QTest::newRow("WebP") << "convert -size 7000x7000 pattern:checkerboard s.png && "
                                 "cwebp -quiet -lossless -z 0 s.png -o in"
                              << true;
    }

    void aCancelIsAnsweredInsideALongDecode() {
        QFETCH(QString, make);
        QFETCH(bool, abandoned);
        QTemporaryDir dir;
        if (const QString error = shell(dir.path(), make); !error.isEmpty())
            QFAIL(qPrintable(error));
        const PictureInfo info = inspectPicture(dir.filePath(QStringLiteral("in")));
        QVERIFY2(info.ok(), qPrintable(info.error));
        const int abandonedBefore = abandonedDecodes();
        std::atomic<bool> cancelled{false};
        QElapsedTimer sinceCancel;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sinceCancel.start();
            cancelled = true;
        });
        QString error;
        int bands = 0;
        const bool done = decodePictureInBands(
            info, info.size / 2, [&](int, const QImage&) { return ++bands > 0; }, &error,
            &cancelled);
        const qint64 answered = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        canceller.join();
        QVERIFY2(!done && error.isEmpty(), qPrintable(error));
        QCOMPARE(bands, 0); // still decoding when cancelled
        QVERIFY2(answered >= 0 && answered < 1000, qPrintable(QString::number(answered)));
        // Left to end by itself; the next decode of the picture is not held up by it.
        QCOMPARE(abandonedDecodes() > abandonedBefore, abandoned);
    }
};

QTEST_GUILESS_MAIN(DecodersTest)
#include "tst_decoders.moc"
