#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

namespace qw::test {

// The canvas colour the user sees, written out here rather than taken from the engine.
inline constexpr QRgb kCanvasGrey = 0xFFF0F0F0;

// A picture whose every pixel tells where it is, so a misplaced, flipped or repeated row or
// column shows in an exact comparison. `seed` tells pictures apart.
QImage patterned(int width, int height, int seed);
QImage solid(int width, int height, QColor colour);
// What a join must produce: the canvas colour, the pictures at the given corners.
QImage canvas(QSize size, const QList<std::pair<QPoint, QImage>>& pictures);

QByteArray encode(const QImage& image, const char* format, int quality = -1,
                  bool progressive = false);
// A CMYK JPEG of one colour, 4:4:4, through TurboJPEG (Qt cannot write CMYK); TurboJPEG stores
// the levels as given, which readers take as Adobe's inverted CMYK.
QByteArray cmykJpeg(int width, int height, const uchar cmyk[4], int quality);
// Write the picture in the format under the name; answer the path.
QString savePicture(const QString& folder, const QString& name, const QImage& image,
                    const char* format, int quality = -1);
// The JPEG with an EXIF block saying how to turn it upright (1 to 8).
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);
// The JPEG with an EXIF block whose DateTimeOriginal reads taken ("2019:05:01 10:00:00"), in
// either byte order, behind an orientation entry.
QByteArray withExifDateTaken(const QByteArray& jpeg, const QByteArray& taken, bool littleEndian);

// The JPEG with its frame header claiming another size; its data is left as it was.
QByteArray withClaimedSize(const QByteArray& jpeg, QSize size);

// What a joined file holds, read by content, as RGB32.
QImage readJoined(const QString& path);
// Empty when the two match within the tolerance per channel; else the first difference.
QString firstDifference(const QImage& actual, const QImage& expected, int tolerance = 0);
// Every name in the folder, hidden ones included.
QStringList allNames(const QString& folder);

} // namespace qw::test
