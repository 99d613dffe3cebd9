#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace qw {

struct Platform;

// Shows the splash picture for a few seconds at start-up, unless the user asked not to. Returns
// once the splash is hidden again, or at once when there is nothing to show.
void splashShow(Platform& platform);

// The picture the splash would show: the first file of the program's "Splash" folder by name,
// ignoring case (hidden files and folders do not count), or "" when there is none.
QString splashPicturePath(const QString& programFolder);

// The picture at path for a screen scaling by `scale`: above 1, its "name@2x.ext" beside it,
// drawn at twice the size, when there is one (marked as such, so it shows at the plain one's
// size, one picture pixel to a screen pixel); else the picture itself.
QImage splashPicture(const QString& path, qreal scale);

// Where everything sits on the splash window for a picture of the given pixel size: the picture
// at its natural size with 300 twips (20 px) of white below it for the check box.
struct SplashGeometry {
    QSize window;
    QRect image;
    QRect checkBox;
    int rightLineX = 0;
    int bottomLineY = 0;
};
SplashGeometry splashGeometry(QSize picture);

} // namespace qw
