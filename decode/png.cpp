/*
 * Reads PNG files held whole in memory through libpng. readPngHeader fills a PngHeader with the
 * size, alpha, interlacing, band height and an estimate of memory; checkPngData compares the IDAT
 * chunks' total length with the inflated size that header claims; decodePng opens the same bytes
 * again, has libpng deliver 8-bit blue, green, red (and alpha), converts them through the file's
 * profile when given, and hands the sink one band of rows at a time. Each reading function calls
 * setjmp right after open, because every libpng error goes through onError, which jumps back
 * there.
 */
#include "decode/png.h"

#include "decode/colour.h"

#include <QtEndian>
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <png.h>
#include <vector>

namespace qw {

namespace {

// Rows per band for a picture that is not interlaced; a shorter picture is a single band of its
// own height.
constexpr int kBandRows = 64;
// Deflate gives at most 1032 bytes for one: a header claiming more than that of its data is
// lying.
constexpr qint64 kMostExpansion = 1032;

// The bytes of all IDAT chunks, walked by their lengths.
qint64 codedBytes(const QByteArray& bytes) {
    // The 8 signature bytes are skipped; each chunk is a 4-byte length, a 4-byte type, its data
    // and a 4-byte CRC, 12 bytes plus its length.
    qint64 total = 0;
    qint64 at = 8;
    while (at + 12 <= bytes.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        // The loop condition keeps the right side non-negative. A chunk reaching past the end
        // stops the walk, so a cut-off IDAT adds nothing to the total.
        if (length > quint32(bytes.size() - at - 12))
            break;
        if (std::memcmp(bytes.constData() + at + 4, "IDAT", 4) == 0)
            total += length;
        at += 12 + qint64(length);
    }
    return total;
}

// One reading of the bytes, and libpng's words for what went wrong: its error function jumps
// back here, its warnings are dropped, and nothing reaches standard error.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const QByteArray* bytes = nullptr;
    qint64 at = 0;
    // Filled by onError before it jumps, and read by damagedPng once setjmp returns nonzero;
    // longer messages are cut at 255 characters.
    char message[256] = "";
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Never returns into libpng: it jumps back to the setjmp of whichever function is reading.
[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* r = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {
}

// A request for more bytes than remain raises a libpng error, so a truncated file is reported as
// ending early rather than read past its end.
void readBytes(png_structp png, png_bytep out, size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (qint64(length) > r->bytes->size() - r->at)
        png_error(png, "the file ends early");
    std::memcpy(out, r->bytes->constData() + r->at, length);
    r->at += qint64(length);
}

// Creates the reader; false when libpng cannot start.
bool open(Reader& r, const QByteArray& bytes) {
    r.bytes = &bytes;
    // Passing &r as the error pointer is what lets onError find the message buffer.
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, onError, onWarning);
    if (!r.png)
        return false;
    r.info = png_create_info_struct(r.png);
    if (!r.info)
        return false;
    png_set_read_fn(r.png, &r, readBytes);
    // The size was checked against the budget before; libpng's own limits guard the rest.
    png_set_user_limits(r.png, 0x7FFFFFFF, 0x7FFFFFFF);
    return true;
}

QString damagedPng(const char* message) {
    return QStringLiteral("the PNG data is damaged (%1).").arg(QString::fromLocal8Bit(message));
}

} // namespace

bool looksLikePng(QByteArrayView bytes) {
    return bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8));
}

QString readPngHeader(const QByteArray& bytes, PngHeader* header) {
    auto r = std::make_unique<Reader>();
    if (!open(*r, bytes))
        return QStringLiteral("not enough memory to read it.");
    if (setjmp(png_jmpbuf(r->png)))
        return damagedPng(r->message);
    png_read_info(r->png, r->info);
    const png_uint_32 width = png_get_image_width(r->png, r->info);
    const png_uint_32 height = png_get_image_height(r->png, r->info);
    const int type = png_get_color_type(r->png, r->info);
    header->size = QSize(int(std::min<png_uint_32>(width, 0x7FFFFFFF)),
                         int(std::min<png_uint_32>(height, 0x7FFFFFFF)));
    // A tRNS chunk counts as alpha because png_set_expand in decodePng turns it into an alpha
    // channel.
    header->alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(r->png, r->info, PNG_INFO_tRNS);
    // Each row is preceded by one filter byte. For example, 100 x 50 8-bit RGB gives 50 * (1 +
    // 300) = 15050 bytes.
    header->rawBytes = qint64(height) * (1 + qint64(png_get_rowbytes(r->png, r->info)));
    header->interlaced = png_get_interlace_type(r->png, r->info) != PNG_INTERLACE_NONE;
    // Each Adam7 pass touches rows across the whole picture, so an interlaced picture is read as
    // one band of its full height.
    header->bandRows =
        header->interlaced ? header->size.height() : std::min(kBandRows, header->size.height());
    // For example, 1000 x 800 with alpha needs 3,200,000 bytes; a picture that is not interlaced
    // only ever holds one band, so this is 0.
    header->libraryBytes =
        header->interlaced ? qint64(width) * height * (header->alpha ? 4 : 3) : 0;
    return {};
}

QString checkPngData(const QByteArray& bytes, const PngHeader& header) {
    const qint64 coded = codedBytes(bytes);
    // For example, 10 bytes of IDAT can stand for at most 10320 inflated bytes, so a header
    // claiming 15050 is refused.
    if (coded * kMostExpansion >= header.rawBytes)
        return {};
    return damagedPng(qPrintable(QStringLiteral("%1 bytes of data cannot hold %2 x %3 pixels")
                                     .arg(coded)
                                     .arg(header.size.width())
                                     .arg(header.size.height())));
}

QString decodePng(const QByteArray& bytes, const PngHeader& header, const QByteArray& icc,
                  QRgb background, const PngBandSink& sink, const std::atomic<bool>* cancelled,
                  bool* stopped) {
    *stopped = false;
    // The buffers are made before setjmp, and the decode only changes their contents through
    // pointers.
    auto r = std::make_unique<Reader>();
    auto rows = std::make_unique<std::vector<uchar>>();
    auto band = std::make_unique<QImage>();
    if (!open(*r, bytes))
        return QStringLiteral("not enough memory to read it.");
    if (setjmp(png_jmpbuf(r->png)))
        return damagedPng(r->message);
    png_read_info(r->png, r->info);
    // Every layout as 8-bit B, G, R (and A): palettes and low bit depths widened, a transparent
    // colour made alpha, 16-bit samples rounded.
    png_set_expand(r->png);
    png_set_scale_16(r->png);
    png_set_gray_to_rgb(r->png);
    png_set_bgr(r->png);
    // 7 for Adam7, 1 otherwise; png_read_update_info must follow so that the channel count
    // reflects the transforms.
    const int passes = png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    const int channels = png_get_channels(r->png, r->info);
    const int width = header.size.width();
    const int height = header.size.height();
    // The buffers below are sized from the earlier header, so a layout that differs is refused
    // rather than overrunning them.
    if (channels != (header.alpha ? 4 : 3) || int(png_get_image_width(r->png, r->info)) != width)
        return damagedPng("its layout changed while it was read");
    using Layout = ColourConverter::Layout;
    const auto converter =
        icc.isEmpty() ? nullptr
                      : ColourConverter::fromIcc(icc, header.alpha ? Layout::Bgra : Layout::Bgr);
    const qint64 rowBytes = qint64(width) * channels;
    rows->resize(size_t(rowBytes * header.bandRows));
    *band = QImage(width, header.bandRows, QImage::Format_BGR888);
    if (band->isNull())
        return QStringLiteral("not enough memory for %1 rows of %2 pixels.")
            .arg(header.bandRows)
            .arg(width);
    const int back[3] = {qBlue(background), qGreen(background), qRed(background)};
    // For example, a height of 150 gives bands of 64, 64 and 22 rows.
    for (int first = 0; first < height; first += header.bandRows) {
        const int count = std::min(header.bandRows, height - first);
        // An interlaced picture is one band: each pass adds to every row.
        for (int pass = 0; pass < (header.interlaced ? passes : 1); ++pass)
            for (int y = 0; y < count; ++y) {
                // Cancelling returns with nothing reported as damaged; *stopped tells the caller
                // why.
                if (cancelled && cancelled->load(std::memory_order_relaxed)) {
                    *stopped = true;
                    return {};
                }
                png_read_row(r->png, rows->data() + y * rowBytes, nullptr);
            }
        for (int y = 0; y < count; ++y) {
            uchar* in = rows->data() + y * rowBytes;
            if (converter)
                converter->convert(in, in, width);
            uchar* o = band->scanLine(y);
            if (!header.alpha) {
                std::memcpy(o, in, size_t(rowBytes));
                continue;
            }
            // For example, a = 128, a sample of 200 and a background of 0 give (25600 + 127) / 255
            // = 100.
            for (int x = 0; x < width; ++x, in += 4, o += 3) {
                const int a = in[3];
                for (int c = 0; c < 3; ++c)
                    o[c] = uchar((in[c] * a + back[c] * (255 - a) + 127) / 255);
            }
        }
        // The last, shorter band is passed as a copy of its first count rows.
        if (!sink(first, count == band->height() ? *band : band->copy(0, 0, width, count))) {
            *stopped = true;
            return {};
        }
    }
    // Reads the chunks after the image data; a libpng error there still comes back through setjmp
    // as damage.
    png_read_end(r->png, nullptr);
    return {};
}

} // namespace qw
