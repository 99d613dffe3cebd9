#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <optional>

namespace qw {

// One picture of a Windows cursor file (.CUR) and the point of it that does the pointing.
struct CursorPicture {
    QImage image; // ARGB32
    QPoint hotSpot;
};

// Reads the largest picture of a .CUR file: uncompressed 1, 4, 8, 24 or 32 bits per pixel with
// the AND mask, or a PNG entry. Qt's icon reader can decode such files but drops the hot spot,
// which is the whole point of a cursor. Nothing for a file that is missing, truncated or not a
// cursor.
std::optional<CursorPicture> readCursorFile(const QString& path);
std::optional<CursorPicture> readCursorData(const QByteArray& data);

} // namespace qw
