#include "write/pngwriter.h"

#include "write/deflateblocks.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <future>
#include <libdeflate.h>
#include <png.h>
#include <thread>
#include <vector>
#include <zlib.h>

namespace qw {

// libpng reports errors by longjmp; its state lives here, not in locals of the jumping function.
struct PngEncoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    OutputFile* file = nullptr;
    QString error;

    // Image data: rows filtered into the piece being gathered, the row above for the filter and
    // the pieces in flight.
    struct Piece {
        QByteArray deflated;
        QByteArray rows; // the filtered rows' buffer, emptied, for a later piece to fill
        uLong adler = 1;
        qint64 length = 0;
        bool ok = true;
        bool last = false; // the stream's end: the Adler-32 follows it
    };
    QByteArray gathered;
    // Buffers handed back by written pieces: fresh ones of megabytes would each be mapped anew.
    std::vector<QByteArray> spareRows, spareDeflated;
    int gatheredRows = 0;
    QByteArray above;
    std::deque<std::future<Piece>> inFlight;
    uLong adler = 1;
    size_t cores = 1;
    bool headerWritten = false;

    ~PngEncoder() {
        for (auto& piece : inFlight)
            piece.wait();
        png_destroy_write_struct(&png, &info);
    }
};

namespace {

// Filtered bytes a piece: large enough that the pieces' own Huffman tables and their joins cost
// nothing in size, small enough that two pieces at once stay a few megabytes.
constexpr qint64 kPieceBytes = qint64(4) << 20;

// Deflates one piece as a raw stream through libdeflate (several times faster than zlib at the
// fast levels). libdeflate ends every buffer with a final block; in every piece but the stream's
// last, that block (found by walking the piece's codes) has its final bit cleared and an empty
// stored block brings the piece to a byte boundary, as a sync flush would, so the next piece's
// blocks follow on.
PngEncoder::Piece deflatePiece(QByteArray data, QByteArray out, int level, bool last) {
    PngEncoder::Piece piece;
    piece.deflated = std::move(out);
    piece.last = last;
    piece.length = data.size();
    piece.adler = libdeflate_adler32(1, data.constData(), size_t(data.size()));
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor) {
        piece.ok = false;
        return piece;
    }
    piece.deflated.resize(
        qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(data.size()))) + 8);
    const size_t length =
        libdeflate_deflate_compress(compressor, data.constData(), size_t(data.size()),
                                    piece.deflated.data(), size_t(piece.deflated.size()) - 8);
    libdeflate_free_compressor(compressor);
    piece.deflated.resize(qsizetype(length));
    piece.rows = std::move(data);
    piece.rows.resize(0);
    if (length == 0) {
        piece.ok = false;
        return piece;
    }
    if (last)
        return piece;
    auto* bytes = reinterpret_cast<uchar*>(piece.deflated.data());
    DeflateEnd end;
    if (!findDeflateEnd(bytes, length, &end)) {
        piece.ok = false;
        return piece;
    }
    bytes[end.lastHeader / 8] &= uchar(~(1u << (end.lastHeader % 8)));
    const int unused = int(std::int64_t(length) * 8 - end.end);
    bytes[length - 1] &= uchar((1u << (8 - unused)) - 1);
    // The stored block's three header bits go where the last byte has room, else into a byte of
    // their own; then its lengths, 0 and its complement, from the next byte boundary.
    if (unused < 3)
        piece.deflated.append('\0');
    piece.deflated.append("\0\0\xff\xff", 4);
    return piece;
}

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

PngWriter::PngWriter(const QString& targetPath, const WriterOptions& options, int pieceRows)
    : ImageWriter(OutputFormat::Png, targetPath)
    , m_level(options.compression < 0 ? kDefaultCompression : std::min(options.compression, 9))
    , m_pieceRows(std::max(pieceRows, 0))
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
    return true;
}

bool PngWriter::put(int, const QImage& band) {
    PngEncoder& e = *m_encoder;
    const qsizetype rowBytes = qsizetype(width()) * 3;
    if (e.above.isEmpty()) {
        e.above = QByteArray(rowBytes, '\0');
        e.cores = std::max(1u, std::thread::hardware_concurrency());
        if (m_pieceRows == 0)
            m_pieceRows = int(std::max<qint64>(1, kPieceBytes / (rowBytes + 1)));
        e.gathered.reserve(qsizetype(m_pieceRows) * (rowBytes + 1));
    }
    // Each row: its filter type, then RGB. "Up" for every row but with level 0 (stored), as
    // bench/RESULTS-formats.md found best of the cheap filters.
    const bool up = m_level != 0;
    for (int y = 0; y < band.height(); ++y) {
        const uchar* bgr = band.constScanLine(y);
        const qsizetype at = e.gathered.size();
        e.gathered.resize(at + 1 + rowBytes);
        auto* out = reinterpret_cast<uchar*>(e.gathered.data() + at);
        auto* above = reinterpret_cast<uchar*>(e.above.data());
        *out++ = up ? PNG_FILTER_VALUE_UP : PNG_FILTER_VALUE_NONE;
        for (qsizetype x = 0; x < rowBytes; x += 3) {
            const uchar r = bgr[x + 2], g = bgr[x + 1], b = bgr[x];
            out[x] = up ? uchar(r - above[x]) : r;
            out[x + 1] = up ? uchar(g - above[x + 1]) : g;
            out[x + 2] = up ? uchar(b - above[x + 2]) : b;
            above[x] = r;
            above[x + 1] = g;
            above[x + 2] = b;
        }
        if (++e.gatheredRows == m_pieceRows && !flushPiece(false))
            return false;
    }
    return true;
}

bool PngWriter::flushPiece(bool last) {
    PngEncoder& e = *m_encoder;
    while (e.inFlight.size() >= e.cores)
        if (!writeOldest())
            return false;
    QByteArray out;
    if (!e.spareDeflated.empty()) {
        out = std::move(e.spareDeflated.back());
        e.spareDeflated.pop_back();
    }
    e.inFlight.push_back(std::async(std::launch::async, deflatePiece, std::move(e.gathered),
                                    std::move(out), m_level, last));
    e.gathered = QByteArray();
    if (!e.spareRows.empty()) {
        e.gathered = std::move(e.spareRows.back());
        e.spareRows.pop_back();
    } else {
        e.gathered.reserve(qsizetype(m_pieceRows) * (qsizetype(width()) * 3 + 1));
    }
    e.gatheredRows = 0;
    if (last)
        while (!e.inFlight.empty())
            if (!writeOldest())
                return false;
    return true;
}

// The oldest piece as one IDAT chunk (the zlib header before the first, through libpng, which
// computes each chunk's CRC).
bool PngWriter::writeOldest() {
    PngEncoder& e = *m_encoder;
    PngEncoder::Piece piece = e.inFlight.front().get();
    e.inFlight.pop_front();
    if (!piece.ok)
        return fail(QStringLiteral("the PNG data could not be compressed."));
    if (setjmp(png_jmpbuf(e.png)))
        return m_file.error().isEmpty() ? fail(e.error) : failWith(m_file.error());
    if (!e.headerWritten) {
        // CMF: deflate, 32 KiB window; FLG: the level's class, no dictionary, check bits.
        const int levelClass = m_level <= 1 ? 0 : m_level < 6 ? 1 : m_level == 6 ? 2 : 3;
        const int cmf = 0x78;
        int flg = levelClass << 6;
        flg += 31 - (cmf * 256 + flg) % 31;
        piece.deflated.prepend(char(flg)).prepend(char(cmf));
        e.headerWritten = true;
    }
    e.adler = adler32_combine(e.adler, piece.adler, z_off_t(piece.length));
    if (piece.last) {
        uchar trailer[4];
        qToBigEndian(quint32(e.adler), trailer);
        piece.deflated.append(reinterpret_cast<const char*>(trailer), 4);
    }
    png_write_chunk(e.png, reinterpret_cast<png_const_bytep>("IDAT"),
                    reinterpret_cast<png_const_bytep>(piece.deflated.constData()),
                    size_t(piece.deflated.size()));
    piece.deflated.resize(0);
    e.spareDeflated.push_back(std::move(piece.deflated));
    e.spareRows.push_back(std::move(piece.rows));
    return true;
}

bool PngWriter::finish() {
    if (!flushPiece(true))
        return false;
    PngEncoder& e = *m_encoder;
    if (setjmp(png_jmpbuf(e.png)))
        return m_file.error().isEmpty() ? fail(e.error) : failWith(m_file.error());
    // The data went out as chunks of its own, which libpng's end does not know of: IEND by hand.
    png_write_chunk(e.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return m_file.commit() || failWith(m_file.error());
}

void PngWriter::drop() {
    m_encoder.reset();
    m_file.discard();
}

} // namespace qw
