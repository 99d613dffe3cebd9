#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

namespace qw::test {

// A picture whose every pixel tells where it is, so a misplaced, flipped or repeated row or
// column shows in an exact comparison. `seed` tells pictures apart.
QImage patterned(int width, int height, int seed);
QImage solid(int width, int height, QColor colour);

// Writes the picture in the given format ("bmp", "jpg", ...) under the name; answers the path.
QString savePicture(const QString& folder, const QString& name, const QImage& image,
                    const char* format, int quality = -1);
QString saveBytes(const QString& folder, const QString& name, const QByteArray& bytes);
QByteArray encode(const QImage& image, const char* format, int quality = -1);

// The JPEG with an EXIF block saying how to turn it upright (1 to 8).
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

// What a joined file holds, read by content, as RGB32.
QImage readJoined(const QString& path);

// Empty when the two match within the tolerance per channel; else the first differing pixel.
QString firstDifference(const QImage& actual, const QImage& expected, int tolerance = 0);

// Every name in the folder, hidden ones included.
QStringList allNames(const QString& folder);

} // namespace qw::test
