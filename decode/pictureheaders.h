#pragma once

#include <QByteArrayView>
#include <QSize>
#include <QString>

namespace qw {

// Walks a whole GIF file up to the end of its first frame, counting the pixels its LZW data
// yields. Sets *screen to the size Qt decodes (the logical screen). Empty answer: fine.
QString checkGif(QByteArrayView file, QSize* screen);

} // namespace qw
