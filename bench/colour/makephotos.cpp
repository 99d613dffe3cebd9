// Writes the same photo-like picture twice as a JPEG: untagged, and tagged with the profile
// given. Usage: makephotos WIDTH HEIGHT PROFILE.icc UNTAGGED.jpg TAGGED.jpg
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: makephotos WIDTH HEIGHT PROFILE UNTAGGED TAGGED\n");
        return 2;
    }
    const int width = QByteArray(argv[1]).toInt();
    const int height = QByteArray(argv[2]).toInt();
    QFile profile(QString::fromLocal8Bit(argv[3]));
    if (!profile.open(QIODevice::ReadOnly))
        return 1;
    // Smooth gradients with grain, so the encoder works as hard as on a photo.
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = int(noise.bounded(24));
            row[x] = qRgb((x * 255 / width + grain) & 255, (y * 255 / height + grain) & 255,
                          ((x + y) * 127 / (width + height) + 64 + grain) & 255);
        }
    }
    if (!image.save(QString::fromLocal8Bit(argv[4]), "jpg", 90))
        return 1;
    image.setColorSpace(QColorSpace::fromIccProfile(profile.readAll()));
    return image.save(QString::fromLocal8Bit(argv[5]), "jpg", 90) ? 0 : 1;
}
