#include "write/pngwriter.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <png.h>
#include <vector>

namespace qw {

// libpng reports errors by longjmp; its state lives here, not in locals of the jumping function.
struct PngEncoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    OutputFile* file = nullptr;
    QString error;
    std::vector<png_bytep> rows;

    ~PngEncoder() { png_destroy_write_struct(&png, &info); }
};

namespace {

// zlib hands over this much at a time: few, large writes.
constexpr size_t kDeflateBuffer = 1 << 20;

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* encoder = static_cast<PngEncoder*>(png_get_error_ptr(png));
    if (encoder->error.isEmpty())
        encoder->error = QString::fromLocal8Bit(message) + QLatin1Char('.');
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {
}

void onWrite(png_structp png, png_bytep data, size_t length) {
    auto* encoder = static_cast<PngEncoder*>(png_get_io_ptr(png));
    if (!encoder->file->append(reinterpret_cast<const char*>(data), qint64(length)))
        png_error(png, "write failed"); // the file's own error is the one told
}

void onFlush(png_structp) {
}

} // namespace

PngWriter::PngWriter(const QString& targetPath, const WriterOptions& options)
    : ImageWriter(OutputFormat::Png, targetPath)
    , m_level(options.compression < 0 ? kDefaultCompression : std::min(options.compression, 9))
    , m_metadata(options.metadata)
    , m_file(targetPath) {
}

PngWriter::~PngWriter() = default;

bool PngWriter::start() {
    if (!m_file.open())
        return failWith(m_file.error());
    m_encoder = std::make_unique<PngEncoder>();
    PngEncoder& e = *m_encoder;
    e.file = &m_file;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, onError, onWarning);
    if (!e.png || !(e.info = png_create_info_struct(e.png)))
        return fail(QStringLiteral("not enough memory for the PNG encoder."));
    if (setjmp(png_jmpbuf(e.png)))
        return m_file.error().isEmpty() ? fail(e.error) : failWith(m_file.error());
    png_set_write_fn(e.png, &e, onWrite, onFlush);
    // libpng refuses sides past a million pixels unless told otherwise; the format allows 2^31-1.
    png_set_user_limits(e.png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(width()),
                 static_cast<png_uint_32>(height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(e.png, m_level);
    png_set_compression_buffer_size(e.png, kDeflateBuffer);
    // One cheap filter instead of libpng's trial of all five on every row, which doubles the
    // time of a fast deflate for 1 % less size; "up" shrinks photos most of the cheap ones (see
    // bench/RESULTS-formats.md). A stored file needs none.
    png_set_filter(e.png, PNG_FILTER_TYPE_BASE, m_level == 0 ? PNG_FILTER_NONE : PNG_FILTER_UP);
    if (m_metadata.srgb)
        png_set_sRGB_gAMA_and_cHRM(e.png, e.info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (m_metadata.hasResolution())
        png_set_pHYs(e.png, e.info, png_uint_32(std::lround(m_metadata.dotsPerInchX / 0.0254)),
                     png_uint_32(std::lround(m_metadata.dotsPerInchY / 0.0254)),
                     PNG_RESOLUTION_METER);
    // libpng keeps a pointer to the EXIF bytes until the info is written.
    QByteArray exif = exifBlock(m_metadata);
    if (!exif.isEmpty())
        png_set_eXIf_1(e.png, e.info, png_uint_32(exif.size()),
                       reinterpret_cast<png_bytep>(exif.data()));
    png_write_info(e.png, e.info);
    png_set_bgr(e.png); // the bands are BGR; the file is RGB
    return true;
}

bool PngWriter::put(int, const QImage& band) {
    PngEncoder& e = *m_encoder;
    if (setjmp(png_jmpbuf(e.png)))
        return m_file.error().isEmpty() ? fail(e.error) : failWith(m_file.error());
    e.rows.resize(size_t(band.height()));
    for (int y = 0; y < band.height(); ++y)
        e.rows[size_t(y)] = const_cast<png_bytep>(band.constScanLine(y)); // only read
    png_write_rows(e.png, e.rows.data(), static_cast<png_uint_32>(band.height()));
    return true;
}

bool PngWriter::finish() {
    PngEncoder& e = *m_encoder;
    if (setjmp(png_jmpbuf(e.png)))
        return m_file.error().isEmpty() ? fail(e.error) : failWith(m_file.error());
    // Without the info: every chunk went before the picture data, and libpng 1.6 would write
    // the eXIf chunk a second time after it.
    png_write_end(e.png, nullptr);
    return m_file.commit() || failWith(m_file.error());
}

void PngWriter::drop() {
    m_encoder.reset();
    m_file.discard();
}

} // namespace qw
