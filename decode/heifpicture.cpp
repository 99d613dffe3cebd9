#include "decode/heifpicture.h"

#include "decode/colour.h"

#include <cstring>
#include <libheif/heif.h>
#include <memory>

namespace qw {

namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

QString damagedHeif(const heif_error& error) {
    return QStringLiteral("the HEIF data is damaged (%1).").arg(QString::fromUtf8(error.message));
}

// The primary image of the file; null with *problem set when there is none.
Handle primaryOf(const QByteArray& bytes, Context& context, QString* problem) {
    context.reset(heif_context_alloc());
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                  size_t(bytes.size()), nullptr);
    if (error.code != heif_error_Ok) {
        *problem = damagedHeif(error);
        return nullptr;
    }
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &handle);
    if (error.code != heif_error_Ok) {
        *problem = damagedHeif(error);
        return nullptr;
    }
    return Handle(handle);
}

// sRGB primaries with sRGB's curve, or left unspecified, need no conversion.
bool isSrgb(const heif_color_profile_nclx& nclx) {
    const bool primaries = nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                           nclx.color_primaries == heif_color_primaries_unspecified;
    const bool transfer =
        nclx.transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1 ||
        nclx.transfer_characteristics == heif_transfer_characteristic_unspecified;
    return primaries && transfer;
}

std::unique_ptr<ColourConverter> converterOf(const heif_image_handle* handle,
                                             ColourConverter::Layout layout) {
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
        if (icc.isEmpty() ||
            heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            return nullptr;
        return ColourConverter::fromIcc(icc, layout);
    }
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
            return nullptr;
        std::unique_ptr<ColourConverter> converter;
        if (!isSrgb(*nclx))
            converter = ColourConverter::fromPrimaries(
                {nclx->color_primary_red_x, nclx->color_primary_red_y, nclx->color_primary_green_x,
                 nclx->color_primary_green_y, nclx->color_primary_blue_x,
                 nclx->color_primary_blue_y, nclx->color_primary_white_x,
                 nclx->color_primary_white_y},
                int(nclx->transfer_characteristics), layout);
        heif_nclx_color_profile_free(nclx);
        return converter;
    }
    default:
        return nullptr;
    }
}

} // namespace

bool looksLikeHeif(const QByteArray& bytes) {
    const int length = int(std::min<qsizetype>(bytes.size(), 64));
    return length >= 12 && std::memcmp(bytes.constData() + 4, "ftyp", 4) == 0 &&
           heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()), length) !=
               heif_filetype_no;
}

QString readHeifSize(const QByteArray& bytes, QSize* size, int* bits, bool* alpha) {
    Context context;
    QString problem;
    const Handle handle = primaryOf(bytes, context, &problem);
    if (!handle)
        return problem;
    *size = QSize(heif_image_handle_get_width(handle.get()),
                  heif_image_handle_get_height(handle.get()));
    if (bits)
        *bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    if (alpha)
        *alpha = heif_image_handle_has_alpha_channel(handle.get());
    return problem;
}

QImage decodeHeif(const QByteArray& bytes, QString* problem) {
    Context context;
    const Handle handle = primaryOf(bytes, context, problem);
    if (!handle)
        return {};
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(
        handle.get(), &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (error.code != heif_error_Ok) {
        *problem = damagedHeif(error);
        return {};
    }
    const Image image(decoded);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width < 1 || height < 1) {
        *problem = QStringLiteral("the HEIF data is damaged (no pixels were decoded).");
        return {};
    }
    QImage out(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    if (out.isNull()) {
        *problem = QStringLiteral("not enough memory for %1 x %2 pixels.").arg(width).arg(height);
        return {};
    }
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = pixels + qsizetype(y) * stride;
        uchar* o = out.scanLine(y);
        // libheif gives R, G, B(, A); both our layouts keep blue first in memory.
        for (int x = 0; x < width; ++x, in += channels, o += channels) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            if (alpha)
                o[3] = in[3];
        }
    }
    using Layout = ColourConverter::Layout;
    if (const auto converter = converterOf(handle.get(), alpha ? Layout::Bgra : Layout::Bgr))
        for (int y = 0; y < height; ++y)
            converter->convert(out.constScanLine(y), out.scanLine(y), width);
    return out;
}

} // namespace qw
