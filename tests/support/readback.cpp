/*
 * Reads written TIFF files back through libtiff and scores how close two pictures are, for checks
 * where lossy output cannot be compared exactly.
 */
#include "support/readback.h"

#include <QFile>
#include <cmath>
#include <tiffio.h>

namespace qw::test {

// libtiff, not Qt (which has no TIFF reader here), reads the file back.
QImage readTiff(const QString& path, uint16_t* compression) {
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return {};
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (compression)
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, compression);
    QImage image;
    // Tags that are absent leave their zeroes, so anything but 8-bit three-sample data falls
    // through to a null image.
    if (bits == 8 && samples == 3) {
        image = QImage(int(width), int(height), QImage::Format_RGB888);
        for (uint32_t y = 0; y < height; ++y)
            if (TIFFReadScanline(tiff, image.scanLine(int(y)), y) < 0)
                image = QImage();
    }
    TIFFClose(tiff);
    return image;
}

// Peak signal to noise over the three channels, in dB; infinite for equal pictures.
double psnr(const QImage& actual, const QImage& expected) {
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    double squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = e.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += d * d;
        }
    // The mean runs over every channel of every pixel, and expected must be at least as large as
    // actual. A mean squared error of 1 gives 10 × log10(65025), about 48.1 dB.
    const double mse = squares / (3.0 * a.width() * a.height());
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace qw::test
