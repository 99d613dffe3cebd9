#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>
#include <QString>

namespace qw {

// Walks a whole GIF file up to the end of its first frame, counting the pixels its LZW data
// yields. Sets *screen to the size Qt decodes (the logical screen). Empty answer: fine.
QString checkGif(QByteArrayView file, QSize* screen);

// What a PNG's or WebP's own chunks say about showing it, beyond what Qt's readers take: the
// EXIF orientation (a PNG's eXIf chunk, a WebP's EXIF chunk) and the raw colour profile (iCCP
// inflated, ICCP as it is), which goes through Little CMS like every other container's.
struct EmbeddedMetadata {
    int orientation = 1;
    QByteArray icc;
};
EmbeddedMetadata readPngMetadata(QByteArrayView file);
EmbeddedMetadata readWebpMetadata(QByteArrayView file);

} // namespace qw
