#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace qw {

// libheif reads every item of a file, in time that grows with the square of their count; a
// photo has a few dozen (tiles, thumbnails, metadata).
inline constexpr int kMaxHeifItems = 1000;

// True when the bytes begin like a HEIF file (HEIC, AVIF and the like), by content.
bool looksLikeHeif(const QByteArray& bytes);

// The size of the primary image as it is shown: libheif turns it upright by its irot and imir
// properties while decoding. Refused before decoding: more than kMaxHeifItems items, and a grid
// whose own box makes more pixels than the header claims. *bits the bits of its luma samples and
// *alpha whether it has an alpha channel, for what its decode costs. Empty answer: fine; else what
// is wrong, ending in a point.
QString readHeifSize(const QByteArray& bytes, QSize* size, int* bits = nullptr,
                     bool* alpha = nullptr);

// Decodes the primary image upright, its colours converted to sRGB through its ICC or nclx
// profile, as ARGB32 when it has an alpha channel and BGR888 when not. A null image with
// *problem set when the data is damaged.
QImage decodeHeif(const QByteArray& bytes, QString* problem);

} // namespace qw
