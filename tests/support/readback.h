#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

namespace qw::test {

// libtiff, not Qt (which has no TIFF reader here), reads the file back; 8-bit RGB only, else null.
QImage readTiff(const QString& path, uint16_t* compression = nullptr);
// Peak signal to noise over the three channels, in dB; infinite for equal pictures.
double psnr(const QImage& actual, const QImage& expected);

} // namespace qw::test
