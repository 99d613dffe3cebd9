/*
 * Decodes TIFF files held whole in memory through libtiff, using client I/O over a Memory record
 * that also keeps the handle's last error message. readTiffHeader checks the size, sample format
 * and piece locations, and checks that the coded bytes could hold the samples claimed. It then
 * decides whether pixels are read as stored (decodeRaw: 12-bit samples, CIELab, and 8- or 16-bit
 * CMYK with a profile) or through libtiff's RGBA conversion, and sets a band height and a memory
 * estimate. decodeTiff opens the same bytes again and follows that choice, composing each band
 * over a background as BGR888 and handing bands to the sink in order. It checks for cancelling
 * before each band.
 */
#include "decode/tiff.h"

#include "decode/colour.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <tiffio.h>
#include <vector>

namespace qw {

namespace {

// Below this a band is made of whole strips or rows of tiles anyway.
constexpr int kMinBandRows = 64;
// How far past its coded size a picture's samples may reach: LZW and Deflate give at most about
// a thousand to one, so four thousand is only ever claimed by a header that lies.
constexpr qint64 kMostExpansion = 4096;

// The file's bytes as libtiff reads them, and libtiff's last complaint about them: every
// message of one handle comes here, none reaches standard error.
struct Memory {
    const QByteArray* bytes = nullptr;
    // The read position; seeks may move it past the end.
    toff_t at = 0;
    // Overwritten by each error onMessage receives, so it holds the latest one.
    QString error;
};

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size) {
    auto* m = static_cast<Memory*>(handle);
    const qint64 left = std::max<qint64>(0, m->bytes->size() - qint64(m->at));
    // For example, with 100 bytes, at 90 and 20 asked for, 10 are copied; at or past the end
    // nothing is.
    const qint64 n = std::clamp<qint64>(size, 0, left);
    std::memcpy(buffer, m->bytes->constData() + m->at, size_t(n));
    m->at += toff_t(n);
    return tmsize_t(n);
}

// The handle is opened for reading, so no write ever succeeds.
tmsize_t writeMemory(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(handle);
    // Positions are not bounded here; readMemory gives no bytes for one past the end.
    if (whence == SEEK_SET)
        m->at = offset;
    else if (whence == SEEK_CUR)
        m->at += offset;
    else
        m->at = toff_t(m->bytes->size()) + offset;
    return m->at;
}

// The bytes belong to the caller, so closing frees nothing.
int closeMemory(thandle_t) {
    return 0;
}

toff_t sizeOfMemory(thandle_t handle) {
    return toff_t(static_cast<Memory*>(handle)->bytes->size());
}

// The bytes are in memory already: libtiff reads them in place.
int mapMemory(thandle_t handle, void** base, toff_t* size) {
    const QByteArray* bytes = static_cast<Memory*>(handle)->bytes;
    *base = const_cast<char*>(bytes->constData());
    *size = toff_t(bytes->size());
    return 1;
}

// The mapping is the caller's own array, so there is nothing to release.
void unmapMemory(thandle_t, void*, toff_t) {
}

int onMessage(TIFF*, void* user, const char* module, const char* format, va_list args) {
    char text[512];
    // Messages longer than 511 characters are cut short.
    std::vsnprintf(text, sizeof text, format, args);
    auto* m = static_cast<Memory*>(user);
    m->error = module && *module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module),
                                                                QString::fromLocal8Bit(text))
                                 : QString::fromLocal8Bit(text);
    // The module, when libtiff names one, prefixes the text.
    return 1; // handled: nothing for the process-wide handler
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1; // a warning changes nothing we show
}

// Closes the handle on every return path of the functions that open one.
struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, Closer>;

// The handlers are set per handle, with &memory as their user data, so one file's messages never
// reach another's Memory. The options are freed once the open call is done with them. A null
// result means the open failed; memory.error then holds libtiff's reason, if it gave one.
Tiff openTiff(Memory& memory) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onMessage, &memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &memory);
    Tiff tiff(TIFFClientOpenExt("picture", "r", &memory, readMemory, writeMemory, seekMemory,
                                closeMemory, sizeOfMemory, mapMemory, unmapMemory, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

QString damagedTiff(const QString& what) {
    return QStringLiteral("the TIFF data is damaged (%1).").arg(what);
}

QString notSupported(const QString& what) {
    return QStringLiteral("it is a TIFF of %1, which is not supported.").arg(what);
}

// One stored sample, widened to 16 bits by repeating its bits (12-bit 0xABC is 0xABCA), as
// the full range of one depth becomes the full range of the other.
quint32 sampleAt(const uchar* row, qint64 index, int bits) {
    // For example, 8-bit 0x80 becomes 0x8080 (times 257), so 0xFF maps to 0xFFFF.
    switch (bits) {
    case 8:
        return quint32(row[index]) * 257;
    case 16: { // libtiff has put them in our byte order
        uint16_t v = 0;
        std::memcpy(&v, row + index * 2, 2);
        return v;
    }
    // For example, sample 1 starts at bit 12, in the low nibble of byte 1, so it takes that nibble
    // and the whole of byte 2; sample 0 takes byte 0 and the high nibble of byte 1.
    default: { // 12: two samples in three bytes, the first one's high bits first
        const qint64 bit = index * 12;
        const uchar* at = row + bit / 8;
        const quint32 v =
            bit % 8 == 0 ? quint32(at[0]) << 4 | at[1] >> 4 : quint32(at[0] & 15) << 8 | at[1];
        return v << 4 | v >> 8;
    }
    }
}

// Rounds to nearest: 0x8080 gives (32896 * 255 + 32767) / 65535 = 128, and 65535 gives 255.
uchar to8(quint32 v16) {
    return uchar((v16 * 255 + 32767) / 65535);
}

// CIELab relative to the file's white (D65 unless it says otherwise) to 8-bit sRGB: to XYZ,
// adapted to sRGB's D65 white by the Bradford transform where the file's white is another,
// then sRGB's matrix and curve.
class LabToSrgb {
public:
    explicit LabToSrgb(TIFF* t) {
        float* xy = nullptr;
        // D65 chromaticity, used unless the file's white point is positive in both coordinates and
        // sums below 1.
        double x = 0.3127, y = 0.3290;
        if (TIFFGetField(t, TIFFTAG_WHITEPOINT, &xy) && xy && xy[0] > 0 && xy[1] > 0 &&
            xy[0] + xy[1] < 1) {
            x = xy[0];
            y = xy[1];
        }
        // The white's XYZ with Y = 1; D65 gives about 0.9505, 1 and 1.089.
        m_white[0] = x / y;
        m_white[1] = 1;
        m_white[2] = (1 - x - y) / y;
        // The Bradford matrix from XYZ to cone responses; inverse is its inverse.
        static constexpr double bradford[3][3] = {
            {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
        static constexpr double inverse[3][3] = {{0.9869929, -0.1470543, 0.1599627},
                                                 {0.4323053, 0.5183603, 0.0492912},
                                                 {-0.0085287, 0.0400428, 0.9684867}};
        const double d65[3] = {0.3127 / 0.3290, 1, (1 - 0.3127 - 0.3290) / 0.3290};
        double from[3], to[3];
        // from and to are the cone responses of the file's white and of D65.
        for (int r = 0; r < 3; ++r) {
            from[r] = to[r] = 0;
            for (int c = 0; c < 3; ++c) {
                from[r] += bradford[r][c] * m_white[c];
                to[r] += bradford[r][c] * d65[c];
            }
        }
        static constexpr double toSrgb[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                                {-0.9692660, 1.8760108, 0.0415560},
                                                {0.0556434, -0.2040259, 1.0572252}};
        // sRGB's matrix after the adaptation: toSrgb * inverse * diag(to / from) * bradford.
        double scaled[3][3];
        // Each row r of bradford is scaled by to[r] / from[r]. For a D65 file every factor is 1,
        // so adapt comes out as nearly the identity.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                scaled[r][c] = bradford[r][c] * to[r] / from[r];
        double adapt[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                adapt[r][c] = 0;
                for (int k = 0; k < 3; ++k)
                    adapt[r][c] += inverse[r][k] * scaled[k][c];
            }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                m_matrix[r][c] = 0;
                for (int k = 0; k < 3; ++k)
                    m_matrix[r][c] += toSrgb[r][k] * adapt[k][c];
            }
    }

    // L, a, b to blue, green, red.
    void convert(const double* lab, uchar* bgr) const {
        // The inverse of CIELAB's f: a cube above 6/29 and a straight line below it.
        const auto inverseF = [](double t) {
            constexpr double delta = 6.0 / 29.0;
            return t > delta ? t * t * t : 3 * delta * delta * (t - 4.0 / 29.0);
        };
        const double fy = (lab[0] + 16) / 116;
        // XYZ relative to the file's white. For example, L = 100 with a = b = 0 gives the white
        // itself, which for D65 comes out as about 255 in all three channels.
        const double xyz[3] = {m_white[0] * inverseF(fy + lab[1] / 500), m_white[1] * inverseF(fy),
                               m_white[2] * inverseF(fy - lab[2] / 200)};
        for (int r = 0; r < 3; ++r) {
            double v = m_matrix[r][0] * xyz[0] + m_matrix[r][1] * xyz[1] + m_matrix[r][2] * xyz[2];
            // Colours outside sRGB are clamped before the curve is applied.
            v = std::clamp(v, 0.0, 1.0);
            v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            // Row 0 of the matrix is red, which goes last in blue, green, red order.
            bgr[2 - r] = uchar(std::lround(v * 255));
        }
    }

private:
    double m_white[3];
    // XYZ to linear sRGB, with the adaptation from the file's white already folded in.
    double m_matrix[3][3];
};

// Samples as they are stored, a band of whole strips or rows of tiles at a time: 12-bit ones,
// and CMYK inks that go through their profile.
QString decodeRaw(TIFF* t, Memory& memory, const TiffHeader& header, QRgb background,
                  const TiffBandSink& sink, const std::atomic<bool>* cancelled, bool* stopped) {
    uint16_t bits = 8, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
    uint16_t extras = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extras, &extraTypes);
    // header.alpha is only true when extraTypes is non-null with at least one entry, so
    // extraTypes[0] is only read then.
    const bool premultiplied = header.alpha && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    const int width = header.stored.width();
    const int height = header.stored.height();
    // With separate planes each sample has strips or tiles of its own, one sample per pixel in
    // each.
    const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    const int planes = separate ? samples : 1;
    const int perPlane = separate ? 1 : samples;
    // Rounded up to whole bytes. For example, 5 pixels of three 12-bit samples make 180 bits,
    // which is 23 bytes.
    const qint64 rowBytes = (qint64(width) * perPlane * bits + 7) / 8;
    const bool tiled = TIFFIsTiled(t);
    uint32_t tileWidth = 0, unit = 0;
    if (tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &unit);
    } else {
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &unit);
    }
    // Rows per strip may default to far more than the height; clamping keeps the piece loops
    // within the picture.
    unit = std::clamp<uint32_t>(unit, 1, uint32_t(height));
    // Tiles are copied by whole bytes, so a tile row must end on a byte boundary. For example, a
    // 3-pixel tile of one 12-bit sample is 36 bits and is refused.
    if (tiled && (tileWidth < 1 || qint64(tileWidth) * perPlane * bits % 8 != 0))
        return damagedTiff(QStringLiteral("its tiles are %1 pixels wide").arg(tileWidth));
    const qint64 pieceBytes = tiled ? TIFFTileSize64(t) : TIFFStripSize64(t);
    const qint64 tileRowBytes = tiled ? qint64(tileWidth) * perPlane * bits / 8 : rowBytes;
    std::vector<uchar> piece;
    std::vector<std::vector<uchar>> stored(static_cast<size_t>(planes));
    QImage out(width, header.bandRows, QImage::Format_BGR888);
    std::vector<uchar> inks(header.cmyk ? size_t(width) * 4 : 0);
    std::vector<uchar> colour(size_t(width) * 3);
    // resize can throw. Making out null lets one check below report any of these failures.
    try {
        piece.resize(size_t(pieceBytes));
        for (auto& plane : stored)
            plane.resize(size_t(rowBytes * header.bandRows));
    } catch (const std::bad_alloc&) {
        out = QImage();
    }
    // A piece must hold unit rows of tile width, since that many are copied out of it.
    if (out.isNull() || pieceBytes < tileRowBytes * qint64(unit))
        return QStringLiteral("not enough memory for %1 rows of %2 pixels.")
            .arg(header.bandRows)
            .arg(width);
    using Layout = ColourConverter::Layout;
    const auto converter =
        header.icc.isEmpty()
            ? nullptr
            : ColourConverter::fromIcc(header.icc, header.cmyk ? Layout::Cmyk : Layout::Bgr);
    const int back[3] = {qBlue(background), qGreen(background), qRed(background)};
    std::vector<double> labRow(header.lab ? size_t(width) * 3 : 0);
    const LabToSrgb fromLab(t);
    const auto failed = [&] {
        return damagedTiff(memory.error.isEmpty() ? QStringLiteral("its pixels cannot be read")
                                                  : memory.error);
    };
    // header.bandRows is a multiple of unit or the whole height, so each band starts on a strip or
    // tile row.
    for (int first = 0; first < height; first += header.bandRows) {
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            *stopped = true;
            return {};
        }
        const int rows = std::min(header.bandRows, height - first);
        for (int p = 0; p < planes; ++p) {
            uchar* band = stored[size_t(p)].data();
            for (int y = first; y < first + rows; y += int(unit)) {
                // The last strip or row of tiles may be shorter than unit.
                const int pieceRows = std::min(int(unit), height - y);
                if (!tiled) {
                    const uint32_t strip = TIFFComputeStrip(t, uint32_t(y), uint16_t(p));
                    if (TIFFReadEncodedStrip(t, strip, piece.data(), tmsize_t(pieceBytes)) < 0)
                        return failed();
                    std::memcpy(band + qint64(y - first) * rowBytes, piece.data(),
                                size_t(rowBytes * pieceRows));
                    continue;
                }
                // TIFFComputeTile takes the plane as its sample, so each plane's tiles are read
                // separately.
                for (uint32_t x = 0; x < uint32_t(width); x += tileWidth) {
                    const uint32_t tile = TIFFComputeTile(t, x, uint32_t(y), 0, uint16_t(p));
                    if (TIFFReadEncodedTile(t, tile, piece.data(), tmsize_t(pieceBytes)) < 0)
                        return failed();
                    const qint64 from = qint64(x) * perPlane * bits / 8;
                    // The last tile in a row is cropped to the picture. For example, with a width
                    // of 100, 64-pixel tiles and 8-bit grey, the second tile copies 36 bytes from
                    // offset 64.
                    const qint64 bytes = std::min(tileRowBytes, rowBytes - from);
                    for (int r = 0; r < pieceRows; ++r)
                        std::memcpy(band + qint64(y - first + r) * rowBytes + from,
                                    piece.data() + r * tileRowBytes, size_t(bytes));
                }
            }
        }
        for (int y = 0; y < rows; ++y) {
            // The sample s of pixel x, from its plane or its place among the pixel's samples.
            const auto sample = [&](int x, int s) {
                return separate ? sampleAt(stored[size_t(s)].data() + y * rowBytes, x, bits)
                                : sampleAt(stored[0].data() + y * rowBytes, qint64(x) * samples + s,
                                           bits);
            };
            // The alpha sample, when there is one, is the sample right after these, so its index
            // is colours.
            const int colours = header.cmyk ? 4 : samples - (header.alpha ? 1 : 0);
            for (int x = 0; x < width; ++x) {
                uchar* c = colour.data() + x * 3;
                if (header.cmyk) {
                    // CMYK inks are narrowed to 8 bits, either for the profile or for the plain
                    // formula below.
                    for (int s = 0; s < 4; ++s)
                        inks[size_t(x) * 4 + size_t(s)] = to8(sample(x, s));
                } else if (header.lab) {
                    // L from 0 to 100 over the full range; a and b signed, in steps of one (a
                    // 256th at 16 bits).
                    const quint32 l = sample(x, 0), a = sample(x, 1), b = sample(x, 2);
                    double* lab = labRow.data() + size_t(x) * 3;
                    lab[0] = l * 100.0 / 65535.0;
                    // For example, the 8-bit byte 0xF6 becomes 0xF6F6 here; dividing by 257
                    // recovers 0xF6, read as -10.
                    lab[1] = bits == 8 ? double(int8_t(a / 257)) : double(int16_t(a)) / 256.0;
                    lab[2] = bits == 8 ? double(int8_t(b / 257)) : double(int16_t(b)) / 256.0;
                } else if (colours >= 3) {
                    for (int s = 0; s < 3; ++s)
                        c[2 - s] = to8(sample(x, s)); // blue first
                } else {
                    const quint32 grey = sample(x, 0);
                    // MINISWHITE is inverted so that 0 becomes white.
                    c[0] = c[1] = c[2] =
                        to8(photometric == PHOTOMETRIC_MINISWHITE ? 65535 - grey : grey);
                }
            }
            if (header.lab) {
                for (int x = 0; x < width; ++x)
                    fromLab.convert(labRow.data() + x * 3, colour.data() + x * 3);
            } else if (header.cmyk && converter) {
                converter->convert(inks.data(), colour.data(), width);
            } else if (header.cmyk) {
                for (int x = 0; x < width; ++x) {
                    const uchar* i = inks.data() + x * 4;
                    for (int s = 0; s < 3; ++s)
                        colour[size_t(x) * 3 + size_t(2 - s)] =
                            uchar((255 - i[s]) * (255 - i[3]) / 255);
                }
            } else if (converter) {
                converter->convert(colour.data(), colour.data(), width);
            }
            uchar* o = out.scanLine(y);
            for (int x = 0; x < width; ++x, o += 3) {
                const uchar* c = colour.data() + x * 3;
                const quint32 a = header.alpha ? to8(sample(x, colours)) : 255;
                // A premultiplied colour already carries its alpha, so only the background's share
                // is added, capped at 255. Straight colour is blended with the background.
                for (int s = 0; s < 3; ++s)
                    o[s] = a == 255        ? c[s]
                           : premultiplied ? uchar(std::min<quint32>(
                                                 255, c[s] + (back[s] * (255 - a) + 127) / 255))
                                           : uchar((c[s] * a + back[s] * (255 - a) + 127) / 255);
            }
        }
        // The last, shorter band is passed as a copy of its first rows.
        if (!sink(first, rows == out.height() ? out : out.copy(0, 0, width, rows))) {
            *stopped = true;
            return {};
        }
    }
    return {};
}

} // namespace

bool looksLikeTiff(QByteArrayView bytes) {
    // Classic TIFF (42) and BigTIFF (43), in little- and big-endian byte order.
    return bytes.startsWith(QByteArrayView("II*\0", 4)) ||
           bytes.startsWith(QByteArrayView("MM\0*", 4)) ||
           bytes.startsWith(QByteArrayView("II+\0", 4)) ||
           bytes.startsWith(QByteArrayView("MM\0+", 4));
}

QString readTiffHeader(const QByteArray& bytes, TiffHeader* header) {
    Memory memory;
    memory.bytes = &bytes;
    const Tiff tiff = openTiff(memory);
    if (!tiff)
        return damagedTiff(memory.error.isEmpty() ? QStringLiteral("no directory") : memory.error);
    TIFF* t = tiff.get();
    uint32_t width = 0;
    // Defaults for fields a file may leave out; TIFFGetField leaves a value unchanged when its tag
    // is absent.
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t photometric = 0;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    // Zero is refused, and the limit lets the size fit in QSize's int.
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return damagedTiff(QStringLiteral("it claims %1 x %2 pixels").arg(width).arg(height));
    header->stored = QSize(int(width), int(height));
    // Any orientation outside 1 to 8 is treated as upright.
    header->orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    if (format == SAMPLEFORMAT_IEEEFP)
        return notSupported(QStringLiteral("%1-bit floating-point samples").arg(bits));
    if (bits > 16)
        return notSupported(QStringLiteral("%1-bit samples").arg(bits));
    uint32_t iccBytes = 0;
    void* icc = nullptr;
    // Copied because libtiff's profile bytes go away when the handle closes at return.
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc && iccBytes > 0)
        header->icc = QByteArray(static_cast<const char*>(icc), qsizetype(iccBytes));
    header->cmyk = photometric == PHOTOMETRIC_SEPARATED;
    uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inks);
    const bool lab = photometric == PHOTOMETRIC_CIELAB;
    // Any other photometric, such as a palette, leaves colours at 0, so the picture is never read
    // raw.
    int colours = 0;
    if (photometric == PHOTOMETRIC_RGB || lab)
        colours = 3;
    else if (photometric == PHOTOMETRIC_SEPARATED)
        colours = 4;
    else if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        colours = 1;
    // Unsigned samples, either exactly the colours or the colours plus one extra for alpha, a CMYK
    // ink set, and no old-style JPEG.
    const bool rawLayout = colours > 0 && format == SAMPLEFORMAT_UINT && samples >= colours &&
                           samples <= colours + 1 &&
                           (photometric != PHOTOMETRIC_SEPARATED || inks == INKSET_CMYK) &&
                           compression != COMPRESSION_OJPEG;
    // CIELab too: libtiff's own conversion takes a pure power for sRGB's curve, some levels off.
    const bool wide = bits == 8 || bits == 16;
    header->lab = lab;
    // For example, 12-bit RGB is read raw, 16-bit RGB goes through libtiff, and 8-bit CMYK goes
    // raw only when it has a profile.
    header->raw = rawLayout &&
                  (bits == 12 ? !lab : wide && (lab || (header->cmyk && !header->icc.isEmpty())));
    char message[1024] = "";
    // libtiff's message loses its "Sorry, " opening so that it fits notSupported's sentence.
    if (!header->raw && !TIFFRGBAImageOK(t, message))
        return notSupported(QString::fromLocal8Bit(message).remove(QStringLiteral("Sorry, ")));

    // Every strip or tile within the file, and enough of them for the size claimed.
    const bool tiled = TIFFIsTiled(t);
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (!TIFFGetField(t, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        !offsets || !counts)
        return damagedTiff(QStringLiteral("it says nothing of where its pixels are"));
    qint64 coded = 0;
    for (uint32_t i = 0; i < pieces; ++i) {
        // Written as a subtraction so the sum cannot overflow. For example, in a 1000-byte file,
        // offset 900 with count 200 is refused as reaching byte 1100.
        if (offsets[i] > uint64_t(bytes.size()) || counts[i] > uint64_t(bytes.size()) - offsets[i])
            return QStringLiteral("the TIFF file is truncated: its data reaches byte %1 of %2.")
                .arg(offsets[i] + counts[i])
                .arg(bytes.size());
        coded += qint64(counts[i]);
    }
    const int planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const qint64 raw = qint64(TIFFScanlineSize64(t)) * height * planes;
    // Uncompressed data must hold every sample; compressed data may claim at most 4096 times its
    // size.
    if (compression == COMPRESSION_NONE ? coded < raw : coded * kMostExpansion < raw)
        return damagedTiff(QStringLiteral("%1 bytes of data cannot hold %2 x %3 pixels")
                               .arg(coded)
                               .arg(width)
                               .arg(height));

    uint16_t extras = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extras, &extraTypes);
    // Only the first extra sample is taken as alpha, and only when it is associated or
    // unassociated alpha.
    header->alpha =
        extras > 0 && extraTypes &&
        (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);

    uint32_t unit = 0;
    if (tiled)
        TIFFGetField(t, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<uint32_t>(unit, 1, height);
    // The number of strips or tile rows needed to cover 64 rows. For example, a unit of 16 gives
    // 64 rows, 100 gives 100, and 1 gives 64; the result is capped at the height.
    const qint64 units = (kMinBandRows + qint64(unit) - 1) / unit;
    header->bandRows = int(std::min<qint64>(units * unit, height));
    // One decoded strip or tile per plane.
    header->libraryBytes = qint64(tiled ? TIFFTileSize64(t) : TIFFStripSize64(t)) * planes;
    // Read as stored, a band's samples are held too.
    if (header->raw)
        header->libraryBytes += qint64(TIFFScanlineSize64(t)) * planes * header->bandRows;
    return {};
}

QString decodeTiff(const QByteArray& bytes, const TiffHeader& header, QRgb background,
                   const TiffBandSink& sink, const std::atomic<bool>* cancelled, bool* stopped) {
    *stopped = false;
    Memory memory;
    memory.bytes = &bytes;
    const Tiff tiff = openTiff(memory);
    // A handle that opened for the header can still fail here; memory.error then says why.
    if (!tiff)
        return damagedTiff(memory.error);
    if (header.raw)
        return decodeRaw(tiff.get(), memory, header, background, sink, cancelled, stopped);
    // libtiff's own conversion to 8-bit RGBA; a CMYK picture with a profile goes through it
    // instead, as CMYK JPEGs do.
    using Layout = ColourConverter::Layout;
    const auto converter = header.icc.isEmpty() || header.cmyk
                               ? nullptr
                               : ColourConverter::fromIcc(header.icc, Layout::Bgra);
    // Stopping at the first error (the 1) lets a damaged piece end the decode.
    TIFFRGBAImage image{};
    char message[1024] = "";
    if (!TIFFRGBAImageBegin(&image, tiff.get(), 1, message))
        return notSupported(QString::fromLocal8Bit(message).remove(QStringLiteral("Sorry, ")));
    // Rows as they are stored: the picture is turned upright by the caller, as every format is.
    image.req_orientation = image.orientation;
    const int width = header.stored.width();
    const int height = header.stored.height();
    // band is used as libtiff's 32-bit raster; ARGB32 rows are exactly width * 4 bytes, so its
    // rows lie end to end.
    QImage band(width, header.bandRows, QImage::Format_ARGB32);
    QImage out(width, header.bandRows, QImage::Format_BGR888);
    const int back[3] = {qBlue(background), qGreen(background), qRed(background)};
    QString problem;
    // With problem set, the loop never runs, but TIFFRGBAImageEnd below still does.
    if (band.isNull() || out.isNull())
        problem = QStringLiteral("not enough memory for %1 rows of %2 pixels.")
                      .arg(header.bandRows)
                      .arg(width);
    for (int first = 0; problem.isEmpty() && first < height; first += header.bandRows) {
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            *stopped = true;
            break;
        }
        const int rows = std::min(header.bandRows, height - first);
        // Selects the first row of this band within the picture.
        image.row_offset = first;
        image.col_offset = 0;
        auto* raster = reinterpret_cast<uint32_t*>(band.bits());
        if (!TIFFRGBAImageGet(&image, raster, uint32_t(width), uint32_t(rows))) {
            problem =
                damagedTiff(memory.error.isEmpty() ? QStringLiteral("its pixels cannot be read")
                                                   : memory.error);
            break;
        }
        // libtiff gives R, G, B, A in memory, alpha premultiplied; the converter and our
        // pixels want B, G, R. Laid over the background premultiplied as they are, which rounds
        // once, not twice.
        const qint64 count = qint64(width) * rows;
        for (qint64 i = 0; i < count; ++i) {
            const uint32_t v = raster[i];
            // libtiff packs red in the low byte and blue in bits 16 to 23; swapping them gives
            // blue, green, red, alpha in memory.
            raster[i] = (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
        }
        if (converter)
            converter->convert(band.constBits(), band.bits(), count);
        for (int y = 0; y < rows; ++y) {
            const uchar* in = band.constBits() + qint64(y) * width * 4;
            uchar* o = out.scanLine(y);
            for (int x = 0; x < width; ++x, in += 4, o += 3) {
                const uint32_t a = in[3];
                for (int c = 0; c < 3; ++c)
                    o[c] = a == 255 ? in[c]
                                    : uchar(in[c] + (uint32_t(back[c]) * (255 - a) + 127) / 255);
            }
        }
        const QImage rowsRead = rows == out.height() ? out : out.copy(0, 0, width, rows);
        if (!sink(first, rowsRead)) {
            *stopped = true;
            break;
        }
    }
    // Runs on every path once Begin has succeeded: done, cancelled, stopped by the sink, or
    // failed.
    TIFFRGBAImageEnd(&image);
    return problem;
}

} // namespace qw
