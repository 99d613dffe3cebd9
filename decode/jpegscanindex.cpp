#include "decode/jpegscanindex.h"

#include "platform/jpegerrors.h"
#include "platform/jpegsource.h"
#include "platform/sourcefile.h"

#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qw {

static_assert(sizeof(JCOEF) == sizeof(qint16), "blocks are handed over as libjpeg's coefficients");

namespace {

// The natural index of each zigzag position; a run past the block's end lands on its last
// coefficient, as in libjpeg.
constexpr std::array<int, 80> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Enough zeros behind the data for one block's worth of reads past its end (64 symbols of at
// most 32 bits each) and the last 8-byte load.
constexpr size_t kPadding = 512;
// Read this much of the file at a time.
constexpr qint64 kChunkBytes = qint64(1) << 20;

// The 64 bits from bit `position` on, the first in the top bit.
inline quint64 bitsAt(const uchar* data, quint64 position) {
    quint64 word;
    std::memcpy(&word, data + (position >> 3), sizeof word);
    return qFromBigEndian(word) << (position & 7);
}

// The value of `size` extra bits as a coefficient (a leading 0 bit means negative).
inline int extend(quint64 bits, int size) {
    const int value = int(bits);
    return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

QString restartMissing(int marker, size_t interval) {
    char text[JMSG_LENGTH_MAX];
    std::snprintf(text, sizeof text, "Corrupt JPEG data: found marker 0x%02x instead of RST%d",
                  marker, int((interval - 1) & 7));
    return QString::fromLatin1(text);
}

} // namespace

// One Huffman table as the decoder uses it: codes of up to kLookBits bits by a lookup, longer
// ones bit by bit, up to the first length whose largest code the bits reach, as libjpeg does.
struct JpegScanIndex::Table {
    static constexpr int kLookBits = 10;
    std::array<quint16, 1 << kLookBits> look{}; // length << 8 | symbol; 0: longer than kLookBits
    // For an AC code and its extra bits within kLookBits together: the coefficient << 16 | run
    // << 8 | the bits both take; else 0.
    std::array<qint32, 1 << kLookBits> coefficient{};
    std::array<qint32, 18> maxCode{};
    std::array<int, 17> offset{};
    std::array<uchar, 256> values{};
    bool defined = false;

    // As libjpeg builds it, with its checks; false when the code lengths overflow.
    bool build(const JHUFF_TBL& table, bool dc) {
        int count = 0;
        for (int l = 1; l <= 16; ++l)
            count += table.bits[l];
        if (count > 256)
            return false;
        std::copy_n(table.huffval, count, values.begin());
        int code = 0, k = 0;
        for (int l = 1; l <= 16; ++l) {
            offset[size_t(l)] = k - code;
            for (int i = 0; i < table.bits[l]; ++i, ++k, ++code) {
                // libjpeg's check below, made before the code is used: the all-ones code of a
                // length is never one.
                if (code >= (1 << l) - 1)
                    return false;
                if (l <= kLookBits)
                    for (int fill = 0; fill < 1 << (kLookBits - l); ++fill)
                        look[size_t(code << (kLookBits - l) | fill)] =
                            quint16(l << 8 | values[size_t(k)]);
            }
            maxCode[size_t(l)] = table.bits[l] ? code - 1 : -1;
            if (code >= 1 << l)
                return false;
            code <<= 1;
        }
        maxCode[17] = 0x7FFFFFFF; // a garbage code ends at 17 bits
        for (size_t bits = 0; !dc && bits < look.size(); ++bits) {
            const int length = look[bits] >> 8, symbol = look[bits] & 0xFF;
            const int run = symbol >> 4, size = symbol & 15;
            if (length == 0 || size == 0 || length + size > kLookBits)
                continue;
            const int extra = int(bits >> (kLookBits - length - size)) & ((1 << size) - 1);
            coefficient[bits] =
                qint32(quint32(extend(quint64(extra), size)) << 16) | run << 8 | (length + size);
        }
        for (int i = 0; dc && i < count; ++i)
            if (values[size_t(i)] > 15)
                return false;
        defined = true;
        return true;
    }
    // The symbol at the top of `bits`, and its length; a code that is none decodes as 0 after
    // 17 bits, as libjpeg decodes it.
    inline int decode(quint64 bits, int* length) const {
        if (const quint16 hit = look[size_t(bits >> (64 - kLookBits))]) {
            *length = hit >> 8;
            return hit & 0xFF;
        }
        for (int l = kLookBits + 1; l <= 16; ++l) {
            const auto code = qint32(bits >> (64 - l));
            if (code <= maxCode[size_t(l)]) {
                *length = l;
                return values[size_t(code + offset[size_t(l)]) & 0xFF];
            }
        }
        *length = 17;
        return 0;
    }
};

// Where the decoder is: the next bit, the end of the restart interval it is in, the predictors.
struct JpegScanIndex::State {
    quint64 position = 0;
    quint64 end = 0;
    std::array<int, 3> dc{};
};

JpegScanIndex::JpegScanIndex() = default;
JpegScanIndex::~JpegScanIndex() = default;

JpegScanIndex::Opened JpegScanIndex::open(const QString& path, qint64 size, QString* why) {
    m_file = std::make_unique<SourceFile>(path);
    *why = m_file->open();
    if (why->isEmpty() && m_file->size() != size)
        *why = QStringLiteral("it changed since the join began");
    std::FILE* stream = why->isEmpty() ? m_file->stream() : nullptr;
    if (!stream) {
        if (why->isEmpty())
            *why = QStringLiteral("it cannot be read");
        return Opened::Failed;
    }
    // State the jump may skip lives outside the guarded part.
    struct Reading {
        jpeg_decompress_struct cinfo{};
        JpegErrorManager errors{};
        jpeg_compress_struct standard{};
        bool standardMade = false;
        Opened opened = Opened::Ready;
    };
    auto r = std::make_unique<Reading>();
    r->cinfo.err = jpeg_std_error(&r->errors.pub);
    r->errors.pub.error_exit = onJpegError;
    r->errors.pub.emit_message = onJpegDataWarning;
    jpeg_create_decompress(&r->cinfo);
    Opened& opened = r->opened;
    if (setjmp(r->errors.jump) != 0) {
        *why = QString::fromLocal8Bit(r->errors.message);
        opened = Opened::Failed;
    } else {
        jpeg_decompress_struct& cinfo = r->cinfo;
        useJpegFileSource(&cinfo, stream);
        jpeg_read_header(&cinfo, TRUE);
        m_dataBegin = qint64(std::ftell(stream)) - qint64(cinfo.src->bytes_in_buffer);
        m_components = cinfo.num_components;
        m_restartInterval = int(cinfo.restart_interval);
        if (cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8 ||
            cinfo.comps_in_scan != cinfo.num_components || m_components > 3)
            opened = Opened::Unsupported;
        else if (size - m_dataBegin >= kMostCodedBytes)
            opened = Opened::Unsupported;
        int hMax = 1, vMax = 1;
        for (int i = 0; i < cinfo.comps_in_scan && opened == Opened::Ready; ++i) {
            const jpeg_component_info& comp = *cinfo.cur_comp_info[i];
            const auto k = size_t(comp.component_index);
            // A scan of one component is coded block by block whatever its sampling.
            m_h[k] = m_components > 1 ? comp.h_samp_factor : 1;
            m_v[k] = m_components > 1 ? comp.v_samp_factor : 1;
            hMax = std::max(hMax, m_h[k]);
            vMax = std::max(vMax, m_v[k]);
            m_scanOrder[size_t(i)] = comp.component_index;
            m_dcTable[size_t(i)] = comp.dc_tbl_no;
            m_acTable[size_t(i)] = comp.ac_tbl_no;
        }
        m_mcusAcross = int((cinfo.image_width + JDIMENSION(8 * hMax) - 1) / JDIMENSION(8 * hMax));
        m_mcusDown = int((cinfo.image_height + JDIMENSION(8 * vMax) - 1) / JDIMENSION(8 * vMax));
        // Without tables of its own (motion JPEG's frames), a picture is coded with the standard
        // ones, which libjpeg's encoder sets up by default.
        m_tables.assign(8, Table());
        for (int n = 0; n < NUM_HUFF_TBLS && opened == Opened::Ready; ++n) {
            for (int dc = 0; dc < 2; ++dc) {
                const JHUFF_TBL* table = dc ? cinfo.dc_huff_tbl_ptrs[n] : cinfo.ac_huff_tbl_ptrs[n];
                if (!table && n < 2) {
                    if (!r->standardMade) {
                        r->standard.err = cinfo.err;
                        jpeg_create_compress(&r->standard);
                        r->standardMade = true;
                        r->standard.in_color_space = JCS_RGB;
                        jpeg_set_defaults(&r->standard);
                    }
                    table = dc ? r->standard.dc_huff_tbl_ptrs[n] : r->standard.ac_huff_tbl_ptrs[n];
                }
                if (table && !m_tables[size_t(dc ? n : 4 + n)].build(*table, dc != 0)) {
                    *why = QStringLiteral("Bogus Huffman table definition");
                    opened = Opened::Failed;
                }
            }
        }
        // The start-of-scan segment names its tables in four bits each, and libjpeg checks
        // them only once it decodes: a number past the four tables is one never defined.
        for (int i = 0; i < m_components && opened == Opened::Ready; ++i)
            if (m_dcTable[size_t(i)] >= NUM_HUFF_TBLS || m_acTable[size_t(i)] >= NUM_HUFF_TBLS ||
                !m_tables[size_t(m_dcTable[size_t(i)])].defined ||
                !m_tables[size_t(4 + m_acTable[size_t(i)])].defined) {
                *why = QStringLiteral("Huffman table was not defined");
                opened = Opened::Failed;
            }
    }
    if (r->standardMade)
        jpeg_destroy_compress(&r->standard);
    jpeg_destroy_decompress(&r->cinfo);
    std::fclose(stream);
    if (opened == Opened::Unsupported)
        *why = QStringLiteral("its scan is not one sequential Huffman-coded scan");
    if (opened != Opened::Ready)
        m_file.reset();
    return opened;
}

QString JpegScanIndex::index(Entries entries) {
    m_everyMcu = entries == Entries::EveryMcu;
    // The coded data a few megabytes at a time, each byte stuffed after a 0xFF taken out and each
    // marker's place noted, up to the first marker that ends the scan: what follows the picture
    // in its file (another picture, a gain map) is not kept.
    struct Marker {
        quint32 at;
        int code;
    };
    std::vector<Marker> markers;
    const qint64 length = m_file->size() - m_dataBegin;
    m_data.clear();
    m_data.reserve(size_t(length) + kPadding); // touched only as far as it is filled
    std::vector<uchar> chunk(size_t(std::min<qint64>(length, kChunkBytes)));
    bool afterFF = false, ended = false;
    for (qint64 at = 0; at < length && !ended;) {
        QString problem;
        const qint64 n = std::min<qint64>(qint64(chunk.size()), length - at);
        if (!m_file->readAt(m_dataBegin + at, reinterpret_cast<char*>(chunk.data()), n, &problem))
            return problem;
        at += n;
        const uchar* p = chunk.data();
        const uchar* end = p + n;
        while (p < end) {
            if (afterFF) {
                const uchar code = *p++;
                if (code == 0xFF) // fill bytes before a marker
                    continue;
                afterFF = false;
                if (code == 0) {
                    m_data.push_back(0xFF);
                    continue;
                }
                markers.push_back({quint32(m_data.size()), code});
                if (code < 0xD0 || code > 0xD7) {
                    ended = true;
                    break;
                }
                continue;
            }
            const auto* ff = static_cast<const uchar*>(std::memchr(p, 0xFF, size_t(end - p)));
            m_data.insert(m_data.end(), p, ff ? ff : end);
            if (!ff)
                break;
            p = ff + 1;
            afterFF = true;
        }
    }
    m_file.reset();
    const size_t out = m_data.size();
    m_data.resize(out + kPadding, 0);
    const bool endsAtMarker =
        !markers.empty() && (markers.back().code < 0xD0 || markers.back().code > 0xD7);

    // Each restart interval ends at the next marker; without restarts the scan is one interval
    // up to the first marker.
    const qint64 mcus = qint64(m_mcusAcross) * m_mcusDown;
    const qint64 intervals =
        m_restartInterval > 0 ? (mcus + m_restartInterval - 1) / m_restartInterval : 1;
    m_intervalEnds.clear();
    for (qint64 i = 0; i < intervals; ++i)
        m_intervalEnds.push_back(size_t(i) < markers.size() ? markers[size_t(i)].at : quint32(out));
    m_entries.clear();
    m_entries.reserve(size_t(m_everyMcu ? mcus : m_mcusDown));
    State state;
    state.end = quint64(m_intervalEnds[0]) * 8;
    size_t interval = 0;
    for (int y = 0; y < m_mcusDown; ++y) {
        for (int x = 0; x < m_mcusAcross; ++x) {
            const qint64 m = qint64(y) * m_mcusAcross + x;
            if (m_restartInterval > 0 && m > 0 && m % m_restartInterval == 0) {
                // The marker between two intervals must be the next restart marker in turn.
                ++interval;
                if (interval > markers.size())
                    return QStringLiteral("Premature end of JPEG file");
                const Marker& marker = markers[interval - 1];
                if (marker.code != int(0xD0 + ((interval - 1) & 7)))
                    return restartMissing(marker.code, interval);
                state.position = quint64(marker.at) * 8;
                state.end = quint64(m_intervalEnds[interval]) * 8;
                state.dc = {};
            }
            if (m_everyMcu || x == 0) {
                Entry entry;
                entry.byte = quint32(state.position >> 3);
                entry.bit = quint8(state.position & 7);
                for (size_t c = 0; c < 3; ++c) {
                    if (state.dc[c] != qint16(state.dc[c]))
                        return QStringLiteral("Corrupt JPEG data: a DC coefficient beyond 16 bits");
                    entry.dc[c] = qint16(state.dc[c]);
                }
                m_entries.push_back(entry);
            }
            // The interval's data ended at a marker, or the file did.
            if (!decodeMcu(state, nullptr, x, y))
                return interval < markers.size()
                           ? QStringLiteral("Corrupt JPEG data: premature end of data segment")
                           : QStringLiteral("Premature end of JPEG file");
        }
    }
    // libjpeg then reads on to the end of the picture.
    if (!endsAtMarker)
        return QStringLiteral("Premature end of JPEG file");
    return {};
}

// The unstuffed data from a bit on: `bits` holds the next `count` of them at its top.
struct JpegScanIndex::BitReader {
    const uchar* data;
    quint64 position;
    quint64 bits = 0;
    int count = 0;
    // At least 32 bits on hand: a code and its extra bits.
    void ensure() {
        if (count < 32) {
            bits = bitsAt(data, position);
            count = 64 - int(position & 7);
        }
    }
    void skip(int n) {
        bits <<= n;
        count -= n;
        position += quint64(n);
    }
};

template <bool Store>
void JpegScanIndex::decodeBlock(BitReader& in, const Table& dc, const Table& ac, int* predictor,
                                qint16* block) {
    in.ensure();
    int length = 0;
    const int size = dc.decode(in.bits, &length);
    in.skip(length);
    if (size) {
        *predictor += extend(in.bits >> (64 - size), size);
        in.skip(size);
    }
    if constexpr (Store) {
        std::fill_n(block, 64, qint16(0));
        block[0] = qint16(*predictor);
    }
    for (int z = 1; z < 64; ++z) {
        in.ensure();
        // Most coefficients are short enough to be looked up whole.
        if (const qint32 fast = ac.coefficient[size_t(in.bits >> (64 - Table::kLookBits))]) {
            z += (fast >> 8) & 15;
            in.skip(fast & 31);
            if constexpr (Store)
                block[kNatural[size_t(z)]] = qint16(fast >> 16);
            continue;
        }
        const int symbol = ac.decode(in.bits, &length);
        in.skip(length);
        const int run = symbol >> 4, bits = symbol & 15;
        if (bits == 0) {
            if (run != 15)
                break;
            z += 15;
            continue;
        }
        z += run;
        const int value = extend(in.bits >> (64 - bits), bits);
        in.skip(bits);
        if constexpr (Store)
            block[kNatural[size_t(z)]] = qint16(value);
    }
}

bool JpegScanIndex::decodeMcu(State& state, Region* region, int x, int y) const {
    BitReader in{m_data.data(), state.position};
    for (int i = 0; i < m_components; ++i) {
        const auto k = size_t(m_scanOrder[size_t(i)]);
        const Table& dc = m_tables[size_t(m_dcTable[size_t(i)])];
        const Table& ac = m_tables[size_t(4 + m_acTable[size_t(i)])];
        for (int by = 0; by < m_v[k]; ++by) {
            for (int bx = 0; bx < m_h[k]; ++bx) {
                if (in.position > state.end)
                    return false;
                if (region)
                    decodeBlock<true>(in, dc, ac, &state.dc[k],
                                      region->block(int(k), x * m_h[k] + bx, y * m_v[k] + by));
                else
                    decodeBlock<false>(in, dc, ac, &state.dc[k], nullptr);
            }
        }
    }
    state.position = in.position;
    return state.position <= state.end;
}

void JpegScanIndex::decode(int x, int y, int across, int down, Region* region) const {
    region->mcuX = x;
    region->mcuY = y;
    for (size_t k = 0; k < size_t(m_components); ++k) {
        region->h[k] = m_h[k];
        region->v[k] = m_v[k];
        region->across[k] = across * m_h[k];
        region->down[k] = down * m_v[k];
        region->blocks[k].resize(size_t(region->across[k]) * size_t(region->down[k]) * 64);
    }
    for (int row = y; row < y + down; ++row) {
        const Entry& entry = m_entries[size_t(m_everyMcu ? row * m_mcusAcross + x : row)];
        State state;
        state.position = quint64(entry.byte) * 8 + entry.bit;
        for (size_t c = 0; c < 3; ++c)
            state.dc[c] = entry.dc[c];
        const int from = m_everyMcu ? x : 0;
        qint64 m = qint64(row) * m_mcusAcross + from;
        size_t interval = m_restartInterval > 0 ? size_t(m / m_restartInterval) : 0;
        state.end = quint64(m_intervalEnds[interval]) * 8;
        for (int column = from; column < x + across; ++column, ++m) {
            // Entries lie past any restart marker before them; one within the MCUs decoded in
            // turn is passed here.
            if (column > from && m_restartInterval > 0 && m % m_restartInterval == 0) {
                state.position = quint64(m_intervalEnds[interval]) * 8;
                state.end = quint64(m_intervalEnds[++interval]) * 8;
                state.dc = {};
            }
            decodeMcu(state, column >= x ? region : nullptr, column, row);
        }
    }
}

void JpegScanIndex::decodeColumn(int x, Region* region) const {
    decode(x, 0, 1, m_mcusDown, region);
}

void JpegScanIndex::decodeRow(int y, Region* region) const {
    decode(0, y, m_mcusAcross, 1, region);
}

} // namespace qw
