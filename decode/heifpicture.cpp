#include "decode/heifpicture.h"

#include "decode/colour.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <vector>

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

// ISO base media boxes, read without trusting a length: each box's body, or nothing when the
// box does not fit in what holds it.
struct Box {
    QByteArrayView type;
    QByteArrayView body;
};

std::vector<Box> boxesIn(QByteArrayView data) {
    std::vector<Box> boxes;
    qint64 at = 0;
    while (at + 8 <= data.size()) {
        qint64 size = qFromBigEndian<quint32>(data.data() + at);
        qint64 header = 8;
        if (size == 1) {
            if (at + 16 > data.size())
                break;
            size = qint64(qFromBigEndian<quint64>(data.data() + at + 8));
            header = 16;
        } else if (size == 0) {
            size = data.size() - at;
        }
        if (size < header || size > data.size() - at)
            break;
        boxes.push_back({data.sliced(at + 4, 4), data.sliced(at + header, size - header)});
        at += size;
    }
    return boxes;
}

QByteArrayView childOf(QByteArrayView body, const char* type) {
    for (const Box& box : boxesIn(body))
        if (box.type == type)
            return box.body;
    return {};
}

quint64 readBig(QByteArrayView data, qint64 at, int bytes) {
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | uchar(data[at + i]);
    return value;
}

// The bytes of an item's data stored in one extent of the file (construction method 0) or of
// the idat box (1); empty when they are elsewhere or out of bounds.
QByteArrayView itemData(QByteArrayView file, QByteArrayView meta, quint32 item) {
    const QByteArrayView iloc = childOf(meta, "iloc");
    if (iloc.size() < 8)
        return {};
    const int version = uchar(iloc[0]);
    const int offsetSize = uchar(iloc[4]) >> 4, lengthSize = uchar(iloc[4]) & 15;
    const int baseSize = uchar(iloc[5]) >> 4, indexSize = version >= 1 ? uchar(iloc[5]) & 15 : 0;
    qint64 at = 6;
    const int idBytes = version < 2 ? 2 : 4;
    if (at + idBytes > iloc.size())
        return {};
    const quint64 count = readBig(iloc, at, idBytes);
    at += idBytes;
    for (quint64 i = 0; i < count; ++i) {
        if (at + idBytes + (version >= 1 ? 2 : 0) + 2 + baseSize + 2 > iloc.size())
            return {};
        const quint64 id = readBig(iloc, at, idBytes);
        at += idBytes;
        int method = 0;
        if (version >= 1) {
            method = int(readBig(iloc, at, 2) & 15);
            at += 2;
        }
        at += 2; // data reference index
        const quint64 base = readBig(iloc, at, baseSize);
        at += baseSize;
        const quint64 extents = readBig(iloc, at, 2);
        at += 2;
        const qint64 extentBytes = indexSize + offsetSize + lengthSize;
        if (at + qint64(extents) * extentBytes > iloc.size())
            return {};
        if (id == item && extents == 1) {
            const quint64 offset = base + readBig(iloc, at + indexSize, offsetSize);
            const quint64 length = readBig(iloc, at + indexSize + offsetSize, lengthSize);
            const QByteArrayView from = method == 0 ? file : childOf(meta, "idat");
            if (method > 1 || offset > quint64(from.size()) ||
                length > quint64(from.size()) - offset)
                return {};
            return from.sliced(qsizetype(offset), qsizetype(length));
        }
        at += qint64(extents) * extentBytes;
    }
    return {};
}

// Reads bits of an HEVC parameter set, its emulation-prevention bytes taken out (AV1 has none).
class BitReader {
public:
    explicit BitReader(QByteArrayView nal, bool emulationPrevention = true) {
        int zeros = 0;
        for (const char c : nal) {
            if (emulationPrevention && zeros >= 2 && uchar(c) == 3) {
                zeros = 0;
                continue;
            }
            zeros = c == 0 ? zeros + 1 : 0;
            m_bytes.append(c);
        }
    }
    bool failed() const { return m_at > qint64(m_bytes.size()) * 8; }
    quint32 bits(int count) {
        quint32 value = 0;
        for (int i = 0; i < count; ++i, ++m_at) {
            const qint64 byte = m_at / 8;
            const int bit = byte < m_bytes.size() ? uchar(m_bytes[byte]) >> (7 - m_at % 8) & 1 : 0;
            value = value << 1 | quint32(bit);
        }
        return value;
    }
    void skip(int count) { m_at += count; }
    // Exp-Golomb, as the parameter sets code their sizes.
    quint32 unsignedCode() {
        int zeros = 0;
        while (!failed() && bits(1) == 0)
            if (++zeros > 31)
                return quint32(-1);
        return (quint32(1) << zeros) - 1 + bits(zeros);
    }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

// The luma size an HEVC sequence parameter set codes, which is what the decoder allocates
// whatever the header says; an invalid size when the hvcC box holds none.
QSize hevcCodedSize(QByteArrayView hvcC) {
    constexpr qint64 kHeadBytes = 23;
    constexpr int kSpsType = 33;
    if (hvcC.size() < kHeadBytes)
        return {};
    const int arrays = uchar(hvcC[22]);
    qint64 at = kHeadBytes;
    for (int a = 0; a < arrays && at + 3 <= hvcC.size(); ++a) {
        const int type = uchar(hvcC[at]) & 63;
        const quint64 units = readBig(hvcC, at + 1, 2);
        at += 3;
        for (quint64 u = 0; u < units && at + 2 <= hvcC.size(); ++u) {
            const qint64 length = qint64(readBig(hvcC, at, 2));
            at += 2;
            if (length > hvcC.size() - at)
                return {};
            if (type == kSpsType) {
                BitReader sps(hvcC.sliced(at, length));
                sps.skip(16 + 4); // the NAL unit's header, the video parameter set's id
                const int subLayers = int(sps.bits(3));
                sps.skip(1 + 96); // temporal nesting; the general profile, tier and level
                bool profile[8] = {}, level[8] = {};
                for (int i = 0; i < subLayers; ++i) {
                    profile[i] = sps.bits(1);
                    level[i] = sps.bits(1);
                }
                if (subLayers > 0)
                    sps.skip(2 * (8 - subLayers));
                for (int i = 0; i < subLayers; ++i)
                    sps.skip((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
                sps.unsignedCode();          // its own id
                if (sps.unsignedCode() == 3) // chroma format 4:4:4
                    sps.skip(1);
                const quint32 width = sps.unsignedCode();
                const quint32 height = sps.unsignedCode();
                if (sps.failed() || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
                    return {};
                return QSize(int(width), int(height));
            }
            at += length;
        }
    }
    return {};
}

// The largest frame an AV1 sequence header allows, which is what the decoder allocates whatever
// the header says; an invalid size when `obus` (open bitstream units) hold no sequence header.
QSize av1CodedSize(QByteArrayView obus) {
    qint64 at = 0;
    while (at < obus.size()) {
        const uchar header = uchar(obus[at++]);
        const int type = header >> 3 & 15;
        if (header & 4) // the extension byte
            ++at;
        qint64 length = obus.size() - at;
        if (header & 2) { // a size field, LEB128
            length = 0;
            for (int i = 0; i < 8 && at < obus.size(); ++i) {
                const uchar byte = uchar(obus[at++]);
                length |= qint64(byte & 127) << (7 * i);
                if (!(byte & 128))
                    break;
            }
        }
        if (at > obus.size() || length < 0 || length > obus.size() - at)
            return {};
        if (type != 1) { // not a sequence header
            at += length;
            continue;
        }
        BitReader seq(obus.sliced(at, length), false);
        seq.skip(3 + 1); // profile, still picture
        if (seq.bits(1)) {
            seq.skip(5); // reduced header: one level
        } else {
            bool decoderModel = false;
            int delayBits = 0;
            if (seq.bits(1)) {          // timing info
                seq.skip(32 + 32);      // display tick, time scale
                if (seq.bits(1))        // equal picture interval
                    seq.unsignedCode(); // ticks a picture
                decoderModel = seq.bits(1);
                if (decoderModel) {
                    delayBits = int(seq.bits(5)) + 1;
                    seq.skip(32 + 5 + 5);
                }
            }
            const bool displayDelay = seq.bits(1);
            const int points = int(seq.bits(5)) + 1;
            for (int i = 0; i < points && !seq.failed(); ++i) {
                seq.skip(12); // operating point
                if (seq.bits(5) > 7)
                    seq.skip(1); // tier
                if (decoderModel && seq.bits(1))
                    seq.skip(2 * delayBits + 1);
                if (displayDelay && seq.bits(1))
                    seq.skip(4);
            }
        }
        const int widthBits = int(seq.bits(4)) + 1, heightBits = int(seq.bits(4)) + 1;
        const quint32 width = seq.bits(widthBits) + 1, height = seq.bits(heightBits) + 1;
        if (seq.failed() || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
            return {};
        return QSize(int(width), int(height));
    }
    return {};
}

// The items decoded for the primary picture: itself, its grid's tiles and its alpha plane.
std::vector<quint32> decodedItems(QByteArrayView meta, quint32 primary) {
    std::vector<quint32> items{primary};
    const QByteArrayView iref = childOf(meta, "iref");
    if (iref.size() < 4)
        return items;
    const int idBytes = uchar(iref[0]) == 0 ? 2 : 4;
    for (const Box& reference : boxesIn(iref.sliced(4))) {
        const QByteArrayView body = reference.body;
        if (body.size() < 2 * idBytes + 2)
            continue;
        const quint32 from = quint32(readBig(body, 0, idBytes));
        const quint64 count = readBig(body, idBytes, 2);
        if (qint64(count) * idBytes > body.size() - idBytes - 2)
            continue;
        for (quint64 i = 0; i < count; ++i) {
            const quint32 to = quint32(readBig(body, idBytes + 2 + qint64(i) * idBytes, idBytes));
            if (reference.type == "dimg" && from == primary)
                items.push_back(to);
            else if (reference.type == "auxl" && to == primary)
                items.push_back(from);
        }
    }
    return items;
}

// An item's property of a type (hvcC, av1C), empty when it has none.
QByteArrayView propertyOf(QByteArrayView meta, quint32 item, const char* type) {
    const QByteArrayView iprp = childOf(meta, "iprp");
    const std::vector<Box> properties = boxesIn(childOf(iprp, "ipco"));
    const QByteArrayView ipma = childOf(iprp, "ipma");
    if (ipma.size() < 8)
        return {};
    const int idBytes = uchar(ipma[0]) < 1 ? 2 : 4;
    const int indexBytes = uchar(ipma[3]) & 1 ? 2 : 1;
    const quint64 entries = readBig(ipma, 4, 4);
    qint64 at = 8;
    for (quint64 e = 0; e < entries && at + idBytes + 1 <= ipma.size(); ++e) {
        const quint32 id = quint32(readBig(ipma, at, idBytes));
        const int count = uchar(ipma[at + idBytes]);
        at += idBytes + 1;
        if (at + qint64(count) * indexBytes > ipma.size())
            return {};
        for (int i = 0; i < count; ++i, at += indexBytes) {
            const quint64 index = readBig(ipma, at, indexBytes) & (indexBytes == 2 ? 0x7FFF : 0x7F);
            if (id == item && index >= 1 && index <= properties.size() &&
                properties[size_t(index - 1)].type == type)
                return properties[size_t(index - 1)].body;
        }
    }
    return {};
}

// An encoder pads what it codes to whole coding blocks, at most this much each way.
constexpr qint64 kCodingMargin = 64;

// Before libheif parses the file: its item count (libheif's reading is quadratic in it) and,
// for a grid, the size the grid box gives the picture, which is what gets decoded whatever the
// header says.
QString checkHeifItems(QByteArrayView file, QSize claimed) {
    const QByteArrayView metaBox = childOf(file, "meta");
    if (metaBox.size() < 4)
        return {};
    const QByteArrayView meta = metaBox.sliced(4); // past version and flags
    const QByteArrayView iinf = childOf(meta, "iinf");
    const qint64 iinfHead = !iinf.isEmpty() && uchar(iinf[0]) == 0 ? 6 : 8;
    if (iinf.size() >= iinfHead) {
        const quint64 items = uchar(iinf[0]) == 0 ? readBig(iinf, 4, 2) : readBig(iinf, 4, 4);
        if (items > quint64(kMaxHeifItems))
            return QStringLiteral("it holds %1 items, more than the %2 a picture may have.")
                .arg(items)
                .arg(kMaxHeifItems);
    }
    const QByteArrayView pitm = childOf(meta, "pitm");
    if (pitm.size() < 6 || (uchar(pitm[0]) != 0 && pitm.size() < 8) || iinf.size() < iinfHead)
        return {};
    const quint32 primary =
        quint32(uchar(pitm[0]) == 0 ? readBig(pitm, 4, 2) : readBig(pitm, 4, 4));
    // The decoder allocates what the coded data says, whatever the header claims: no coded
    // picture (the primary, a tile of its grid, its alpha plane) may be larger than the whole.
    const qint64 allowed = (claimed.width() + kCodingMargin) * (claimed.height() + kCodingMargin);
    for (const quint32 item : decodedItems(meta, primary)) {
        // AV1: the configuration's own units (past its four bytes), else those at the start of
        // the coded data.
        const QByteArrayView av1C = propertyOf(meta, item, "av1C");
        QSize coded = av1C.isEmpty()
                          ? hevcCodedSize(propertyOf(meta, item, "hvcC"))
                          : av1CodedSize(av1C.sliced(std::min<qsizetype>(4, av1C.size())));
        if (!coded.isValid() && !av1C.isEmpty())
            coded = av1CodedSize(itemData(file, meta, item));
        if (coded.isValid() && qint64(coded.width()) * coded.height() > allowed)
            return QStringLiteral("the HEIF data is damaged (its coded data is %1 x %2 pixels, of "
                                  "a picture its header says is %3 x %4).")
                .arg(coded.width())
                .arg(coded.height())
                .arg(claimed.width())
                .arg(claimed.height());
    }
    for (const Box& infe : boxesIn(iinf.sliced(uchar(iinf[0]) == 0 ? 6 : 8))) {
        if (infe.type != "infe" || infe.body.size() < 12 || uchar(infe.body[0]) < 2)
            continue;
        const bool wide = uchar(infe.body[0]) >= 3;
        const quint32 id = quint32(readBig(infe.body, 4, wide ? 4 : 2));
        const qint64 typeAt = 4 + (wide ? 4 : 2) + 2;
        if (id != primary || typeAt + 4 > infe.body.size() || infe.body.sliced(typeAt, 4) != "grid")
            continue;
        const QByteArrayView grid = itemData(file, meta, primary);
        if (grid.size() < 8)
            return {};
        const bool large = uchar(grid[1]) & 1;
        if (grid.size() < (large ? 12 : 8))
            return {};
        const qint64 width = qint64(readBig(grid, 4, large ? 4 : 2));
        const qint64 height = qint64(readBig(grid, large ? 8 : 6, large ? 4 : 2));
        // Sides of up to 32 bits each: their product only fits unsigned.
        if (quint64(width) * quint64(height) > quint64(claimed.width()) * quint64(claimed.height()))
            return QStringLiteral("the HEIF data is damaged (its grid makes %1 x %2 pixels of a "
                                  "picture its header says is %3 x %4).")
                .arg(width)
                .arg(height)
                .arg(claimed.width())
                .arg(claimed.height());
    }
    return {};
}

QString damagedHeif(const heif_error& error) {
    return QStringLiteral("the HEIF data is damaged (%1).").arg(QString::fromUtf8(error.message));
}

// The primary image of the file; null with *problem set when there is none.
Handle primaryOf(const QByteArray& bytes, Context& context, QString* problem) {
    context.reset(heif_context_alloc());
    // No side of the picture or of a tile past what a gigapixel allows.
    heif_context_set_maximum_image_size_limit(context.get(), 1 << 15);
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
    // The item count before libheif reads them all.
    if (problem = checkHeifItems(bytes, {1 << 15, 1 << 15}); !problem.isEmpty())
        return problem;
    const Handle handle = primaryOf(bytes, context, &problem);
    if (!handle)
        return problem;
    *size = QSize(heif_image_handle_get_width(handle.get()),
                  heif_image_handle_get_height(handle.get()));
    if (bits)
        *bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    if (alpha)
        *alpha = heif_image_handle_has_alpha_channel(handle.get());
    return checkHeifItems(bytes, *size);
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
