#pragma once

#include <QByteArray>
#include <QString>

namespace qw {

// What a written picture tells about itself beyond its pixels, so that colour-managed viewers
// and photo libraries need not guess. Nothing else of the sources is carried over: no GPS, no
// maker notes, no thumbnails and no orientation (the joined pixels are upright).
struct OutputMetadata {
    bool srgb = false;          // the pixels are sRGB (every picture is converted to it)
    QString dateTimeOriginal;   // EXIF's "YYYY:MM:DD HH:MM:SS"; empty when no picture has one
    QString offsetTimeOriginal; // "+HH:MM" beside it, when the camera wrote one
    double dotsPerInchX = 0;    // 0 when the pictures state none or differ
    double dotsPerInchY = 0;
    bool hasResolution() const { return dotsPerInchX > 0 && dotsPerInchY > 0; }
};

// An EXIF block as a JPEG's APP1 and a PNG's eXIf chunk hold it (a little-endian TIFF structure,
// without JPEG's "Exif\0\0"): the resolution and the capture time. Empty when there is neither.
QByteArray exifBlock(const OutputMetadata& metadata);
// An XMP packet with the capture time, as TIFF carries it; empty without one.
QByteArray xmpPacket(const OutputMetadata& metadata);
// Little CMS's sRGB profile, as JPEG and TIFF embed it.
QByteArray srgbProfile();

} // namespace qw
