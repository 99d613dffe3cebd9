#include "decode/tiff.h"

#include "decode/colour.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <tiffio.h>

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
    toff_t at = 0;
    QString error;
};

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size) {
    auto* m = static_cast<Memory*>(handle);
    const qint64 left = std::max<qint64>(0, m->bytes->size() - qint64(m->at));
    const qint64 n = std::clamp<qint64>(size, 0, left);
    std::memcpy(buffer, m->bytes->constData() + m->at, size_t(n));
    m->at += toff_t(n);
    return tmsize_t(n);
}

tmsize_t writeMemory(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(handle);
    if (whence == SEEK_SET)
        m->at = offset;
    else if (whence == SEEK_CUR)
        m->at += offset;
    else
        m->at = toff_t(m->bytes->size()) + offset;
    return m->at;
}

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

void unmapMemory(thandle_t, void*, toff_t) {
}

int onMessage(TIFF*, void* user, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto* m = static_cast<Memory*>(user);
    m->error = module && *module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module),
                                                                QString::fromLocal8Bit(text))
                                 : QString::fromLocal8Bit(text);
    return 1; // handled: nothing for the process-wide handler
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1; // a warning changes nothing we show
}

struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, Closer>;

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

} // namespace

bool looksLikeTiff(QByteArrayView bytes) {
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
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return damagedTiff(QStringLiteral("it claims %1 x %2 pixels").arg(width).arg(height));
    header->stored = QSize(int(width), int(height));
    header->orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    if (format == SAMPLEFORMAT_IEEEFP)
        return notSupported(QStringLiteral("%1-bit floating-point samples").arg(bits));
    if (bits > 16)
        return notSupported(QStringLiteral("%1-bit samples").arg(bits));
    char message[1024] = "";
    if (!TIFFRGBAImageOK(t, message))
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
        if (offsets[i] > uint64_t(bytes.size()) || counts[i] > uint64_t(bytes.size()) - offsets[i])
            return QStringLiteral("the TIFF file is truncated: its data reaches byte %1 of %2.")
                .arg(offsets[i] + counts[i])
                .arg(bytes.size());
        coded += qint64(counts[i]);
    }
    const int planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const qint64 raw = qint64(TIFFScanlineSize64(t)) * height * planes;
    if (compression == COMPRESSION_NONE ? coded < raw : coded * kMostExpansion < raw)
        return damagedTiff(QStringLiteral("%1 bytes of data cannot hold %2 x %3 pixels")
                               .arg(coded)
                               .arg(width)
                               .arg(height));

    uint16_t extras = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extras, &extraTypes);
    header->alpha =
        extras > 0 && extraTypes &&
        (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);
    header->cmyk = photometric == PHOTOMETRIC_SEPARATED;
    uint32_t iccBytes = 0;
    void* icc = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc && iccBytes > 0)
        header->icc = QByteArray(static_cast<const char*>(icc), qsizetype(iccBytes));

    uint32_t unit = 0;
    if (tiled)
        TIFFGetField(t, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<uint32_t>(unit, 1, height);
    const qint64 units = (kMinBandRows + qint64(unit) - 1) / unit;
    header->bandRows = int(std::min<qint64>(units * unit, height));
    header->libraryBytes = qint64(tiled ? TIFFTileSize64(t) : TIFFStripSize64(t)) * planes;
    return {};
}

QString decodeTiff(const QByteArray& bytes, const TiffHeader& header, QRgb background,
                   const TiffBandSink& sink, const std::atomic<bool>* cancelled, bool* stopped) {
    *stopped = false;
    Memory memory;
    memory.bytes = &bytes;
    const Tiff tiff = openTiff(memory);
    if (!tiff)
        return damagedTiff(memory.error);
    // libtiff's own conversion to 8-bit RGBA; a CMYK picture with a profile goes through it
    // instead, as CMYK JPEGs do.
    using Layout = ColourConverter::Layout;
    const auto converter = header.icc.isEmpty() || header.cmyk
                               ? nullptr
                               : ColourConverter::fromIcc(header.icc, Layout::Bgra);
    TIFFRGBAImage image{};
    char message[1024] = "";
    if (!TIFFRGBAImageBegin(&image, tiff.get(), 1, message))
        return notSupported(QString::fromLocal8Bit(message).remove(QStringLiteral("Sorry, ")));
    // Rows as they are stored: the picture is turned upright by the caller, as every format is.
    image.req_orientation = image.orientation;
    const int width = header.stored.width();
    const int height = header.stored.height();
    QImage band(width, header.bandRows, QImage::Format_ARGB32);
    QImage out(width, header.bandRows, QImage::Format_BGR888);
    const int back[3] = {qBlue(background), qGreen(background), qRed(background)};
    QString problem;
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
    TIFFRGBAImageEnd(&image);
    return problem;
}

} // namespace qw
