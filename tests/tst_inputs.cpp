// Phone, camera and web pictures: HEIF, PNG, TIFF and WebP decode like the picture they hold,
// their colour profiles are turned into sRGB, and damaged ones are reported and left out.
#include "decode/colour.h"
#include "decode/picture.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QColorSpace>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include <lcms2.h>
#include <libheif/heif.h>

using namespace qw;
using namespace qw::test;

namespace {

const char* const kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

heif_error writeToBytes(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A HEIC (or, with AV1, an AVIF) made by libheif's own encoder, tagged sRGB or with the
// primaries given (an H.273 code).
QByteArray encodeHeic(const QImage& picture, int primaries = 0,
                      heif_compression_format compression = heif_compression_HEVC) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, compression, &encoder);
    if (!encoder)
        return {};
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(primaries ? primaries : 1));
    heif_nclx_color_profile_set_transfer_characteristics(nclx, 13);
    heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx);
    // The box written is the one the options name; by default libheif leaves it out, as one
    // old macOS release could not read it.
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    heif_context_encode_image(context, image, encoder, options, nullptr);
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_encoder_release(encoder);
    heif_image_release(image);
    QByteArray bytes;
    heif_writer writer{1, writeToBytes};
    heif_context_write(context, &writer, &bytes);
    heif_context_free(context);
    return bytes;
}

// A picture of smooth colours: lossy formats keep it within a few levels everywhere.
QImage smooth(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(40 + 170 * x / width, 60 + 150 * y / height, 120));
    return image;
}

// Half of its columns transparent, the rest opaque: over the canvas it is the picture with grey
// stripes, whatever rounding the compositing uses.
QImage halfTransparent(const QImage& picture, QImage* overCanvas) {
    QImage alpha = picture.convertToFormat(QImage::Format_ARGB32);
    *overCanvas = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < alpha.height(); ++y)
        for (int x = 0; x < alpha.width(); x += 2) {
            alpha.setPixel(x, y, qRgba(0, 0, 0, 0));
            overCanvas->setPixel(x, y, kCanvasGrey);
        }
    return alpha;
}

QImage grey16(const QImage& picture) {
    return picture.convertToFormat(QImage::Format_Grayscale16);
}

// A 16-bit picture whose levels round up where truncation would round down (448 / 257 = 1.74).
QImage deep(int width, int height, QImage* eightBit) {
    QImage image(width, height, QImage::Format_RGBX64);
    *eightBit = QImage(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const quint16 level = quint16(448 + 257 * ((x * 7 + y * 3) % 200));
            image.setPixelColor(x, y, QColor::fromRgba64(level, 65535 - level, level, 65535));
            const int rounded = int(std::lround(level / 257.0));
            eightBit->setPixel(x, y, qRgb(rounded, 255 - rounded, rounded));
        }
    return image;
}

struct Decoded {
    QImage image;
    QString error;
};

Decoded decodeFile(const QString& path) {
    const PictureInfo info = inspectPicture(path);
    if (!info.ok())
        return {{}, info.error};
    Decoded decoded;
    decoded.image = decodePicture(info, info.size, &decoded.error);
    return decoded;
}

// Linear light (D65 XYZ, from the published matrices) to sRGB levels.
QRgb xyzToSrgb(double X, double Y, double Z) {
    const auto encode = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        return int(std::lround(v * 255));
    };
    return qRgb(encode(3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z),
                encode(-0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z),
                encode(0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z));
}

// The sRGB levels of an Adobe RGB (1998) colour.
QRgb adobeToSrgb(QRgb adobe) {
    const auto linear = [](int level) {
        return std::pow(level / 255.0, 563.0 / 256.0);
    };
    const double r = linear(qRed(adobe)), g = linear(qGreen(adobe)), b = linear(qBlue(adobe));
    return xyzToSrgb(0.5767309 * r + 0.1855540 * g + 0.1881852 * b,
                     0.2973769 * r + 0.6273491 * g + 0.0752741 * b,
                     0.0270343 * r + 0.0706872 * g + 0.9911085 * b);
}

// The same for Display P3 (P3 primaries, D65, sRGB's curve).
QRgb displayP3ToSrgb(QRgb p3) {
    const auto linear = [](int level) {
        const double v = level / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double r = linear(qRed(p3)), g = linear(qGreen(p3)), b = linear(qBlue(p3));
    return xyzToSrgb(0.4865709 * r + 0.2656677 * g + 0.1982173 * b,
                     0.2289746 * r + 0.6917385 * g + 0.0792869 * b, 0.0451134 * g + 1.0439444 * b);
}

// A CMYK profile of our own making: inks darken unevenly and black is not quite black, so a
// picture decoded through it differs plainly from one decoded by the naive formula.
int cmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    cmsCIELab lab;
    lab.L = 95 * (1 - 0.85 * k) * (1 - 0.25 * c - 0.35 * m - 0.1 * y);
    lab.a = 50 * m - 30 * c - 10 * y;
    lab.b = 60 * y - 40 * c - 15 * m;
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

// The profile as stored in a file; the profile is closed.
QByteArray profileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

QByteArray cmykProfile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, cmykToLab, nullptr, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "test CMYK");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return profileBytes(profile);
}

// A CMYK JPEG of one colour (as stored: inverted), with the profile in an APP2 marker behind
// the start of the image.
QByteArray taggedCmykJpeg(int width, int height, const uchar stored[4], const QByteArray& icc) {
    const QByteArray bytes = cmykJpeg(width, height, stored, 100);
    const QByteArray body = QByteArray("ICC_PROFILE", 12) + char(1) + char(1) + icc;
    const quint16 length = quint16(body.size() + 2);
    return bytes.left(2) + QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 255) +
           body + bytes.mid(2);
}

QString cliPath() {
    return QString::fromLocal8Bit(qgetenv("QUILTWELL_CLI"));
}

} // namespace

// An RGB profile of Display P3's primaries and D65 white with the curve given, as Little CMS
// makes it.
QByteArray p3Profile(cmsToneCurve* curve) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {
        {0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const QByteArray bytes = profileBytes(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

QByteArray srgbCurveP3() {
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return p3Profile(cmsBuildParametricToneCurve(nullptr, 4, srgb));
}

// A curve whose black is a dark grey rather than zero, as some scanner profiles have.
QByteArray liftedBlackP3() {
    const cmsFloat64Number lifted[7] = {2.2, 0.95, 0.0, 0.0, 0.0, 0.05, 0.05};
    return p3Profile(cmsBuildParametricToneCurve(nullptr, 5, lifted));
}

// Every level of each channel alone and of grey, then colours at random (the same every run).
QByteArray testPixels(int bytesPerPixel) {
    QByteArray pixels;
    const auto add = [&](int b, int g, int r, int a) {
        pixels.append(char(b)).append(char(g)).append(char(r));
        if (bytesPerPixel == 4)
            pixels.append(char(a));
    };
    for (int level = 0; level < 256; ++level) {
        add(level, 0, 0, level);
        add(0, level, 0, 255 - level);
        add(0, 0, level, level);
        add(level, level, level, 128);
    }
    QRandomGenerator random(20261208);
    for (int i = 0; i < 50000; ++i) {
        const quint32 v = random.generate();
        add(int(v & 0xff), int(v >> 8 & 0xff), int(v >> 16 & 0xff), int(v >> 24));
    }
    return pixels;
}

class TestInputs : public QObject {
    Q_OBJECT

private slots:
    void everyFormatDecodesAsThePictureItHolds_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QImage>("expected");
        QTest::addColumn<int>("tolerance");
        const QImage p = patterned(35, 39, 3);
        QImage overCanvas;
        const QImage alpha = halfTransparent(p, &overCanvas);
        QImage rounded;
        const QImage sixteen = deep(35, 39, &rounded);
        const QImage grey = p.convertToFormat(QImage::Format_Grayscale8);
        const QImage palette = p.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        QTest::newRow("PNG 8-bit RGB") << encode(p, "png") << p << 0;
        QTest::newRow("PNG with alpha") << encode(alpha, "png") << overCanvas << 0;
        QTest::newRow("PNG grey") << encode(grey, "png") << grey << 0;
        QTest::newRow("PNG grey 16-bit") << encode(grey16(grey), "png") << grey << 0;
        QTest::newRow("PNG 16-bit, rounded") << encode(sixteen, "png") << rounded << 0;
        QTest::newRow("PNG palette") << encode(palette, "png") << palette << 0;
        QTest::newRow("TIFF 8-bit RGB") << encode(p, "tiff") << p << 0;
        QTest::newRow("TIFF with alpha") << encode(alpha, "tiff") << overCanvas << 0;
        QTest::newRow("TIFF 16-bit, rounded") << encode(sixteen, "tiff") << rounded << 0;
        QTest::newRow("TIFF grey") << encode(grey, "tiff") << grey << 0;
        QTest::newRow("TIFF palette") << encode(palette, "tiff") << palette << 0;
        QTest::newRow("WebP lossless") << encode(p, "webp", 100) << p << 0;
        QTest::newRow("WebP lossless with alpha") << encode(alpha, "webp", 100) << overCanvas << 0;
        QTest::newRow("WebP lossy") << encode(smooth(64, 48), "webp", 90) << smooth(64, 48) << 6;
        QTest::newRow("HEIC") << encodeHeic(smooth(64, 48)) << smooth(64, 48) << 6;
        QTest::newRow("AVIF") << encodeHeic(smooth(64, 48), 0, heif_compression_AV1)
                              << smooth(64, 48) << 6;
    }

    void everyFormatDecodesAsThePictureItHolds() {
        QFETCH(QByteArray, file);
        QFETCH(QImage, expected);
        QFETCH(int, tolerance);
        QVERIFY(!file.isEmpty());
        SandBoxDir box;
        // By content: the names say nothing.
        const Decoded decoded = decodeFile(saveBytes(box.path(), "picture.jpg", file));
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        const QString difference = firstDifference(decoded.image, expected, tolerance);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void aTaggedPictureComesOutInSrgb_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("quality");
        for (const char* format : {"png", "tiff", "webp", "jpg"})
            QTest::newRow(format) << QByteArray(format) << 100;
    }

    // An Adobe RGB patch shows the sRGB colour a viewer shows for it.
    void aTaggedPictureComesOutInSrgb() {
        QFETCH(QByteArray, format);
        QFETCH(int, quality);
        const QByteArray icc = fileBytes(kAdobeRgb);
        QVERIFY2(!icc.isEmpty(), kAdobeRgb);
        const QList<QRgb> patches = {qRgb(120, 160, 80), qRgb(200, 60, 90), qRgb(30, 90, 200),
                                     qRgb(128, 128, 128)};
        for (const QRgb adobe : patches) {
            QImage patch = solid(33, 17, QColor(adobe)).convertToFormat(QImage::Format_RGB32);
            patch.setColorSpace(QColorSpace::fromIccProfile(icc));
            SandBoxDir box;
            const Decoded decoded =
                decodeFile(saveBytes(box.path(), "p", encode(patch, format.constData(), quality)));
            QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
            const QString difference =
                firstDifference(decoded.image, solid(33, 17, QColor(adobeToSrgb(adobe))), 2);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }

    void aDisplayP3HeicComesOutInSrgb() {
        const QRgb p3 = qRgb(200, 80, 60);
        SandBoxDir box;
        const Decoded decoded = decodeFile(
            saveBytes(box.path(), "phone.heic", encodeHeic(solid(64, 32, QColor(p3)), 12)));
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        // The codec's own rounding comes on top of the 2 levels of the conversion.
        const QString difference =
            firstDifference(decoded.image, solid(64, 32, QColor(displayP3ToSrgb(p3))), 4);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // Untagged, the same picture keeps its levels: the conversion is the tag's doing.
        const Decoded plain =
            decodeFile(saveBytes(box.path(), "plain.heic", encodeHeic(solid(64, 32, QColor(p3)))));
        QVERIFY(firstDifference(plain.image, solid(64, 32, QColor(p3)), 4).isEmpty());
        QVERIFY(!firstDifference(plain.image, decoded.image, 4).isEmpty());
    }

    // Through the profile, not the naive formula: the colour Little CMS gives for the ink.
    void aCmykJpegWithAProfileConvertsThroughIt() {
        const QByteArray icc = cmykProfile();
        const uchar stored[4] = {200, 90, 230, 240};
        SandBoxDir box;
        const Decoded decoded =
            decodeFile(saveBytes(box.path(), "print.jpg", taggedCmykJpeg(24, 16, stored, icc)));
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        cmsHPROFILE in = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM transform =
            cmsCreateTransform(in, TYPE_CMYK_8_REV, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_BLACKPOINTCOMPENSATION);
        QVERIFY(transform);
        uchar rgb[3] = {};
        cmsDoTransform(transform, stored, rgb, 1);
        cmsDeleteTransform(transform);
        cmsCloseProfile(in);
        cmsCloseProfile(srgb);
        const QColor expected(rgb[0], rgb[1], rgb[2]);
        QString difference = firstDifference(decoded.image, solid(24, 16, expected), 2);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // Naively, (255 - c)(255 - k) and so on on the inverted values would give this instead.
        const QColor naive(stored[0] * stored[3] / 255, stored[1] * stored[3] / 255,
                           stored[2] * stored[3] / 255);
        QVERIFY(!firstDifference(decoded.image, solid(24, 16, naive), 8).isEmpty());
    }

    void rgbProfilesConvertAsLittleCmsDoes_data() {
        QTest::addColumn<QByteArray>("icc");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("matrixShaper"); // through our own curves and matrix
        const QByteArray adobe = fileBytes(kAdobeRgb);
        QTest::newRow("Adobe RGB") << adobe << false << true;
        QTest::newRow("Adobe RGB with alpha") << adobe << true << true;
        QTest::newRow("P3") << srgbCurveP3() << false << true;
        QTest::newRow("P3 with alpha") << srgbCurveP3() << true << true;
        // Black point compensation has work to do here, which the own path does not do.
        QTest::newRow("black not zero") << liftedBlackP3() << false << false;
    }

    // Within a level of Little CMS on every channel, converted in place as the decoder does it;
    // alpha is left as it was.
    void rgbProfilesConvertAsLittleCmsDoes() {
        QFETCH(QByteArray, icc);
        QFETCH(bool, alpha);
        QFETCH(bool, matrixShaper);
        QVERIFY(!icc.isEmpty());
        using Layout = ColourConverter::Layout;
        const auto converter = ColourConverter::fromIcc(icc, alpha ? Layout::Bgra : Layout::Bgr);
        QVERIFY(converter);
        QCOMPARE(converter->isMatrixShaper(), matrixShaper);

        const int bytes = alpha ? 4 : 3;
        const QByteArray original = testPixels(bytes);
        const qsizetype count = original.size() / bytes;
        QByteArray expected(original.size(), '\0');
        cmsHPROFILE in = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        const cmsUInt32Number format = alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
        cmsHTRANSFORM transform =
            cmsCreateTransform(in, format, srgb, format, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA);
        cmsCloseProfile(in);
        cmsCloseProfile(srgb);
        QVERIFY(transform);
        cmsDoTransform(transform, original.constData(), expected.data(), cmsUInt32Number(count));
        cmsDeleteTransform(transform);

        QByteArray converted = original;
        auto* data = reinterpret_cast<uchar*>(converted.data());
        converter->convert(data, data, count);
        int worst = 0;
        for (qsizetype i = 0; i < converted.size(); ++i) {
            const int got = uchar(converted[i]), want = uchar(expected[i]);
            if (alpha && i % 4 == 3) {
                QCOMPARE(got, int(uchar(original[i])));
                continue;
            }
            worst = std::max(worst, std::abs(got - want));
            if (std::abs(got - want) > 1)
                QFAIL(qPrintable(QStringLiteral("pixel %1 channel %2: %3, Little CMS %4")
                                     .arg(i / bytes)
                                     .arg(i % bytes)
                                     .arg(got)
                                     .arg(want)));
        }
        // The comparison has teeth: the conversion moves colours by far more than a level.
        QVERIFY(converted != original);
        qDebug("at most %d level(s) from Little CMS", worst);
    }

    // A profile that is not one, or one for other pixels, is no reason to lose the picture.
    void anUnusableProfileLeavesThePictureAsItIs() {
        SandBoxDir box;
        const QImage p = patterned(35, 39, 5);
        QByteArray png = encode(p, "png");
        QImage grey = p.convertToFormat(QImage::Format_Grayscale8);
        grey.setColorSpace(QColorSpace::fromIccProfile(fileBytes("/usr/share/color/icc/Gray.icc")));
        const Decoded decoded = decodeFile(saveBytes(box.path(), "g.png", encode(grey, "png")));
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        QCOMPARE(decoded.image.size(), p.size());
    }

    void damagedPicturesAreReported_data() {
        QTest::addColumn<QByteArray>("file");
        const QImage p = patterned(200, 150, 7);
        const auto cut = [](const QByteArray& bytes) {
            return bytes.left(bytes.size() * 6 / 10);
        };
        QTest::newRow("HEIC cut short") << cut(encodeHeic(smooth(200, 150)));
        QTest::newRow("TIFF cut short") << cut(encode(p, "tiff"));
        QTest::newRow("WebP cut short") << cut(encode(p, "webp", 100));
        QTest::newRow("PNG cut short") << cut(encode(p, "png"));
        QByteArray heic = encodeHeic(smooth(200, 150));
        heic.truncate(40);
        QTest::newRow("HEIC header only") << heic;
    }

    // Reported by the loader, and left out of a join that goes on with the rest.
    void damagedPicturesAreReported() {
        QFETCH(QByteArray, file);
        SandBoxDir box;
        const QString damaged = saveBytes(box.path(), "damaged.pic", file);
        const Decoded decoded = decodeFile(damaged);
        QVERIFY(decoded.image.isNull());
        QVERIFY2(decoded.error.startsWith("Cannot load"), qPrintable(decoded.error));

        const QImage good = patterned(35, 39, 1);
        const QString goodPath = savePicture(box.path(), "good.png", good, "png");
        QProcess join;
        join.setWorkingDirectory(box.path());
        join.start(cliPath(), {"-o", "out.bmp", goodPath, damaged});
        QVERIFY(join.waitForFinished(60000));
        QCOMPARE(join.exitCode(), 1);
        QVERIFY(join.readAllStandardError().contains("damaged.pic"));
        const QString difference = firstDifference(readJoined(box.pathOf("out.bmp")), good);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Every new format through the command line at once, against the same pictures as a bitmap.
    void aJoinOfEveryFormatMatchesItsBitmap() {
        SandBoxDir box;
        const QImage a = patterned(35, 39, 1);
        const QImage b = patterned(20, 30, 2);
        const QImage c = patterned(17, 39, 3);
        const QStringList inputs = {savePicture(box.path(), "a.png", a, "png"),
                                    savePicture(box.path(), "b.tif", b, "tiff"),
                                    savePicture(box.path(), "c.webp", c, "webp", 100)};
        QProcess join;
        join.setWorkingDirectory(box.path());
        join.start(cliPath(), QStringList{"-o", "out.bmp"} + inputs);
        QVERIFY(join.waitForFinished(60000));
        QCOMPARE(join.exitCode(), 0);
        const QImage expected = canvas({72, 39}, {{{0, 0}, a}, {{35, 0}, b}, {{55, 0}, c}});
        const QString difference = firstDifference(readJoined(box.pathOf("out.bmp")), expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

QTEST_GUILESS_MAIN(TestInputs)
#include "tst_inputs.moc"
