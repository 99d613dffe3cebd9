#include "write/tiffwriter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <libdeflate.h>
#include <thread>
#include <tiffio.h>
#include <unistd.h>

namespace qw {

// libtiff's own I/O goes through here, so a failed write is told with the system's reason and
// the file stays the temporary one that OutputFile renames or removes.
struct TiffSink {
    OutputFile* file = nullptr;
    qint64 offset = 0;
    QString error; // the library's first complaint
    TIFF* tiff = nullptr;

    // An abandoned file is thrown away: nothing more is written to it.
    ~TiffSink() {
        if (tiff)
            TIFFCleanup(tiff);
    }
};

namespace {

// Strips of about this many bytes of pixels: small enough to stay in cache while the predictor
// and deflate pass over them.
constexpr qint64 kStripBytes = 256 << 10;

// Strips a worker deflates at once: a thread costs less than the strips it compresses.
constexpr size_t kStripsAGroup = 4;

// TIFF's horizontal predictor, from a band's BGR row to RGB: each sample less the same sample of
// the pixel to its left. The differences are channel by channel, so they are taken in the band's
// order (a loop the compiler vectorises) and the channels swapped after.
void predictRow(const uchar* __restrict bgr, uchar* __restrict out, qsizetype stride) {
    for (qsizetype x = 0; x < std::min<qsizetype>(3, stride); ++x)
        out[x] = bgr[x];
    for (qsizetype x = 3; x < stride; ++x)
        out[x] = uchar(bgr[x] - bgr[x - 3]);
    for (qsizetype x = 0; x + 2 < stride; x += 3)
        std::swap(out[x], out[x + 2]);
}

} // namespace

// Each strip as the Deflate compression with the horizontal predictor stores it: the predicted
// rows, then one zlib stream a strip, through libdeflate, as libtiff itself compresses where it is
// built with it (faster and smaller than zlib at the same level). The rows are read from the bands
// themselves, which the group holds until then; its buffers come back with it for the next group.
TiffWriter::StripGroup TiffWriter::deflateGroup(StripGroup group, int width, int stripRows,
                                                int level) {
    const qsizetype stride = qsizetype(width) * 3;
    const size_t strips = (group.rows.size() + size_t(stripRows) - 1) / size_t(stripRows);
    group.ok = false;
    group.deflated.resize(strips);
    group.predicted.resize(stride * stripRows);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor)
        return group;
    auto* predicted = reinterpret_cast<uchar*>(group.predicted.data());
    for (size_t s = 0; s < strips; ++s) {
        const size_t first = s * size_t(stripRows);
        const size_t rows = std::min(size_t(stripRows), group.rows.size() - first);
        for (size_t r = 0; r < rows; ++r)
            predictRow(group.rows[first + r], predicted + qsizetype(r) * stride, stride);
        const size_t bytes = size_t(stride) * rows;
        QByteArray& out = group.deflated[s];
        out.resize(qsizetype(libdeflate_zlib_compress_bound(compressor, bytes)));
        const size_t length =
            libdeflate_zlib_compress(compressor, predicted, bytes, out.data(), size_t(out.size()));
        out.resize(qsizetype(length));
        if (length == 0) {
            libdeflate_free_compressor(compressor);
            return group;
        }
    }
    libdeflate_free_compressor(compressor);
    group.rows.clear();
    group.bands.clear();
    group.ok = true;
    return group;
}

namespace {

TiffSink* sinkOf(thandle_t handle) {
    return static_cast<TiffSink*>(handle);
}

tmsize_t onRead(thandle_t handle, void* data, tmsize_t size) {
    TiffSink* sink = sinkOf(handle);
    const ssize_t done = ::pread(sink->file->handle(), data, size_t(size), sink->offset);
    if (done > 0)
        sink->offset += done;
    return done;
}

tmsize_t onWrite(thandle_t handle, void* data, tmsize_t size) {
    TiffSink* sink = sinkOf(handle);
    if (!sink->file->writeAt(sink->offset, static_cast<const char*>(data), size))
        return -1;
    sink->offset += size;
    return size;
}

toff_t onSeek(thandle_t handle, toff_t offset, int whence) {
    TiffSink* sink = sinkOf(handle);
    const qint64 base = whence == SEEK_CUR   ? sink->offset
                        : whence == SEEK_END ? sink->file->size()
                                             : 0;
    sink->offset = base + qint64(offset);
    return toff_t(sink->offset);
}

int onClose(thandle_t) {
    return 0; // the file is OutputFile's
}

toff_t onSize(thandle_t handle) {
    return toff_t(sinkOf(handle)->file->size());
}

int onMap(thandle_t, void**, toff_t*) {
    return 0;
}

void onUnmap(thandle_t, void*, toff_t) {
}

int onLibraryError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* sink = static_cast<TiffSink*>(user);
    if (sink->error.isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        sink->error = QStringLiteral("%1: %2.").arg(QString::fromLocal8Bit(module),
                                                    QString::fromLocal8Bit(text));
    }
    return 1;
}

int onLibraryWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

} // namespace

namespace {

// The sRGB profile, the resolution and the capture time (as XMP, which needs no EXIF directory
// of its own beside the strips).
bool tagMetadata(TIFF* tiff, const OutputMetadata& metadata) {
    if (metadata.srgb) {
        const QByteArray profile = srgbProfile();
        if (!TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.constData()))
            return false;
    }
    if (metadata.hasResolution() &&
        !(TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(metadata.dotsPerInchX)) &&
          TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(metadata.dotsPerInchY)) &&
          TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH))))
        return false;
    const QByteArray xmp = xmpPacket(metadata);
    return xmp.isEmpty() ||
           TIFFSetField(tiff, TIFFTAG_XMLPACKET, uint32_t(xmp.size()), xmp.constData());
}

} // namespace

TiffWriter::TiffWriter(const QString& targetPath, const WriterOptions& options, bool bigTiff)
    : ImageWriter(OutputFormat::Tiff, targetPath)
    , m_level(options.compression < 0 ? kDefaultCompression : std::min(options.compression, 9))
    , m_metadata(options.metadata)
    , m_bigTiff(bigTiff)
    , m_file(targetPath) {
}

TiffWriter::~TiffWriter() {
    drop();
}

bool TiffWriter::failFromLibrary() {
    if (!m_file.error().isEmpty())
        return failWith(m_file.error());
    return fail(m_sink->error.isEmpty() ? QStringLiteral("the TIFF library failed.")
                                        : m_sink->error);
}

bool TiffWriter::start() {
    if (!m_file.open())
        return failWith(m_file.error());
    m_sink = std::make_unique<TiffSink>();
    m_sink->file = &m_file;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onLibraryError, m_sink.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, onLibraryWarning, m_sink.get());
    const bool big = m_bigTiff || tiffNeedsBigTiff(width(), height());
    const QByteArray name = QFile::encodeName(targetPath());
    m_sink->tiff = TIFFClientOpenExt(name.constData(), big ? "w8" : "w", m_sink.get(), onRead,
                                     onWrite, onSeek, onClose, onSize, onMap, onUnmap, options);
    TIFFOpenOptionsFree(options);
    TIFF* tiff = m_sink->tiff;
    if (!tiff)
        return failFromLibrary();
    m_stripRows =
        static_cast<int>(std::clamp<qint64>(kStripBytes / (qint64(width()) * 3), 1, height()));
    // No orientation tag: the rows are upright, which is what TIFF assumes without one, and a
    // photo library should find no orientation to apply.
    const bool ok =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width())) &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height())) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8)) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(m_stripRows)) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION,
                     uint16_t(m_level == 0 ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE)) &&
        (m_level == 0 || (TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, m_level) &&
                          TIFFSetField(tiff, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL))));
    if (!ok || !tagMetadata(tiff, m_metadata))
        return failFromLibrary();
    if (m_level == 0)
        m_strip.resize(size_t(width()) * 3 * size_t(m_stripRows));
    m_group.rows.reserve(size_t(m_stripRows) * kStripsAGroup);
    m_cores = std::max(1u, std::thread::hardware_concurrency());
    return true;
}

bool TiffWriter::submitGroup() {
    // One group more than the cores, so that a core whose group is done finds the next begun.
    while (m_inFlight.size() > m_cores)
        if (!writeOldestGroup())
            return false;
    m_inFlight.push_back(std::async(std::launch::async, deflateGroup, std::move(m_group), width(),
                                    m_stripRows, m_level));
    m_group = StripGroup();
    if (!m_spare.empty()) {
        m_group = std::move(m_spare.back());
        m_spare.pop_back();
    }
    m_group.rows.reserve(size_t(m_stripRows) * kStripsAGroup);
    return true;
}

bool TiffWriter::writeOldestGroup() {
    StripGroup group = m_inFlight.front().get();
    m_inFlight.pop_front();
    if (!group.ok)
        return fail(QStringLiteral("the TIFF data could not be compressed."));
    for (const QByteArray& strip : group.deflated)
        if (TIFFWriteRawStrip(m_sink->tiff, m_nextStrip++, const_cast<char*>(strip.constData()),
                              tmsize_t(strip.size())) < 0)
            return failFromLibrary();
    m_spare.push_back(std::move(group));
    return true;
}

bool TiffWriter::put(int first, const QImage& band) {
    if (m_level > 0) {
        // The rows stay in the band, shared, until a worker has predicted and deflated them.
        m_group.bands.push_back(band);
        for (int y = 0; y < band.height(); ++y) {
            m_group.rows.push_back(band.constScanLine(y));
            const bool last = first + y + 1 == height();
            if ((m_group.rows.size() == size_t(m_stripRows) * kStripsAGroup || last) &&
                !submitGroup())
                return false;
            if (m_group.rows.empty() && y + 1 < band.height())
                m_group.bands.push_back(band);
        }
        return true;
    }
    const size_t stride = size_t(width()) * 3;
    for (int y = 0; y < band.height(); ++y) {
        const uchar* in = band.constScanLine(y);
        uchar* out = m_strip.data() + stride * size_t(m_filled);
        // The bands are BGR; TIFF's RGB has no byte-order tag to say otherwise.
        for (size_t x = 0; x < stride; x += 3) {
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
        }
        if (++m_filled == m_stripRows || first + y + 1 == height()) {
            const uint32_t strip = uint32_t((first + y) / m_stripRows);
            if (TIFFWriteEncodedStrip(m_sink->tiff, strip, m_strip.data(),
                                      tmsize_t(stride) * m_filled) < 0)
                return failFromLibrary();
            m_filled = 0;
        }
    }
    return true;
}

bool TiffWriter::finish() {
    while (!m_inFlight.empty())
        if (!writeOldestGroup())
            return false;
    if (!TIFFWriteDirectory(m_sink->tiff) || !m_sink->error.isEmpty())
        return failFromLibrary();
    TIFFClose(m_sink->tiff);
    m_sink->tiff = nullptr;
    if (!m_sink->error.isEmpty())
        return failFromLibrary();
    return m_file.commit() || failWith(m_file.error());
}

void TiffWriter::drop() {
    for (auto& group : m_inFlight)
        group.wait();
    m_inFlight.clear();
    m_sink.reset();
    m_file.discard();
}

} // namespace qw
