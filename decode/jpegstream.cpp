#include "decode/jpegstream.h"

#include "decode/bandpool.h"
#include "decode/colour.h"
#include "decode/orientation.h"
#include "platform/jpegerrors.h"
#include "platform/jpegsource.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <memory>
#include <vector>

namespace qw {

namespace {

// One decompressor whose state lives in memory, not in locals, so a longjmp back into the
// function that set the jump leaves nothing indeterminate.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager errors{};
    Decompressor() {
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = onJpegError;
        errors.pub.emit_message = onJpegDataWarning;
        errors.message[0] = '\0';
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

// What libjpeg's recoverable warnings mean, said as we say things.
QString oddityOf(j_common_ptr cinfo) {
    const jpeg_error_mgr& err = *cinfo->err;
    switch (err.msg_code) {
    case JWRN_EXTRANEOUS_DATA:
        return QStringLiteral("%1 stray bytes before a marker").arg(err.msg_parm.i[0]);
    case JWRN_HUFF_BAD_CODE:
        return QStringLiteral("a bad Huffman code");
    case JWRN_BOGUS_PROGRESSION:
        return QStringLiteral("scans that repeat or skip coefficients");
    case JWRN_NOT_SEQUENTIAL:
        return QStringLiteral("scan parameters out of place in a sequential JPEG");
    default: {
        char message[JMSG_LENGTH_MAX];
        err.format_message(cinfo, message);
        return QStringLiteral("an oddity libjpeg reads past (%1)")
            .arg(QString::fromLocal8Bit(message));
    }
    }
}

void onOddity(j_common_ptr cinfo, int level) {
    onJpegDataWarning(cinfo, level); // does not return for damage that loses data
    auto* oddity = static_cast<QString*>(cinfo->client_data);
    if (level == -1 && oddity && oddity->isEmpty())
        *oddity = oddityOf(cinfo);
}

void setSource(Decompressor& d, std::FILE* stream) {
    jpeg_create_decompress(&d.cinfo);
    useJpegFileSource(&d.cinfo, stream);
}

// Inverted CMYK (as written by Adobe's software) or plain CMYK to BGR.
void cmykToBgr(const uchar* in, uchar* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[0] = static_cast<uchar>(y * k / 255);
        out[1] = static_cast<uchar>(m * k / 255);
        out[2] = static_cast<uchar>(c * k / 255);
    }
}

// Rows decoded per band when streaming: small enough to stay in cache, large enough that a
// band is one write in a vertical join.
constexpr int kBandRows = 64;

bool startDecoding(jpeg_decompress_struct& cinfo) {
    jpeg_read_header(&cinfo, TRUE);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    return cmyk;
}

// The converter of the profile in the APP2 markers, or null when there is none (or it is of no
// use for these pixels): such pictures keep their bytes exactly.
std::unique_ptr<ColourConverter> converterOf(jpeg_decompress_struct& cinfo, bool cmyk) {
    JOCTET* icc = nullptr;
    unsigned length = 0;
    if (!jpeg_read_icc_profile(&cinfo, &icc, &length))
        return nullptr;
    using Layout = ColourConverter::Layout;
    const Layout layout =
        !cmyk ? Layout::Bgr : (cinfo.saw_Adobe_marker ? Layout::InvertedCmyk : Layout::Cmyk);
    auto converter = ColourConverter::fromIcc(
        QByteArrayView(reinterpret_cast<const char*>(icc), qsizetype(length)), layout);
    std::free(icc);
    return converter;
}

// Reads up to image.height() rows into the image, from its first row on; answers the count.
int readRows(jpeg_decompress_struct& cinfo, QImage& image, std::vector<uchar>& cmykRow, bool cmyk,
             const ColourConverter* colour) {
    int rows = 0;
    while (rows < image.height() && cinfo.output_scanline < cinfo.output_height) {
        uchar* line = image.scanLine(rows++);
        JSAMPROW row = cmyk ? cmykRow.data() : line;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk && colour)
            colour->convert(cmykRow.data(), line, cinfo.output_width);
        else if (cmyk)
            cmykToBgr(cmykRow.data(), line, cinfo.output_width, cinfo.saw_Adobe_marker);
    }
    // RGB rows are converted a band at a time, in place: one call per band costs less.
    if (colour && !cmyk && rows > 0) {
        const qsizetype width = image.width();
        if (image.bytesPerLine() == width * 3)
            colour->convert(image.constBits(), image.bits(), width * rows);
        else
            for (int y = 0; y < rows; ++y)
                colour->convert(image.constScanLine(y), image.scanLine(y), width);
    }
    return rows;
}

} // namespace

namespace {

void onJpegProgress(j_common_ptr cinfo) {
    auto* watch = reinterpret_cast<JpegWatch*>(cinfo->progress);
    auto* errors = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (watch->cancelled && watch->cancelled->load(std::memory_order_relaxed)) {
        watch->stopped = true;
        errors->message[0] = '\0';
        std::longjmp(errors->jump, 1);
    }
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (cinfo->is_decompressor && d->input_scan_number > kMaxJpegScans) {
        std::snprintf(errors->message, sizeof errors->message,
                      "more than %d scans, far more than any encoder writes", kMaxJpegScans);
        std::longjmp(errors->jump, 1);
    }
}

} // namespace

void watchJpeg(jpeg_decompress_struct& cinfo, JpegWatch& watch,
               const std::atomic<bool>* cancelled) {
    watch.pub = {};
    watch.pub.progress_monitor = onJpegProgress;
    watch.cancelled = cancelled;
    watch.stopped = false;
    cinfo.progress = &watch.pub;
}

qint64 jpegCoefficientBytes(const jpeg_decompress_struct& cinfo) {
    qint64 bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const auto padded = [](JDIMENSION blocks, int factor) {
            return (qint64(blocks) + factor - 1) / factor * factor;
        };
        bytes += padded(comp.width_in_blocks, comp.h_samp_factor) *
                 padded(comp.height_in_blocks, comp.v_samp_factor) * qint64(sizeof(JBLOCK));
    }
    return bytes;
}

JpegHeader readJpegHeader(std::FILE* stream, QString* error) {
    JpegHeader header;
    auto d = std::make_unique<Decompressor>();
    if (setjmp(d->errors.jump)) {
        *error = QString::fromLocal8Bit(d->errors.message);
        return {};
    }
    setSource(*d, stream);
    jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&d->cinfo, TRUE);
    header.stored =
        QSize(static_cast<int>(d->cinfo.image_width), static_cast<int>(d->cinfo.image_height));
    header.components = d->cinfo.num_components;
    if (d->cinfo.progressive_mode)
        header.coefficientBytes = jpegCoefficientBytes(d->cinfo);
    for (auto* marker = d->cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            const int orientation = exifOrientation(QByteArrayView(
                reinterpret_cast<const char*>(marker->data), qsizetype(marker->data_length)));
            if (orientation != 1) {
                header.orientation = orientationTransform(orientation);
                break;
            }
        }
    }
    error->clear();
    return header;
}

QSize jpegScaledSize(QSize stored, int eighths) {
    // As libjpeg rounds: up.
    return QSize(int((qint64(stored.width()) * eighths + 7) / 8),
                 int((qint64(stored.height()) * eighths + 7) / 8));
}

int jpegScaleFor(QSize stored, QSize atLeast) {
    for (int eighths = 1; eighths < 8; ++eighths) {
        const QSize scaled = jpegScaledSize(stored, eighths);
        if (scaled.width() >= atLeast.width() && scaled.height() >= atLeast.height())
            return eighths;
    }
    return 8;
}

void noteJpegOddities(jpeg_decompress_struct& cinfo, QString* oddity) {
    cinfo.client_data = oddity;
    cinfo.err->emit_message = onOddity;
}

bool decodeJpegInBands(std::FILE* stream, int eighths, qint64 memoryLimit, const BandSink& sink,
                       QString* error, bool* overLimit, const std::atomic<bool>* cancelled,
                       QString* oddity) {
    auto d = std::make_unique<Decompressor>();
    auto watch = std::make_unique<JpegWatch>();
    auto bands = std::make_unique<BandPool>();
    auto cmykRow = std::make_unique<std::vector<uchar>>();
    auto colour = std::make_unique<std::unique_ptr<ColourConverter>>();
    *overLimit = false;
    if (setjmp(d->errors.jump)) {
        *error = QString::fromLocal8Bit(d->errors.message);
        if (watch->stopped)
            error->clear();
        // Past max_memory_to_use libjpeg would spill to a backing store, which it has none of.
        *overLimit = d->cinfo.err->msg_code == JERR_NO_BACKING_STORE ||
                     d->cinfo.err->msg_code == JERR_OUT_OF_MEMORY;
        return false;
    }
    setSource(*d, stream);
    jpeg_decompress_struct& cinfo = d->cinfo;
    watchJpeg(cinfo, *watch, cancelled);
    if (oddity)
        noteJpegOddities(cinfo, oddity);
    // A progressive picture keeps all its coefficients; past the limit libjpeg fails rather
    // than allocate what a header asked for.
    cinfo.mem->max_memory_to_use = static_cast<long>(memoryLimit);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);
    const bool cmyk = startDecoding(cinfo);
    *colour = converterOf(cinfo, cmyk);
    cinfo.scale_num = static_cast<unsigned>(eighths);
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    // The sink keeps bands a while (queued for the composer): each is decoded into again once
    // it is let go of.
    const int width = static_cast<int>(cinfo.output_width);
    if (bands->take(width, kBandRows, QImage::Format_BGR888).isNull()) {
        *error = QStringLiteral("not enough memory for rows of %1 pixels").arg(cinfo.output_width);
        return false;
    }
    cmykRow->resize(size_t(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (cancelled && *cancelled) {
            error->clear();
            return false;
        }
        const int first = static_cast<int>(cinfo.output_scanline);
        QImage* band = &bands->take(width, kBandRows, QImage::Format_BGR888);
        if (band->isNull()) {
            *error = QStringLiteral("not enough memory for rows of %1 pixels").arg(width);
            return false;
        }
        const int rows = readRows(cinfo, *band, *cmykRow, cmyk, colour->get());
        const QImage filled = rows == kBandRows ? *band : band->copy(0, 0, band->width(), rows);
        if (!sink(first, filled)) {
            error->clear();
            return false;
        }
    }
    // The end of the data is where a truncated file is found; the rows already handed over are
    // then the caller's to throw away.
    jpeg_finish_decompress(&cinfo);
    error->clear();
    return true;
}

} // namespace qw
