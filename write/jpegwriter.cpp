#include "write/jpegwriter.h"

#include "platform/jpegerrors.h"
#include "platform/jpegmarkers.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <memory>
#include <thread>
#include <utility>

namespace qw {

namespace {

constexpr qint64 kStripeBytes = 4 << 20;
// Restart numbers run RST0 to RST7. With a marker after every MCU row and stripes of a multiple
// of 8 MCU rows, every stripe starts again at RST0, just as the joined stream counts, and the
// marker between two stripes is always RST7: no stripe's data needs renumbering.
constexpr int kRestartCycle = 8;
constexpr char kRst7[] = {'\xff', '\xd7'};
constexpr char kEoi[] = {'\xff', '\xd9'};

// State in memory rather than in locals, so a longjmp leaves nothing indeterminate.
struct Compressor {
    jpeg_compress_struct cinfo{};
    JpegErrorManager errors{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<JSAMPROW> rows;
    Compressor() {
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = onJpegError;
        errors.message[0] = '\0';
        jpeg_create_compress(&cinfo);
    }
    ~Compressor() {
        jpeg_destroy_compress(&cinfo);
        std::free(out); // jpeg_mem_dest's buffer is the caller's to free
    }
};

int mcuHeight(bool chroma444) {
    return chroma444 ? 8 : 16;
}

} // namespace

bool trimCodedStripe(uchar* data, qsizetype size, bool first, int fullHeight, qsizetype* begin,
                     qsizetype* end) {
    qsizetype frameAt = -1, scan = -1;
    walkJpegMarkers(QByteArrayView(data, size), [&](uchar marker, qint64 at, qint64 length) {
        if (marker == 0xc0 || marker == 0xc1) // baseline, or extended for 16-bit tables
            frameAt = qsizetype(at);
        if (marker == 0xda)
            scan = qsizetype(at + length);
        return marker != 0xda;
    });
    if (scan < 0 || frameAt < 0 || size < scan + 2)
        return false;
    if (first) { // the frame's payload: precision, then height
        data[frameAt + 1] = uchar(fullHeight >> 8);
        data[frameAt + 2] = uchar(fullHeight & 0xff);
    }
    *begin = first ? 0 : scan;
    *end = size - 2;
    return true;
}

int JpegWriter::defaultStripeRows(int width, bool chroma444) {
    const qint64 group = qint64(kRestartCycle) * mcuHeight(chroma444);
    const qint64 rows = kStripeBytes / (qint64(width) * 3);
    return static_cast<int>(std::max(group, rows / group * group));
}

JpegWriter::JpegWriter(const QString& targetPath, const WriterOptions& options, int stripeRows)
    : ImageWriter(OutputFormat::Jpeg, targetPath)
    , m_options(options)
    , m_cores(std::max(1u, std::thread::hardware_concurrency()))
    , m_file(targetPath) {
    m_options.quality = std::clamp(m_options.quality, 1, 100);
    const int group = kRestartCycle * mcuHeight(options.chroma444);
    m_stripeRows = (std::max(stripeRows, 0) + group - 1) / group * group;
}

JpegWriter::~JpegWriter() {
    drop();
}

bool JpegWriter::start() {
    if (m_stripeRows == 0)
        m_stripeRows = defaultStripeRows(width(), m_options.chroma444);
    m_pending.resize(size_t(width()) * 3 * size_t(std::min(m_stripeRows, height())));
    return m_file.open() || failWith(m_file.error());
}

JpegWriter::Stripe JpegWriter::encode(std::vector<uchar> pixels, int width, int rows,
                                      int fullHeight, bool first, WriterOptions options) {
    auto c = std::make_unique<Compressor>();
    jpeg_compress_struct& cinfo = c->cinfo;
    if (setjmp(c->errors.jump))
        return {{}, QString::fromLocal8Bit(c->errors.message), {}};
    jpeg_mem_dest(&cinfo, &c->out, &c->size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(rows);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    const int chroma = options.chroma444 ? 1 : 2;
    cinfo.comp_info[0].h_samp_factor = chroma;
    cinfo.comp_info[0].v_samp_factor = chroma;
    // Every stripe must code with the same tables: the standard ones, not tables fitted to it.
    cinfo.optimize_coding = FALSE;
    cinfo.restart_in_rows = 1;
    const size_t stride = size_t(width) * 3;
    c->rows.resize(size_t(rows));
    for (int y = 0; y < rows; ++y)
        c->rows[size_t(y)] = pixels.data() + stride * size_t(y);
    const OutputMetadata& metadata = options.metadata;
    if (first && metadata.hasResolution()) {
        cinfo.density_unit = 1; // dots per inch
        cinfo.X_density = UINT16(std::lround(metadata.dotsPerInchX));
        cinfo.Y_density = UINT16(std::lround(metadata.dotsPerInchY));
    }
    jpeg_start_compress(&cinfo, TRUE);
    // The markers go after the JFIF segment that jpeg_start_compress wrote; only the first
    // stripe's header reaches the file.
    if (first) {
        const QByteArray exif = exifBlock(metadata);
        if (!exif.isEmpty()) {
            const QByteArray segment = QByteArray("Exif\0\0", 6) + exif;
            jpeg_write_marker(&cinfo, JPEG_APP0 + 1,
                              reinterpret_cast<const JOCTET*>(segment.data()),
                              static_cast<unsigned>(segment.size()));
        }
        if (metadata.srgb) {
            const QByteArray profile = srgbProfile();
            jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(profile.data()),
                                   static_cast<unsigned>(profile.size()));
        }
    }
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, c->rows.data() + cinfo.next_scanline,
                             cinfo.image_height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);

    qsizetype begin = 0, end = 0;
    if (!trimCodedStripe(c->out, static_cast<qsizetype>(c->size), first, fullHeight, &begin, &end))
        return {{}, QStringLiteral("the JPEG encoder wrote no scan."), {}};
    QByteArray data(reinterpret_cast<const char*>(c->out) + begin, end - begin);
    return {data, {}, std::move(pixels)};
}

void JpegWriter::encodePending(bool last) {
    const bool first = m_stripesStarted++ == 0;
    // The stripe's rows go with it; the next stripe fills a buffer that an encoded stripe
    // handed back, which spares the page faults of a fresh one.
    std::vector<uchar> next;
    if (!last && m_spare.empty()) {
        next.resize(m_pending.size());
    } else if (!last) {
        next = std::move(m_spare.back());
        m_spare.pop_back();
    }
    std::vector<uchar> pixels = std::exchange(m_pending, std::move(next));
    m_encoding.push_back(std::async(std::launch::async, &JpegWriter::encode, std::move(pixels),
                                    width(), m_pendingRows, height(), first, m_options));
    m_pendingRows = 0;
}

bool JpegWriter::writeEncoded(size_t stillEncoding) {
    while (!m_encoding.empty()) {
        auto& oldest = m_encoding.front();
        if (m_encoding.size() <= stillEncoding &&
            oldest.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            break;
        Stripe stripe = oldest.get();
        m_encoding.pop_front();
        m_spare.push_back(std::move(stripe.pixels));
        if (!stripe.error.isEmpty())
            return fail(stripe.error);
        if (m_stripesWritten > 0 && !m_file.append(kRst7, sizeof kRst7))
            return failWith(m_file.error());
        if (!m_file.append(stripe.data.constData(), stripe.data.size()))
            return failWith(m_file.error());
        ++m_stripesWritten;
    }
    return true;
}

bool JpegWriter::put(int first, const QImage& band) {
    const size_t stride = size_t(width()) * 3;
    for (int y = 0; y < band.height(); ++y) {
        std::memcpy(m_pending.data() + stride * size_t(m_pendingRows), band.constScanLine(y),
                    stride);
        if (++m_pendingRows < m_stripeRows)
            continue;
        // One stripe encoding per core: the sender of the rows waits for the oldest beyond
        // that, which keeps the rows held to a few stripes.
        if (!writeEncoded(m_cores - 1))
            return false;
        encodePending(first + y + 1 == height());
    }
    if (first + band.height() < height())
        return writeEncoded(m_cores);
    // The last rows: everything is encoded and written now, and no buffer stays for the commit,
    // which may come only once the other pieces of a join are written too.
    if (m_pendingRows > 0)
        encodePending(true);
    if (!writeEncoded(0))
        return false;
    m_pending = {};
    m_spare = {};
    return true;
}

bool JpegWriter::finish() {
    if (!writeEncoded(0))
        return false;
    if (!m_file.append(kEoi, sizeof kEoi) || !m_file.commit())
        return failWith(m_file.error());
    return true;
}

void JpegWriter::drop() {
    // The encoders hold copies of their rows; they are let finish, then thrown away.
    for (auto& stripe : m_encoding)
        stripe.wait();
    m_encoding.clear();
    m_file.discard();
}

} // namespace qw
