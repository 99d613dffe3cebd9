#include "engine/losslessjpeg.h"

#include "decode/jpegscanindex.h"
#include "decode/structurecheck.h"
#include "engine/joinengine.h"
#include "engine/sourcemetadata.h"
#include "platform/outputfile.h"
#include "platform/sourcefile.h"
#include "write/jpegwriter.h"

#include "platform/jpegerrors.h"
#include "platform/jpegsource.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qw {

namespace {

constexpr uchar kApp0 = 0xE0, kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2, kDht = 0xC4, kDqt = 0xDB,
                kDri = 0xDD, kSos = 0xDA, kApp1 = 0xE1, kApp2 = 0xE2, kApp14 = 0xEE, kCom = 0xFE;
constexpr int kMaxRestartInterval = 65535;
// Copied a few megabytes at a time: what is held is what is being copied.
constexpr qint64 kCopyBytes = qint64(4) << 20;

QString nameOf(const QString& path) {
    return QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
}

// One source's frame and tables, read from its marker segments.
struct Frame {
    QByteArray sof;          // payload of the frame header
    QByteArray tables;       // every DQT and DHT payload, in order
    QByteArray quantisation; // DQT payloads alone, to word the reason
    QByteArray profile;      // APP2 (ICC) and APP14 (Adobe transform) payloads
    QByteArray iccSegments;  // the ICC profile's APP2 segments, markers and all
    bool jfif = false, adobe = false;
    QByteArray sos;
    uchar sofMarker = 0;
    int restartInterval = 0;
    int width = 0, height = 0, components = 0;
    int mcuWidth = 8, mcuHeight = 8;
    int transform = 0; // as the picture is shown
    unsigned tablesUsed = 0;
    Quantisation quant{}; // natural order
    unsigned tablesDefined = 0;
};

// The order in which a DQT segment lists a table's entries (zigzag), as natural indices.
constexpr std::array<int, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Reads the tables of one DQT payload into the frame; false when it is malformed.
bool readQuantisation(const QByteArray& payload, Frame* frame) {
    const auto* p = reinterpret_cast<const uchar*>(payload.constData());
    qsizetype at = 0;
    while (at < payload.size()) {
        const int precision = p[at] >> 4, slot = p[at] & 15;
        const qsizetype length = precision ? 128 : 64;
        if (slot > 3 || precision > 1 || at + 1 + length > payload.size())
            return false;
        for (int i = 0; i < 64; ++i)
            frame->quant[size_t(slot)][size_t(kZigzag[size_t(i)])] =
                quint16(precision ? p[at + 1 + 2 * i] << 8 | p[at + 2 + 2 * i] : p[at + 1 + i]);
        frame->tablesDefined |= 1U << slot;
        at += 1 + length;
    }
    return true;
}

// Reads the frame of one source; empty when it can be copied, else why not.
QString readFrame(const SourceFile& file, const JpegStructure& structure, Frame* frame,
                  QByteArray* header) {
    header->append("\xFF\xD8", 2);
    for (const auto& segment : structure.segments) {
        QString problem;
        const QByteArray payload = file.read(segment.offset, segment.length, &problem);
        if (!problem.isEmpty())
            return problem;
        if (payload.size() != segment.length)
            return QStringLiteral("was cut short while being read");
        const uchar m = segment.marker;
        if (m >= 0xC0 && m <= 0xCF && m != kDht && m != 0xC8 && m != 0xCC) {
            frame->sofMarker = m;
            frame->sof = payload;
        } else if (m == kDqt) {
            frame->tables += payload;
            frame->quantisation += payload;
            if (!readQuantisation(payload, frame))
                return QStringLiteral("has a malformed quantisation table");
        } else if (m == kDht) {
            frame->tables += payload;
        } else if (m == 0xCC) {
            return QStringLiteral("is arithmetic-coded");
        } else if (m == kDri && payload.size() >= 2) {
            frame->restartInterval = uchar(payload[0]) << 8 | uchar(payload[1]);
        } else if (m == kApp2 || m == kApp14) {
            frame->profile += payload;
            frame->adobe = frame->adobe || (m == kApp14 && payload.startsWith("Adobe"));
        } else if (m == kSos) {
            frame->sos = payload;
        }
        frame->jfif = frame->jfif || (m == kApp0 && payload.startsWith(QByteArray("JFIF\0", 5)));
        const int length = int(payload.size()) + 2;
        const QByteArray whole =
            QByteArray(1, char(0xFF)) + char(m) + char(length >> 8) + char(length & 0xFF) + payload;
        if (m == kApp2 && payload.startsWith(QByteArray("ICC_PROFILE\0", 12)))
            frame->iccSegments += whole;
        // The joined picture keeps the first source's tables and its Adobe segment (which tells
        // how its colour is coded); what it says of itself is written as the JPEG writer writes
        // it, its DRI is the join's, and comments and other application data are the photo's own.
        if ((m >= kApp0 && m <= 0xEF && m != kApp14) || m == kDri || m == kCom || m == kSos)
            continue;
        header->append(whole);
    }
    if (frame->sofMarker == kSof2)
        return QStringLiteral("is progressive");
    if (frame->sofMarker != kSof0 && frame->sofMarker != kSof1)
        return QStringLiteral("is not a baseline or sequential JPEG");
    if (structure.scans != 1 || frame->sos.isEmpty())
        return QStringLiteral("has its data in more than one scan");
    const auto* s = reinterpret_cast<const uchar*>(frame->sof.constData());
    if (frame->sof.size() < 6 || s[0] != 8)
        return QStringLiteral("is not an 8-bit JPEG");
    frame->height = s[1] << 8 | s[2];
    frame->width = s[3] << 8 | s[4];
    frame->components = s[5];
    if (frame->components != 1 && frame->components != 3)
        return QStringLiteral("is neither colour (YCbCr) nor grey");
    if (frame->sof.size() < 6 + 3 * frame->components || uchar(frame->sos[0]) != frame->components)
        return QStringLiteral("has a scan that does not hold every component");
    int hMax = 1, vMax = 1;
    for (int c = 0; c < frame->components; ++c) {
        hMax = std::max(hMax, s[7 + 3 * c] >> 4);
        vMax = std::max(vMax, s[7 + 3 * c] & 15);
        if (s[8 + 3 * c] > 3 || !(frame->tablesDefined & 1U << s[8 + 3 * c]))
            return QStringLiteral("has a component without a quantisation table");
        frame->tablesUsed |= 1U << s[8 + 3 * c];
    }
    // libjpeg reads a grey picture sampled as if it were colour in iMCU rows of more than one
    // block row, which its blocks here do not follow.
    if (frame->components == 1 && s[7] != 0x11)
        return QStringLiteral("is grey with a sampling other than 1 x 1");
    // A scan of one component is made of single blocks whatever its sampling says.
    if (frame->components > 1) {
        frame->mcuWidth = 8 * hMax;
        frame->mcuHeight = 8 * vMax;
    }
    return {};
}

// The blocks' moves that show a picture as its EXIF orientation asks.
int blockTransform(QImageIOHandler::Transformations orientation) {
    using T = QImageIOHandler;
    switch (int(orientation)) {
    case T::TransformationMirror:
        return kMirrorX;
    case T::TransformationFlip:
        return kMirrorY;
    case T::TransformationRotate180:
        return kMirrorX | kMirrorY;
    case T::TransformationFlipAndRotate90: // the main diagonal
        return kTranspose;
    case T::TransformationRotate90:
        return kTranspose | kMirrorX;
    case T::TransformationMirrorAndRotate90: // the other diagonal
        return kTranspose | kMirrorX | kMirrorY;
    case T::TransformationRotate270:
        return kTranspose | kMirrorY;
    default:
        return 0;
    }
}

QuantTable transposed(const QuantTable& table) {
    QuantTable out{};
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            out[size_t(u * 8 + v)] = table[size_t(v * 8 + u)];
    return out;
}

// The frame as the picture shows upright: turned a quarter, its size, blocks, sampling and
// tables are transposed.
Frame turned(Frame frame, int transform) {
    if (!(transform & kTranspose))
        return frame;
    std::swap(frame.width, frame.height);
    std::swap(frame.mcuWidth, frame.mcuHeight);
    for (int c = 0; c < frame.components; ++c) {
        const auto sampling = uchar(frame.sof[7 + 3 * c]);
        frame.sof[7 + 3 * c] = char((sampling & 15) << 4 | sampling >> 4);
    }
    for (auto& table : frame.quant)
        table = transposed(table);
    return frame;
}

// Why the sources' coded data cannot be copied as it is; empty when it can, the sources then
// put in the column's order and the restart interval set.
QString copyRefusal(const JoinLayout& layout, const std::vector<Frame>& frames,
                    LosslessJpegJoin* join) {
    std::vector<size_t> order(layout.placements.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return layout.placements[a].at.y() < layout.placements[b].at.y();
    });
    for (size_t k = 0; k < frames.size(); ++k)
        if (frames[k].transform != 0)
            return nameOf(join->sources[k].path) +
                   QStringLiteral(" is turned by its EXIF orientation");
    qint64 y = 0;
    for (size_t k : order) {
        const Placement& place = layout.placements[k];
        if (place.at.x() != 0 || place.size.width() != layout.pieces[0].width || place.at.y() != y)
            return QStringLiteral("the pictures are not one column of one width without gaps");
        y += place.size.height();
    }
    if (y != layout.pieces[0].height)
        return QStringLiteral("the pictures do not fill the joined picture");
    const Frame& first = frames[order[0]];
    std::vector<qint64> mcus;
    for (size_t k : order) {
        const QString name = nameOf(join->sources[k].path);
        if (frames[k].quantisation != first.quantisation)
            return name + QStringLiteral(" has other quantisation tables, which divide evenly: "
                                         "the coarser pictures' coefficients are multiplied to "
                                         "the finer tables");
        if (frames[k].tables != first.tables)
            return name + QStringLiteral(" has other Huffman tables");
        if (frames[k].restartInterval != first.restartInterval)
            return name + QStringLiteral(" has another restart interval");
        const Frame& f = frames[k];
        const qint64 across = (f.width + f.mcuWidth - 1) / f.mcuWidth;
        mcus.push_back(across * ((f.height + f.mcuHeight - 1) / f.mcuHeight));
    }
    // Every picture but the last must end where an interval does, so that the marker put
    // after it is where the decoder expects one; without markers of their own, a picture is
    // one interval.
    qint64 interval = first.restartInterval;
    if (interval == 0 && order.size() > 1) {
        interval = mcus[0];
        if (interval > kMaxRestartInterval)
            return nameOf(join->sources[order[0]].path) +
                   QStringLiteral(" has %1 blocks and no restart markers, more than one restart "
                                  "interval can span")
                       .arg(interval);
    }
    for (size_t i = 0; interval > 0 && i < mcus.size(); ++i) {
        const bool last = i + 1 == mcus.size();
        const bool fits = first.restartInterval > 0
                              ? last || mcus[i] % interval == 0
                              : (last ? mcus[i] <= interval : mcus[i] == interval);
        if (!fits)
            return nameOf(join->sources[order[i]].path) +
                   QStringLiteral(" does not end where a restart interval does");
    }
    join->restartInterval = int(interval);
    std::vector<LosslessJpegJoin::Source> sorted;
    for (size_t k : order)
        sorted.push_back(join->sources[k]);
    join->sources = sorted;
    return {};
}

// The segments the JPEG writer puts behind SOI, for this join: JFIF with the resolution, the
// EXIF block, the colour profile.
QByteArray metadataSegments(const LosslessJpegJoin& join) {
    QByteArray out;
    const auto segment = [&](uchar marker, const QByteArray& payload) {
        const int length = int(payload.size()) + 2;
        out.append(char(0xFF)).append(char(marker)).append(char(length >> 8));
        out.append(char(length & 0xFF)).append(payload);
    };
    const OutputMetadata& metadata = join.metadata;
    if (join.jfif) {
        // Version 1.01, as libjpeg writes it; with no resolution an aspect ratio of 1:1.
        const bool dpi = join.writeMetadata && metadata.hasResolution();
        const int x = dpi ? int(std::lround(metadata.dotsPerInchX)) : 1;
        const int y = dpi ? int(std::lround(metadata.dotsPerInchY)) : 1;
        const char jfif[] = {'J',
                             'F',
                             'I',
                             'F',
                             0,
                             1,
                             1,
                             char(dpi ? 1 : 0),
                             char(x >> 8),
                             char(x & 0xFF),
                             char(y >> 8),
                             char(y & 0xFF),
                             0,
                             0};
        segment(kApp0, QByteArray(jfif, sizeof jfif));
    }
    if (join.writeMetadata) {
        if (const QByteArray exif = exifBlock(metadata); !exif.isEmpty())
            segment(kApp1, QByteArray("Exif\0\0", 6) + exif);
    }
    if (!join.iccSegments.isEmpty()) {
        out.append(join.iccSegments);
    } else if (join.writeMetadata && metadata.srgb) {
        // In chunks as ICC_PROFILE segments hold them.
        const QByteArray profile = srgbProfile();
        constexpr qsizetype chunk = 65519;
        const int count = int((profile.size() + chunk - 1) / chunk);
        for (int k = 0; k < count; ++k)
            segment(kApp2, QByteArray("ICC_PROFILE\0", 12) + char(k + 1) + char(count) +
                               profile.mid(k * chunk, chunk));
    }
    return out;
}

// --- Coefficients coded again -----------------------------------------------------------------
//
// libjpeg's coefficient interface keeps a whole picture's coefficients in its virtual arrays.
// Here the arrays are our own: the memory manager's three array calls are replaced, so that a
// source's reader (jpeg_read_coefficients) fills one iMCU row at a time into a ring of a few
// (about 1 MiB shared by the pictures side by side), and the joined picture's rows are put
// together one at a time from the sources' rows as they come and background blocks between
// them, then coded in stripes (see below). Memory: a ring of iMCU rows a source being read, a
// few stripes of the join. A picture turned so that its rows as shown are not its stored rows
// is read by JpegScanIndex instead (its coded bytes and an index of its scan), into a ring of
// two rows as shown.
//
// A few threads read every source, whatever the count side by side: each takes the next source
// in turn and decodes it until the slot of its next row is still the writer's. The source is
// then put aside by jumping out of the array hook, which libjpeg calls before it touches the
// row's first block: its state is then what it is between two rows, and jpeg_read_coefficients
// called again goes on from that row, as it does after a suspended read.

struct BlockRows {
    int blocksAcross = 0;
    int rowsPerSlot = 0;             // the component's blocks a iMCU row high
    int slotCount = 0;               // two, or every iMCU row of a picture held whole
    std::vector<JCOEF> coefficients; // DCTSIZE2 a block
    std::vector<JBLOCKROW> rows;
    size_t slotCoefficients() const {
        return size_t(blocksAcross) * size_t(rowsPerSlot) * DCTSIZE2;
    }
    void allocate(int count) {
        slotCount = count;
        coefficients.assign(slotCoefficients() * size_t(count), JCOEF(0));
        rows.resize(size_t(rowsPerSlot) * size_t(count));
        for (size_t r = 0; r < rows.size(); ++r)
            rows[r] = reinterpret_cast<JBLOCKROW>(coefficients.data() +
                                                  r * size_t(blocksAcross) * DCTSIZE2);
    }
    JBLOCKARRAY slot(int s) { return rows.data() + size_t(s) * size_t(rowsPerSlot); }
    // Every block of the slot flat: only its DC coefficient set.
    void fill(int s, JCOEF dc) {
        JCOEF* begin = coefficients.data() + size_t(s) * slotCoefficients();
        std::fill_n(begin, slotCoefficients(), JCOEF(0));
        if (dc != 0)
            for (size_t i = 0; i < slotCoefficients(); i += DCTSIZE2)
                begin[i] = dc;
    }
};

JCOEF flatDc(QRgb colour, int component, int components, int quantiser);

// How many pictures one iMCU row of a join coded again may reach: each holds a file open and
// its decoder's state while the row is written.
constexpr int kMaxLosslessAcross = 256;
// The threads that read the sources of a join coded again, at most.
constexpr int kMaxReaderThreads = 4;
// How a source's reading ended on a thread, besides an error or its end.
constexpr int kStopped = 2, kPaused = 3;

struct Reader;

// A picture read as it streams holds a ring of its iMCU rows, so that its reader can run a few
// rows ahead of the writer rather than in step with it: about this much shared by the pictures
// that lie side by side (a row of photos holds two rows each, as many as it needs).
constexpr qint64 kReadAheadBytes = qint64(1) << 20;
// An iMCU row's coefficients at this width, at most (16 x 16 pixels an MCU at 4:2:0, 6 blocks
// of 128 bytes).
qint64 coefficientRowBytes(int width) {
    return qint64(width / 16 + 1) * 6 * 128;
}
// The most pictures that lie side by side in one iMCU row of the join: counted row by row from
// where each picture begins and ends, so that a column of thousands is not compared pair by pair.
int mostSideBySide(const LosslessJpegJoin& join) {
    int rows = 0;
    for (const auto& place : join.placed)
        rows = std::max(rows, place.mcuY + place.mcuRows);
    std::vector<int> change(size_t(rows) + 1, 0);
    for (const auto& place : join.placed) {
        ++change[size_t(place.mcuY)];
        --change[size_t(place.mcuY + place.mcuRows)];
    }
    int most = 1, now = 0;
    for (const int n : change)
        most = std::max(most, now += n);
    return most;
}
// The rows a picture of this width holds, `across` of them side by side.
int ringRows(int width, int across) {
    const qint64 share = kReadAheadBytes / std::max(1, across);
    return int(std::clamp<qint64>(share / coefficientRowBytes(width), 2, 16));
}

// The threads reading the sources, and the one lock over every source's progress.
struct ReaderPool {
    std::mutex mutex;
    std::condition_variable work;     // a source to read, or the end
    std::condition_variable progress; // a row in, or a source ended
    std::deque<Reader*> queue;
    std::vector<std::thread> threads;
    bool stopping = false;

    // As many threads as asked, or at least one; false when none starts.
    bool start(int count) {
        for (int k = 0; k < count; ++k) {
            try {
                threads.emplace_back([this] { run(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return !threads.empty();
    }
    void run();
    // Under the lock: the queued source to read next, this one if it is queued; nullptr when
    // none is. And where it stands once read for a while.
    Reader* take(Reader* preferred);
    void settle(Reader* r, int outcome);
    ~ReaderPool() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        work.notify_all();
        for (auto& thread : threads)
            thread.join();
    }
};

// One source, read an iMCU row at a time by whichever of the pool's threads takes it.
struct Reader {
    enum class State { Queued, Running, Waiting, Ended };
    jpeg_decompress_struct cinfo{};
    JpegErrorManager errors{};
    jpeg_memory_mgr* mem = nullptr;
    std::vector<std::unique_ptr<BlockRows>> arrays; // one a component, in request order
    std::FILE* stream = nullptr;
    ReaderPool* pool = nullptr;
    bool whole = false; // every row held: a picture turned that could not be indexed
    int ring = 2;       // else the rows held, read ahead of the writer
    // A picture turned other than by a mirror left to right, read from an index of its scan:
    // each row of it as shown (a stored MCU column, or row from the bottom) decoded into a ring
    // of two, `rows` being its rows as shown.
    std::unique_ptr<JpegScanIndex> scan;
    std::array<JpegScanIndex::Region, 2> shown;
    int transform = 0;
    bool indexed = false;
    bool headerRead = false;
    int rows = 0; // the source's iMCU rows
    // Under the pool's lock:
    State state = State::Queued;
    int filling = -1;  // the iMCU row being decoded
    int complete = -1; // every row up to this one is in
    int released = -1; // every row up to this one the writer has taken
    int pausedAt = 0;  // the row whose slot was not yet free
    QString error;

    static Reader* of(j_common_ptr c) { return static_cast<Reader*>(c->client_data); }

    static jvirt_barray_ptr request(j_common_ptr c, int, boolean, JDIMENSION blocksPerRow,
                                    JDIMENSION, JDIMENSION maxAccess) {
        Reader* r = of(c);
        auto array = std::make_unique<BlockRows>();
        array->blocksAcross = int(blocksPerRow);
        array->rowsPerSlot = int(maxAccess);
        r->arrays.push_back(std::move(array));
        return reinterpret_cast<jvirt_barray_ptr>(r->arrays.back().get());
    }
    static void realize(j_common_ptr c) {
        Reader* r = of(c);
        for (auto& array : r->arrays)
            array->allocate(r->whole ? r->rows : r->ring);
    }
    static JBLOCKARRAY access(j_common_ptr c, jvirt_barray_ptr ptr, JDIMENSION startRow, JDIMENSION,
                              boolean) {
        Reader* r = of(c);
        auto* array = reinterpret_cast<BlockRows*>(ptr);
        const int row = int(startRow) / array->rowsPerSlot;
        if (row != r->filling) {
            if (const int jump = r->moveTo(row); jump != 0)
                std::longjmp(r->errors.jump, jump);
        }
        return array->slot(r->whole ? row : row % r->ring);
    }
    // The row before is complete; 0 when the slot for this one is free, else why not.
    int moveTo(int row) {
        {
            std::lock_guard lock(pool->mutex);
            complete = row - 1;
            pool->progress.notify_all();
            if (pool->stopping)
                return kStopped;
            if (!whole && released < row - ring) {
                pausedAt = row;
                return kPaused;
            }
            filling = row;
        }
        if (!whole) // the entropy decoder adds to zeroed blocks
            for (auto& array : arrays)
                array->fill(row % ring, 0);
        return 0;
    }
    // Decodes on a pool thread until the source ends (0), waits for the writer (kPaused) or the
    // pool stops; libjpeg's own errors leave `error` set. Everything that lasts lives in the
    // reader, so a jump leaves nothing indeterminate.
    int advance() {
        if (scan)
            return advanceIndexed();
        const int outcome = setjmp(errors.jump);
        if (outcome == 0) {
            if (!headerRead) {
                jpeg_read_header(&cinfo, TRUE);
                headerRead = true;
            }
            jpeg_read_coefficients(&cinfo);
            jpeg_finish_decompress(&cinfo);
            return 0;
        }
        if (outcome == kPaused || outcome == kStopped)
            return outcome;
        std::lock_guard lock(pool->mutex);
        error = QString::fromLocal8Bit(errors.message);
        return 0;
    }
    int advanceIndexed() {
        if (!indexed) {
            const QString damage =
                scan->index((transform & kTranspose) ? JpegScanIndex::Entries::EveryMcu
                                                     : JpegScanIndex::Entries::RowStarts);
            if (!damage.isEmpty()) {
                std::lock_guard lock(pool->mutex);
                error = damage;
                return 0;
            }
            indexed = true;
        }
        for (int row = filling + 1; row < rows; row = filling + 1) {
            if (const int jump = moveTo(row); jump != 0)
                return jump;
            const int stored = (transform & kMirrorY) ? rows - 1 - row : row;
            if (transform & kTranspose)
                scan->decodeColumn(stored, &shown[size_t(row & 1)]);
            else
                scan->decodeRow(stored, &shown[size_t(row & 1)]);
        }
        return 0;
    }
    bool open(const QString& path, qint64 size, QString* problem) {
        SourceFile file(path);
        *problem = file.open();
        if (problem->isEmpty() && file.size() != size)
            *problem = QStringLiteral("it changed since the join began");
        if (!problem->isEmpty())
            return false;
        stream = file.stream();
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = onJpegError;
        errors.pub.emit_message = onJpegDataWarning;
        jpeg_create_decompress(&cinfo);
        cinfo.client_data = this;
        mem = cinfo.mem;
        mem->request_virt_barray = request;
        mem->realize_virt_arrays = realize;
        mem->access_virt_barray = access;
        useJpegFileSource(&cinfo, stream);
        return true;
    }
    ~Reader() {
        if (mem)
            jpeg_destroy_decompress(&cinfo);
        if (stream)
            std::fclose(stream);
    }
};

void ReaderPool::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        work.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping)
            return;
        Reader* r = take(nullptr);
        lock.unlock();
        const int outcome = r->advance();
        lock.lock();
        settle(r, outcome);
    }
}

Reader* ReaderPool::take(Reader* preferred) {
    auto at = std::find(queue.begin(), queue.end(), preferred);
    if (at == queue.end())
        at = queue.begin();
    if (at == queue.end())
        return nullptr;
    Reader* r = *at;
    queue.erase(at);
    r->state = Reader::State::Running;
    return r;
}

void ReaderPool::settle(Reader* r, int outcome) {
    if (outcome == kPaused && r->released >= r->pausedAt - r->ring) {
        r->state = Reader::State::Queued; // the writer took a row meanwhile
        queue.push_back(r);
        work.notify_one();
    } else if (outcome == kPaused) {
        r->state = Reader::State::Waiting;
    } else if (outcome == 0) {
        // The last a thread does with it: the writer may let it go from here on.
        r->complete = r->rows - 1;
        r->state = Reader::State::Ended;
    }
    progress.notify_all();
}

// The joined picture's coefficients, asked for by libjpeg's writer an iMCU row at a time.
struct Assembly {
    Assembly(const LosslessJpegJoin& planned, OutputFile& file,
             const std::function<void(size_t)>& onDone, const std::atomic<bool>* cancel)
        : out(&file)
        , join(&planned)
        , readers(planned.placed.size())
        , cancelled(cancel)
        , done(&onDone) {
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = onJpegError;
        jpeg_create_compress(&cinfo);
        cinfo.client_data = this;
        // The model's errors end in the same place as the writer's.
        model.err = cinfo.err;
        jpeg_create_decompress(&model);
    }
    ~Assembly() {
        pool.reset(); // no thread is reading any more
        readers.clear();
        jpeg_destroy_compress(&cinfo);
        jpeg_destroy_decompress(&model);
    }
    bool encode(std::FILE* modelStream);
    [[gnu::noinline]] void setUp();
    void configure(j_compress_ptr c, int height) const;
    bool codeInStripes(int cores);

    jpeg_compress_struct cinfo{};
    JpegErrorManager errors{};
    jpeg_decompress_struct model{};
    QString problem;
    OutputFile* out = nullptr;
    std::vector<std::unique_ptr<BlockRows>> arrays; // the iMCU row being put together
    int mcuPixels = 8;                              // an iMCU row's height
    std::vector<bool> covered; // by iMCU row: every MCU a picture's, no background laid first
    std::vector<JCOEF> backgroundDc;
    int assembled = -1;
    const LosslessJpegJoin* join = nullptr;
    // Where each coefficient of a turned or scaled picture's block comes from, what it is
    // multiplied by (the turn's sign times the tables' ratio), and how large it may become.
    struct Move {
        std::array<int, DCTSIZE2> from{}, times{}, limit{};
        std::array<float, DCTSIZE2> ratio{}; // requantised: the turn's sign times the tables'
        bool scaled = false;                 // else only moved and negated
        bool requantised = false;
        bool inPlace = false; // every coefficient stays where it is
    };
    // A block requantised: each coefficient times its own table's entry over the join's,
    // rounded to the nearest and held to what a baseline scan can code (1023 for the DC too, so
    // that the difference of two neighbours fits its 11 bits).
    static void requantise(const JCOEF* block, const Move& move, JCOEF* target) {
        // Without branches, so that it runs eight coefficients at a time.
        const auto one = [&](size_t k, int value) {
            const float scaled = float(value) * move.ratio[k];
            const int rounded = int(scaled + std::copysign(0.5f, scaled));
            target[k] = JCOEF(std::min(std::max(rounded, -1023), 1023));
        };
        if (move.inPlace) {
            for (size_t k = 0; k < DCTSIZE2; ++k)
                one(k, block[k]);
        } else {
            for (size_t k = 0; k < DCTSIZE2; ++k)
                one(k, block[move.from[k]]);
        }
    }
    std::vector<std::vector<Move>> moves; // a picture, a component
    std::unique_ptr<ReaderPool> pool;
    std::vector<std::unique_ptr<Reader>> readers;
    std::vector<int> hSamp, vSamp;
    const std::atomic<bool>* cancelled = nullptr;
    const std::function<void(size_t)>* done = nullptr;
    QString error;
    int damaged = -1;   // the placement whose data turned out damaged
    int sideBySide = 1; // the most pictures side by side

    static Assembly* of(j_common_ptr c) { return static_cast<Assembly*>(c->client_data); }
    // Puts iMCU row `row` of the join together: background, then each source's blocks.
    bool assemble(int row) {
        if (cancelled && cancelled->load())
            return false;
        for (size_t c = 0; c < arrays.size() && !covered[size_t(row)]; ++c)
            arrays[c]->fill(0, backgroundDc[c]);
        // Every picture the row reaches is begun before any is waited for, so that they are
        // read side by side. A turned one is begun its own height ahead, so that it is indexed
        // (or read whole) while the rows above it are written; one read as it streams as many
        // rows ahead as it holds, so that a column's next picture is read while the one above is
        // written.
        for (size_t i = 0; i < join->placed.size(); ++i) {
            const auto& place = join->placed[i];
            const int own = row - place.mcuY;
            const int ahead = place.whole() ? place.mcuRows : ringRows(place.width, sideBySide);
            if (own >= -ahead && own < place.mcuRows && !readers[i] && !startReader(i))
                return false;
        }
        for (size_t i = 0; i < join->placed.size(); ++i) {
            const auto& place = join->placed[i];
            const int own = row - place.mcuY;
            if (own < 0 || own >= place.mcuRows)
                continue;
            std::unique_ptr<Reader>& reader = readers[i];
            if (!waitFor(*reader, reader->whole ? reader->rows - 1 : own)) {
                // As the decoder words it, so that the join leaves the picture out.
                error = QStringLiteral("Cannot load \"%1\": the JPEG data is damaged (%2).")
                            .arg(QDir::toNativeSeparators(place.path),
                                 reader->error.isEmpty() ? QStringLiteral("it ends early")
                                                         : reader->error);
                damaged = int(i);
                return false;
            }
            const size_t components =
                reader->scan ? size_t(reader->scan->components()) : reader->arrays.size();
            for (size_t c = 0; c < arrays.size() && c < components; ++c)
                if (!place.transform && place.scale.empty())
                    copyRow(*reader->arrays[c], own, place.mcuX * hSamp[c], *arrays[c]);
                else if (!moveRow(place, i, c, *reader, own, *arrays[c]))
                    return false;
            release(*reader, own);
            if (own + 1 == place.mcuRows) {
                reader.reset(); // ended: no thread holds it
                if (*done)
                    (*done)(i);
            }
        }
        assembled = row;
        return true;
    }
    // A picture's iMCU row as stored, into the join's row at block x.
    static void copyRow(BlockRows& from, int own, int x, BlockRows& to) {
        const int across = std::min(from.blocksAcross, to.blocksAcross - x);
        for (int r = 0; r < to.rowsPerSlot; ++r)
            std::memcpy(to.slot(0)[r] + x, from.slot(own % from.slotCount)[r],
                        size_t(across) * sizeof(JBLOCK));
    }
    // Output row `own` of a turned or scaled picture: each of its blocks found where the turn
    // takes it from (a transpose swaps rows and columns; a mirror reverses the order), and each
    // coefficient moved and multiplied as the block's turn and the join's table ask: a mirror
    // negates the odd horizontal (or vertical) frequencies, a transpose swaps u and v.
    bool moveRow(const LosslessJpegJoin::Placed& place, size_t picture, size_t c, Reader& reader,
                 int own, BlockRows& to) {
        const bool transpose = place.transform & kTranspose;
        const bool mirrorX = place.transform & kMirrorX, mirrorY = place.transform & kMirrorY;
        const Move& move = moves[picture][c];
        // The picture's blocks as stored (whole to the last iMCU row), and as shown. Read from
        // its index, the row as shown holds the stored blocks it needs.
        const JpegScanIndex* scan = reader.scan.get();
        const JpegScanIndex::Region& shown = reader.shown[size_t(own & 1)];
        BlockRows* from = scan ? nullptr : reader.arrays[c].get();
        const int storedAcross = scan ? scan->blocksAcross(int(c)) : from->blocksAcross;
        const int storedDown = scan ? scan->blocksDown(int(c))
                                    : from->rowsPerSlot * (place.whole() ? from->slotCount : 1);
        const int shownAcross = transpose ? storedDown : storedAcross;
        const int shownDown = transpose ? storedAcross : storedDown;
        const int x0 = place.mcuX * hSamp[c];
        const int across = std::min(shownAcross, to.blocksAcross - x0);
        // Column by column, so that a transposed picture's blocks are read side by side.
        for (int ox = 0; ox < across; ++ox) {
            const int x1 = mirrorX ? shownAcross - 1 - ox : ox;
            for (int r = 0; r < to.rowsPerSlot; ++r) {
                const int oy = own * to.rowsPerSlot + r;
                const int y1 = mirrorY ? shownDown - 1 - oy : oy;
                JBLOCKROW row = to.slot(0)[r] + x0;
                const int sx = transpose ? y1 : x1, sy = transpose ? x1 : y1;
                const JCOEF* block =
                    scan            ? shown.block(int(c), sx, sy)
                    : place.whole() ? from->slot(0)[sy][sx]
                                    : from->slot(own % from->slotCount)[sy % from->rowsPerSlot][sx];
                JCOEF* target = row[ox];
                if (!move.scaled) {
                    for (int k = 0; k < DCTSIZE2; ++k)
                        target[k] = JCOEF(block[move.from[size_t(k)]] * move.times[size_t(k)]);
                    continue;
                }
                if (move.requantised) {
                    requantise(block, move, target);
                    continue;
                }
                for (int k = 0; k < DCTSIZE2; ++k) {
                    const int value = block[move.from[size_t(k)]] * move.times[size_t(k)];
                    if (value > move.limit[size_t(k)] || value < -move.limit[size_t(k)]) {
                        error = QStringLiteral("%1 has coefficients beyond what the join's finer "
                                               "quantisation table can hold")
                                    .arg(nameOf(place.path));
                        return false;
                    }
                    target[k] = JCOEF(value);
                }
            }
        }
        return true;
    }
    bool startReader(size_t i) {
        const auto& place = join->placed[i];
        readers[i] = std::make_unique<Reader>();
        Reader& reader = *readers[i];
        reader.rows = place.sourceMcuRows;
        reader.whole = place.whole();
        reader.ring = ringRows(place.width, sideBySide);
        reader.pool = pool.get();
        QString why;
        // A turned picture is indexed rather than read whole, but for a scan the index does
        // not read (progressive or arithmetic-coded pictures are refused before this, so only
        // coded data of 4 GiB or more).
        auto scan = place.whole() ? std::make_unique<JpegScanIndex>() : nullptr;
        const auto opened = scan ? scan->open(place.path, place.dataBytes, &why)
                                 : JpegScanIndex::Opened::Unsupported;
        if (opened == JpegScanIndex::Opened::Ready) {
            reader.scan = std::move(scan);
            reader.whole = false;
            reader.ring = 2; // its rows as shown, two of them
            reader.rows = place.mcuRows;
            reader.transform = place.transform;
        }
        if (opened == JpegScanIndex::Opened::Failed ||
            (!reader.scan && !reader.open(place.path, place.dataBytes, &why))) {
            error = QStringLiteral("Cannot read %1: %2").arg(nameOf(place.path), why);
            return false;
        }
        std::lock_guard lock(pool->mutex);
        pool->queue.push_back(&reader);
        pool->work.notify_one();
        return true;
    }
    // Until the source's row is in, reading queued sources meanwhile; false when reading it
    // failed.
    bool waitFor(Reader& reader, int row) {
        std::unique_lock lock(pool->mutex);
        while (reader.complete < row && reader.state != Reader::State::Ended) {
            if (Reader* r = pool->take(&reader)) {
                lock.unlock();
                const int outcome = r->advance();
                lock.lock();
                pool->settle(r, outcome);
            } else {
                pool->progress.wait(lock);
            }
        }
        return reader.error.isEmpty() && reader.complete >= row;
    }
    void release(Reader& reader, int row) {
        std::lock_guard lock(pool->mutex);
        reader.released = row;
        if (reader.state == Reader::State::Waiting && row >= reader.pausedAt - reader.ring) {
            reader.state = Reader::State::Queued;
            pool->queue.push_back(&reader);
            pool->work.notify_one();
        }
    }
};

// The DC coefficient of a flat block of the background's level in component c.
JCOEF flatDc(QRgb colour, int component, int components, int quantiser) {
    const double r = qRed(colour), g = qGreen(colour), b = qBlue(colour);
    const double level = component == 0 || components == 1 ? 0.299 * r + 0.587 * g + 0.114 * b
                         : component == 1 ? -0.168736 * r - 0.331264 * g + 0.5 * b + 128
                                          : 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
    return JCOEF(std::lround((level - 128) * 8 / quantiser));
}

// The join's frame, as the model (the first source) and the plan make it, `height` rows high.
// Only reads the model, so the stripes' coders on other threads call it too.
void Assembly::configure(j_compress_ptr c, int height) const {
    // libjpeg's declaration wants it writable; it only reads it.
    jpeg_copy_critical_parameters(const_cast<j_decompress_ptr>(&model), c);
    c->image_width = JDIMENSION(join->width);
    c->image_height = JDIMENSION(height);
    c->optimize_coding = FALSE; // every stripe codes with the same, standard, tables
    c->restart_interval = 0;
    // libjpeg took the model's JFIF resolution over; the join's is the one to write.
    c->density_unit = 0;
    c->X_density = c->Y_density = 1;
    c->JFIF_major_version = 1;
    c->JFIF_minor_version = 1;
    if (join->writeMetadata && join->metadata.hasResolution()) {
        c->density_unit = 1; // dots per inch
        c->X_density = UINT16(std::lround(join->metadata.dotsPerInchX));
        c->Y_density = UINT16(std::lround(join->metadata.dotsPerInchY));
    }
    // The first picture turned a quarter: the join's frame is its frame as shown.
    for (int k = 0; k < c->num_components && join->transposed; ++k)
        std::swap(c->comp_info[k].h_samp_factor, c->comp_info[k].v_samp_factor);
    for (int n = 0; n < NUM_QUANT_TBLS; ++n) {
        if (!(join->tablesUsed & 1U << n))
            continue;
        if (!c->quant_tbl_ptrs[n])
            c->quant_tbl_ptrs[n] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(c));
        std::copy_n(join->tables[size_t(n)].begin(), DCTSIZE2, c->quant_tbl_ptrs[n]->quantval);
    }
}

// Sets up the join's frame from the first source's (tables and colour profile included, read
// on this thread) and writes it; false with `problem` set, or empty when cancelled. State lives
// in the assembly, so a longjmp leaves nothing indeterminate.
bool Assembly::encode(std::FILE* modelStream) {
    errors.message[0] = '\0';
    if (setjmp(errors.jump) != 0) {
        problem = !error.isEmpty() ? error : QString::fromLocal8Bit(errors.message);
        return false;
    }
    useJpegFileSource(&model, modelStream);
    jpeg_read_header(&model, TRUE);
    configure(&cinfo, join->height);
    setUp();
    // Two threads a core, at most four, and no more than pictures lie side by side: on a machine
    // shared with other work, one a core left the row a third slower than a thread a picture.
    sideBySide = mostSideBySide(*join);
    const int cores = int(std::max(1U, std::thread::hardware_concurrency()));
    pool = std::make_unique<ReaderPool>();
    if (!pool->start(std::min({2 * cores, kMaxReaderThreads, sideBySide}))) {
        problem = QStringLiteral("no thread could be started to read the pictures");
        return false;
    }
    return codeInStripes(cores);
}

// The join's arrays of one iMCU row and the background's blocks.
void Assembly::setUp() {
    const int components = cinfo.num_components;
    int hMax = 1, vMax = 1;
    for (int k = 0; k < components && components > 1; ++k) {
        hMax = std::max(hMax, cinfo.comp_info[k].h_samp_factor);
        vMax = std::max(vMax, cinfo.comp_info[k].v_samp_factor);
    }
    for (int c = 0; c < components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const int h = components > 1 ? comp.h_samp_factor : 1;
        const int v = components > 1 ? comp.v_samp_factor : 1;
        auto array = std::make_unique<BlockRows>();
        array->blocksAcross = (join->width + 8 * hMax - 1) / (8 * hMax) * h;
        array->rowsPerSlot = v;
        array->allocate(1);
        arrays.push_back(std::move(array));
        hSamp.push_back(h);
        vSamp.push_back(v);
        backgroundDc.push_back(flatDc(join->background, c, components,
                                      cinfo.quant_tbl_ptrs[comp.quant_tbl_no]->quantval[0]));
    }
    for (const auto& place : join->placed) {
        moves.emplace_back(size_t(components));
        const bool transpose = place.transform & kTranspose;
        for (int c = 0; c < components; ++c) {
            Move& move = moves.back()[size_t(c)];
            move.scaled = !place.scale.empty();
            move.requantised = !place.divisor.empty();
            move.inPlace = !transpose;
            for (int v = 0; v < DCTSIZE; ++v)
                for (int u = 0; u < DCTSIZE; ++u) {
                    const size_t k = size_t(v * DCTSIZE + u);
                    const int stored = transpose ? u * DCTSIZE + v : v * DCTSIZE + u;
                    const bool negated = ((place.transform & kMirrorX) && (u & 1)) !=
                                         ((place.transform & kMirrorY) && (v & 1));
                    move.from[k] = stored;
                    move.times[k] =
                        (negated ? -1 : 1) *
                        (place.scale.empty() ? 1 : place.scale[size_t(c)][size_t(stored)]);
                    // What an 8-bit baseline scan can code: DC up to 11 bits, AC up to 10.
                    move.limit[k] = k == 0 ? 2047 : 1023;
                    if (move.requantised)
                        move.ratio[k] =
                            float(move.times[k]) / float(place.divisor[size_t(c)][size_t(stored)]);
                }
        }
    }
    mcuPixels = 8 * vMax;
    // The rows whose MCUs every picture there covers, each writing all of its blocks.
    const int mcuWidth = 8 * hMax;
    std::vector<int> mcus(size_t((join->height + mcuPixels - 1) / mcuPixels) + 1, 0);
    for (const auto& place : join->placed) {
        const int wide = (place.width + mcuWidth - 1) / mcuWidth;
        mcus[size_t(place.mcuY)] += wide;
        mcus[size_t(std::min(place.mcuY + place.mcuRows, int(mcus.size()) - 1))] -= wide;
    }
    const int across = (join->width + mcuWidth - 1) / mcuWidth;
    covered.assign(mcus.size(), false);
    int sum = 0;
    for (size_t row = 0; row + 1 < mcus.size(); ++row) {
        sum += mcus[row];
        covered[row] = sum >= across;
    }
}

// --- The joined rows coded on every core ----------------------------------------------------
//
// Huffman coding runs from one restart marker to the next: the joined picture is cut into
// stripes of whole iMCU rows, each exactly one restart interval, coded on their own on a thread
// a core, and their data joined with the marker between two, as the JPEG writer joins its
// stripes. A stripe holds no marker of its own, so the markers between them count RST0 to RST7
// in turn.

// About this much of coefficients a stripe (at least one iMCU row).
constexpr qint64 kStripeCoefficientBytes = qint64(2) << 20;

// One stripe's coefficients: an iMCU row's BlockRows a component, the shape of the assembly's.
// Its coded data goes to a buffer that stays with it, so that the next stripe codes into pages
// already there.
struct StripeRows {
    std::vector<std::vector<BlockRows>> rows; // [iMCU row][component]
    int first = 0, count = 0;                 // the join's iMCU rows it holds
    std::vector<JOCTET> coded;
    // What reaches the file: the first stripe's header and entropy data, the others' entropy
    // data, never the end-of-image marker.
    size_t begin = 0, end = 0;
};

struct CodedStripe {
    QString error;
    std::unique_ptr<StripeRows> rows; // its data, then handed back for the next stripe to fill
};

// Codes one stripe. State in memory rather than in locals, so a longjmp leaves nothing
// indeterminate.
struct StripeCoder {
    jpeg_compress_struct cinfo{};
    JpegErrorManager errors{};
    jpeg_destination_mgr destination{};
    std::unique_ptr<StripeRows> rows;
    std::array<int, MAX_COMPONENTS> components{}; // what each virtual array pointer points at
    StripeCoder() {
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = onJpegError;
        errors.message[0] = '\0';
        jpeg_create_compress(&cinfo);
        cinfo.client_data = this;
        for (int c = 0; c < MAX_COMPONENTS; ++c)
            components[size_t(c)] = c;
    }
    ~StripeCoder() { jpeg_destroy_compress(&cinfo); }
    static StripeCoder* of(j_compress_ptr c) { return static_cast<StripeCoder*>(c->client_data); }
    static void initDestination(j_compress_ptr c) {
        std::vector<JOCTET>& coded = of(c)->rows->coded;
        if (coded.empty())
            coded.resize(size_t(1) << 20);
        c->dest->next_output_byte = coded.data();
        c->dest->free_in_buffer = coded.size();
    }
    static boolean emptyBuffer(j_compress_ptr c) {
        std::vector<JOCTET>& coded = of(c)->rows->coded;
        const size_t used = coded.size();
        coded.resize(used * 2);
        c->dest->next_output_byte = coded.data() + used;
        c->dest->free_in_buffer = coded.size() - used;
        return TRUE;
    }
    static void termDestination(j_compress_ptr) {}
    static JBLOCKARRAY access(j_common_ptr c, jvirt_barray_ptr ptr, JDIMENSION startRow, JDIMENSION,
                              boolean) {
        auto* coder = static_cast<StripeCoder*>(c->client_data);
        const int component = *reinterpret_cast<const int*>(ptr);
        auto& rows = coder->rows->rows;
        const int perRow = rows[0][size_t(component)].rowsPerSlot;
        const size_t row = std::min(size_t(int(startRow) / perRow), rows.size() - 1);
        return rows[row][size_t(component)].slot(0);
    }
    CodedStripe code(const Assembly& assembly, int interval, int fullHeight);
};

CodedStripe StripeCoder::code(const Assembly& assembly, int interval, int fullHeight) {
    const bool first = rows->first == 0;
    // libjpeg writes the JFIF (or Adobe) segment; the rest follows it, in the first stripe,
    // whose header alone reaches the file.
    LosslessJpegJoin rest;
    rest.metadata = assembly.join->metadata;
    rest.writeMetadata = assembly.join->writeMetadata;
    rest.iccSegments = assembly.join->iccSegments;
    rest.jfif = false;
    const QByteArray segments = first ? metadataSegments(rest) : QByteArray();
    if (setjmp(errors.jump))
        return {QString::fromLocal8Bit(errors.message), std::move(rows)};
    const int height =
        std::min(rows->count * assembly.mcuPixels, fullHeight - rows->first * assembly.mcuPixels);
    assembly.configure(&cinfo, height);
    cinfo.restart_interval = unsigned(interval);
    destination.init_destination = initDestination;
    destination.empty_output_buffer = emptyBuffer;
    destination.term_destination = termDestination;
    cinfo.dest = &destination;
    cinfo.mem->access_virt_barray = access;
    std::array<jvirt_barray_ptr, MAX_COMPONENTS> arrays{};
    for (size_t c = 0; c < arrays.size(); ++c)
        arrays[c] = reinterpret_cast<jvirt_barray_ptr>(&components[c]);
    jpeg_write_coefficients(&cinfo, arrays.data());
    for (qsizetype at = 0; at + 4 <= segments.size();) {
        const auto* p = reinterpret_cast<const JOCTET*>(segments.constData() + at);
        const unsigned length = unsigned(p[2] << 8 | p[3]);
        jpeg_write_marker(&cinfo, p[1], p + 4, length - 2);
        at += 2 + qsizetype(length);
    }
    jpeg_finish_compress(&cinfo);
    const size_t size = rows->coded.size() - destination.free_in_buffer;
    qsizetype begin = 0, end = 0;
    if (!trimCodedStripe(rows->coded.data(), qsizetype(size), first, fullHeight, &begin, &end))
        return {QStringLiteral("the JPEG encoder wrote no scan"), std::move(rows)};
    rows->begin = size_t(begin);
    rows->end = size_t(end);
    return {{}, std::move(rows)};
}

// Puts the join together stripe by stripe and codes each on a thread of its own, at most one a
// core at a time, writing them in order as they are done; false with `problem` set, or empty
// when cancelled.
bool Assembly::codeInStripes(int cores) {
    const int mcuRows = (join->height + mcuPixels - 1) / mcuPixels;
    const int mcusAcross = arrays[0]->blocksAcross / hSamp[0];
    qint64 rowBytes = 0;
    for (const auto& array : arrays)
        rowBytes += qint64(array->slotCoefficients() * sizeof(JCOEF));
    const int perStripe = int(std::clamp<qint64>(kStripeCoefficientBytes / rowBytes, 1,
                                                 std::max(1, kMaxRestartInterval / mcusAcross)));
    std::deque<std::future<CodedStripe>> coding;
    std::vector<std::unique_ptr<StripeRows>> spare;
    int written = 0;
    // Writes the stripes that are done, in order, waiting for the oldest until no more than
    // `still` are left.
    const auto writeCoded = [&](size_t still) {
        while (!coding.empty()) {
            if (coding.size() <= still &&
                coding.front().wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                break;
            CodedStripe stripe = coding.front().get();
            coding.pop_front();
            const StripeRows& coded = *stripe.rows;
            spare.push_back(std::move(stripe.rows));
            if (!stripe.error.isEmpty()) {
                problem = stripe.error;
                return false;
            }
            const char marker[] = {'\xFF', char(0xD0 + ((written - 1) & 7))};
            if ((written > 0 && !out->append(marker, sizeof marker)) ||
                !out->append(reinterpret_cast<const char*>(coded.coded.data() + coded.begin),
                             qint64(coded.end - coded.begin))) {
                problem = out->error();
                return false;
            }
            ++written;
        }
        return true;
    };
    for (int row = 0; row < mcuRows; row += perStripe) {
        if (!writeCoded(size_t(cores)))
            return false;
        std::unique_ptr<StripeRows> rows;
        if (!spare.empty()) {
            rows = std::move(spare.back());
            spare.pop_back();
        } else {
            rows = std::make_unique<StripeRows>();
            rows->rows.resize(size_t(perStripe));
            for (auto& components : rows->rows)
                for (const auto& array : arrays) {
                    components.push_back(BlockRows{});
                    components.back().blocksAcross = array->blocksAcross;
                    components.back().rowsPerSlot = array->rowsPerSlot;
                    components.back().allocate(1);
                }
        }
        rows->first = row;
        rows->count = std::min(perStripe, mcuRows - row);
        // Each row is put together in the stripe's own arrays, lent to the assembly.
        for (int k = 0; k < rows->count; ++k) {
            auto& components = rows->rows[size_t(k)];
            for (size_t c = 0; c < arrays.size(); ++c)
                std::swap(*arrays[c], components[c]);
            const bool assembledRow = assemble(row + k);
            for (size_t c = 0; c < arrays.size(); ++c)
                std::swap(*arrays[c], components[c]);
            if (!assembledRow) {
                problem = error;
                return false;
            }
        }
        const int interval = perStripe * mcusAcross;
        try {
            coding.push_back(std::async(
                std::launch::async,
                [this, interval](std::unique_ptr<StripeRows> held) {
                    auto coder = std::make_unique<StripeCoder>();
                    coder->rows = std::move(held);
                    return coder->code(*this, interval, join->height);
                },
                std::move(rows)));
        } catch (const std::system_error&) {
            problem = QStringLiteral("no thread could be started to code the joined rows");
            return false;
        }
    }
    if (!writeCoded(0))
        return false;
    if (!out->append("\xFF\xD9", 2)) {
        problem = out->error();
        return false;
    }
    return true;
}

bool recodeJoin(const LosslessJpegJoin& join, OutputFile& out, QString* error, int* damaged,
                const std::function<void(size_t)>& done, const std::atomic<bool>* cancelled) {
    auto a = std::make_unique<Assembly>(join, out, done, cancelled);
    SourceFile modelFile(join.placed[0].path);
    QString problem = modelFile.open();
    std::FILE* modelStream = problem.isEmpty() ? modelFile.stream() : nullptr;
    const bool ok = modelStream && a->encode(modelStream);
    if (modelStream && !ok)
        problem = a->problem;
    *damaged = a->damaged;
    a.reset(); // its readers end before the file goes
    if (modelStream)
        std::fclose(modelStream);
    if (!ok && !problem.isEmpty())
        *error = !out.error().isEmpty() ? out.error()
                                        : QStringLiteral("Cannot join losslessly: %1").arg(problem);
    return ok;
}

// The tables the JPEG writer codes with at `quality` (luminance, chrominance), natural order.
bool writerTables(int quality, std::array<QuantTable, 2>* tables) {
    auto c = std::make_unique<jpeg_compress_struct>();
    JpegErrorManager errors{};
    c->err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = onJpegError;
    jpeg_create_compress(c.get());
    const bool made = setjmp(errors.jump) == 0;
    if (made) {
        c->in_color_space = JCS_RGB;
        c->input_components = 3;
        jpeg_set_defaults(c.get());
        jpeg_set_quality(c.get(), quality, TRUE);
        for (size_t n = 0; n < 2; ++n)
            std::copy_n(c->quant_tbl_ptrs[n]->quantval, DCTSIZE2, (*tables)[n].begin());
    }
    jpeg_destroy_compress(c.get());
    return made;
}

// Sets the join up to requantise every picture to the tables the JPEG writer would code with,
// when the join is what the writer would write (colour, in the writer's sampling, luminance and
// colour with tables of their own); false when it is not.
bool requantiseTo(const WriterOptions& options, const std::vector<Frame>& frames,
                  LosslessJpegJoin* join) {
    const Frame& first = frames[0];
    const auto* s = reinterpret_cast<const uchar*>(first.sof.constData());
    const int luma = options.chroma444 ? 0x11 : 0x22;
    std::array<QuantTable, 2> writer{};
    if (first.components != 3 || (first.adobe && !first.jfif) || s[7] != luma || s[10] != 0x11 ||
        s[13] != 0x11 || s[8] == s[11] || s[8] == s[14] ||
        !writerTables(std::clamp(options.quality, 1, 100), &writer))
        return false;
    for (int c = 0; c < 3; ++c)
        join->tables[s[8 + 3 * c]] = writer[c == 0 ? 0 : 1];
    for (size_t k = 0; k < frames.size(); ++k) {
        const Frame& frame = frames[k];
        bool same = true;
        for (int c = 0; c < 3; ++c)
            same = same && frame.quant[s[8 + 3 * c]] == join->tables[s[8 + 3 * c]];
        auto& placed = join->placed[k];
        placed.scale.clear();
        placed.divisor.clear();
        for (int c = 0; c < 3 && !same; ++c) {
            const size_t n = s[8 + 3 * c];
            QuantTable times = frame.quant[n], divisor = join->tables[n];
            // Kept in the order the picture's blocks are stored.
            if (frame.transform & kTranspose) {
                times = transposed(times);
                divisor = transposed(divisor);
            }
            placed.scale.push_back(times);
            placed.divisor.push_back(divisor);
        }
    }
    return true;
}

LosslessJpegJoin planPiece(const JoinRequest& request, const std::vector<PictureInfo>& infos,
                           const std::vector<int>& usable, const JoinLayout& layout) {
    LosslessJpegJoin join;
    auto refuse = [&](const QString& reason) {
        join = LosslessJpegJoin();
        join.reason = reason;
        return join;
    };
    if (request.format != OutputFormat::Jpeg)
        return refuse(QStringLiteral("the output is not JPEG"));
    if (layout.placements.empty())
        return refuse(QStringLiteral("there is nothing to join"));
    const qint64 width = layout.pieces[0].width;
    const qint64 height = layout.pieces[0].height;
    join.width = int(width);
    join.height = int(height);
    join.background = request.background;

    // Each picture's structure is read by walking its whole file, which takes longer than all
    // the rest of the plan: a few pictures at a time, half of them on another core, taken in
    // order below, so that a refusal comes as soon as it would one by one.
    struct Examined {
        QString problem;
        JpegStructure structure;
        Frame stored;
        QByteArray header;
        qint64 size = 0;
    };
    const auto examine = [&](size_t k, Examined* e) {
        const PictureInfo& info = infos[size_t(usable[size_t(layout.placements[k].picture)])];
        if (!info.jpeg || layout.placements[k].size != info.size)
            return; // refused without reading it
        SourceFile file(info.path);
        e->problem = file.open();
        if (e->problem.isEmpty())
            e->structure = readJpegStructure(file);
        if (e->problem.isEmpty())
            e->problem = e->structure.error;
        if (e->problem.isEmpty())
            e->problem = readFrame(file, e->structure, &e->stored, &e->header);
        e->size = file.size();
    };
    constexpr size_t kExaminedAtOnce = 16;
    std::vector<Examined> examined;
    size_t examinedFrom = 0;
    const auto examineFrom = [&](size_t from) {
        examined.assign(std::min(kExaminedAtOnce, layout.placements.size() - from), {});
        examinedFrom = from;
        // Run here when no thread can be had (libstdc++ then defers it to get()).
        auto odd = std::async(std::launch::async | std::launch::deferred, [&] {
            for (size_t k = 1; k < examined.size(); k += 2)
                examine(from + k, &examined[k]);
        });
        for (size_t k = 0; k < examined.size(); k += 2)
            examine(from + k, &examined[k]);
        odd.get();
    };

    // Every picture: a sequential JPEG, upright, at its own size, of the first one's frame.
    Frame first;
    std::vector<Frame> frames;
    for (size_t k = 0; k < layout.placements.size(); ++k) {
        const Placement& place = layout.placements[k];
        const PictureInfo& info = infos[size_t(usable[size_t(place.picture)])];
        const QString name = nameOf(info.path);
        if (!info.jpeg)
            return refuse(name + QStringLiteral(" is not a JPEG"));
        const int transform = blockTransform(info.orientation);
        if (place.size != info.size)
            return refuse(name + QStringLiteral(" is scaled"));
        if (k >= examinedFrom + examined.size())
            examineFrom(k);
        Examined& e = examined[k - examinedFrom];
        const JpegStructure& structure = e.structure;
        const Frame& stored = e.stored;
        const QByteArray& header = e.header;
        if (!e.problem.isEmpty())
            return refuse(name + QLatin1Char(' ') + e.problem);
        const Frame frame = turned(stored, transform);
        if (frame.width != info.size.width() || frame.height != info.size.height())
            return refuse(name + QStringLiteral(" has a frame of another size than its header"));
        if (frames.empty()) {
            first = frame;
            join.header = header;
            join.transposed = (transform & kTranspose) != 0;
            join.tables = frame.quant;
            join.tablesUsed = frame.tablesUsed;
            // A JFIF segment says YCbCr or grey, which libjpeg then takes over an Adobe one.
            join.jfif = frame.jfif || !frame.adobe;
            join.iccSegments = frame.iccSegments;
        } else if (frame.sof.mid(5) != first.sof.mid(5) || frame.sos != first.sos) {
            return refuse(
                name + QStringLiteral(" has other components or sampling") +
                (transform != frames[0].transform ? QStringLiteral(" once turned") : QString()));
        } else if (frame.profile != first.profile) {
            return refuse(name + QStringLiteral(" has another colour profile"));
        }
        // A mirror moves the blocks of the picture's far edge to its near one: only exact
        // when that edge has no partial blocks, which the decoder would show.
        const auto inexact = [&](const char* side, int pixels, int block) {
            return name + QStringLiteral(" is turned by its EXIF orientation, but its %1 of %2 "
                                         "pixels is not a whole number of %3-pixel blocks")
                              .arg(QLatin1String(side))
                              .arg(pixels)
                              .arg(block);
        };
        if (transform & kMirrorX && frame.width % frame.mcuWidth != 0)
            return refuse(inexact("width", frame.width, frame.mcuWidth));
        if (transform & kMirrorY && frame.height % frame.mcuHeight != 0)
            return refuse(inexact("height", frame.height, frame.mcuHeight));
        // Blocks are moved whole: a picture's edges inside the join lie on the block grid.
        const int right = place.at.x() + place.size.width();
        const int bottom = place.at.y() + place.size.height();
        if (place.at.x() % first.mcuWidth != 0 || place.at.y() % first.mcuHeight != 0 ||
            (right % first.mcuWidth != 0 && right != width) ||
            (bottom % first.mcuHeight != 0 && bottom != height))
            return refuse(name + QStringLiteral(" does not lie on the %1 x %2 block grid (its "
                                                "size, the gaps or margins are not whole "
                                                "blocks)")
                                     .arg(first.mcuWidth)
                                     .arg(first.mcuHeight));
        LosslessJpegJoin::Placed placed;
        placed.path = info.path;
        placed.mcuX = place.at.x() / first.mcuWidth;
        placed.mcuY = place.at.y() / first.mcuHeight;
        placed.mcuRows = (place.size.height() + first.mcuHeight - 1) / first.mcuHeight;
        placed.width = place.size.width();
        placed.dataBytes = e.size;
        placed.transform = transform;
        placed.sourceMcuRows = (stored.height + stored.mcuHeight - 1) / stored.mcuHeight;
        placed.sourceWidth = stored.width;
        join.placed.push_back(placed);
        join.sources.push_back({info.path, structure.scanData, structure.end, e.size});
        frames.push_back(frame);
        frames.back().transform = transform;
    }
    // Tables that differ but divide evenly: the join takes the finest entries, and a coarser
    // picture's coefficients are multiplied up to them, which leaves every dequantised value, and
    // so every decoded pixel, as it was.
    Quantisation& finest = join.tables;
    for (const Frame& frame : frames)
        for (size_t n = 0; n < 4; ++n)
            for (size_t e = 0; e < 64 && frame.tablesUsed & 1U << n; ++e)
                finest[n][e] = std::min(finest[n][e], frame.quant[n][e]);
    const auto divides = [&](const Frame& frame) {
        for (size_t n = 0; n < 4; ++n)
            for (size_t e = 0; e < 64 && frame.tablesUsed & 1U << n; ++e)
                if (finest[n][e] == 0 || frame.quant[n][e] % finest[n][e] != 0)
                    return false;
        return true;
    };
    QString uneven;
    for (size_t k = 0; k < frames.size() && uneven.isEmpty(); ++k) {
        if (divides(frames[k]))
            continue;
        // Named as the one that differs from the first picture.
        size_t other = k;
        for (size_t j = 1; other == 0 && j < frames.size(); ++j)
            if (frames[j].quant != frames[0].quant)
                other = j;
        const bool turnedOtherwise =
            (frames[other].transform & kTranspose) != (frames[0].transform & kTranspose);
        uneven = nameOf(join.placed[other].path) +
                 QStringLiteral(" has other quantisation tables") +
                 (turnedOtherwise ? QStringLiteral(" once turned") : QString());
    }
    // Not lossless any more: requantised to the writer's tables where it can write what the
    // JPEG writer would, else decoded and encoded.
    if (!uneven.isEmpty() &&
        (request.lossless || !requantiseTo(request.writerOptions, frames, &join)))
        return refuse(uneven);
    join.requantised = uneven;
    for (size_t k = 0; k < frames.size() && join.requantised.isEmpty(); ++k) {
        const Frame& frame = frames[k];
        bool same = true;
        for (size_t n = 0; n < 4; ++n)
            same = same && (!(frame.tablesUsed & 1U << n) || frame.quant[n] == finest[n]);
        if (same)
            continue;
        auto& scale = join.placed[k].scale;
        const auto* sof = reinterpret_cast<const uchar*>(frame.sof.constData());
        for (int c = 0; c < frame.components; ++c) {
            const size_t n = sof[8 + 3 * c];
            QuantTable ratio{};
            for (size_t e = 0; e < 64; ++e)
                ratio[e] = quint16(frame.quant[n][e] / finest[n][e]);
            // Kept in the order the picture's blocks are stored.
            scale.push_back(frame.transform & kTranspose ? transposed(ratio) : ratio);
        }
    }
    join.notCopied = copyRefusal(layout, frames, &join);
    // Coded again, every picture an iMCU row reaches is read on a thread of its own with two
    // rows of its blocks: a bound on how many lie side by side keeps that to a few threads.
    if (join.recoded()) {
        std::vector<std::pair<int, int>> edges; // (iMCU row, +1 where a picture begins, -1 after)
        for (const auto& place : join.placed) {
            edges.push_back({place.mcuY, 1});
            edges.push_back({place.mcuY + place.mcuRows, -1});
        }
        std::sort(edges.begin(), edges.end());
        int across = 0;
        for (const auto& [row, step] : edges)
            if ((across += step) > kMaxLosslessAcross)
                return refuse(QStringLiteral("more than %1 pictures lie side by side")
                                  .arg(kMaxLosslessAcross));
    }
    if (join.recoded()) {
        join.sources.clear();
        join.header.clear();
        return join;
    }
    const int interval = join.restartInterval;
    const qint64 y = height;

    // The joined frame: the first source's, as high as the column, and the join's interval.
    const qint64 sofAt = join.header.indexOf(QByteArray("\xFF", 1) + char(first.sofMarker) +
                                             char((first.sof.size() + 2) >> 8) +
                                             char((first.sof.size() + 2) & 0xFF) + first.sof);
    if (sofAt < 0)
        return refuse(QStringLiteral("the frame header could not be found"));
    join.header[sofAt + 5] = char(y >> 8);
    join.header[sofAt + 6] = char(y & 0xFF);
    if (interval > 0) {
        const char dri[] = {'\xFF', char(kDri), 0, 4, char(interval >> 8), char(interval & 0xFF)};
        join.header.append(dri, sizeof dri);
    }
    const int sosLength = int(first.sos.size()) + 2;
    join.header.append(char(0xFF)).append(char(kSos));
    join.header.append(char(sosLength >> 8)).append(char(sosLength & 0xFF)).append(first.sos);
    return join;
}

} // namespace

qint64 losslessPeakBytes(const LosslessJpegJoin& join) {
    constexpr qint64 program = qint64(24) << 20;
    if (!join.recoded())
        return program + kCopyBytes * 2;
    // Per picture a row reaches (or is read ahead of): its ring of iMCU rows (at most 16 x 16
    // pixels an MCU at 4:2:0, 6 blocks of 128 bytes) and libjpeg's own decoder state, about
    // 64 KiB; besides them the join's stripes, one being put together and one being coded a
    // core, each with its coded data (less than its coefficients). The rows' MCUs are at least
    // 8 pixels high. A turned picture (but for a mirror left to right) is held from its own
    // height above it: its file's bytes and the index of its scan, an entry an MCU (a quarter
    // turn) or an MCU row, and two rows as shown; read whole, as only coded data of 4 GiB or
    // more would be (a progressive or arithmetic-coded picture is never joined losslessly),
    // every iMCU row it has as stored.
    const auto rowBytes = coefficientRowBytes;
    const int across = mostSideBySide(join);
    const auto turnedBytes = [&](const LosslessJpegJoin::Placed& place) {
        if (place.dataBytes >= JpegScanIndex::kMostCodedBytes)
            return place.sourceMcuRows * rowBytes(place.sourceWidth);
        // A quarter turn keeps an entry at every MCU: its stored MCU columns are the rows it
        // shows.
        const qint64 entries =
            qint64(place.sourceMcuRows) * ((place.transform & kTranspose) ? place.mcuRows : 1);
        return place.dataBytes + entries * JpegScanIndex::kEntryBytes + 2 * rowBytes(place.width);
    };
    qint64 most = 0;
    for (int row = 0; row <= join.height / 8; ++row) {
        qint64 held = 0;
        for (const auto& place : join.placed)
            if (row >=
                    place.mcuY - (place.whole() ? place.mcuRows : ringRows(place.width, across)) &&
                row < place.mcuY + place.mcuRows)
                held += (qint64(64) << 10) +
                        (place.whole() ? turnedBytes(place)
                                       : ringRows(place.width, across) * rowBytes(place.width));
        most = std::max(most, held);
    }
    const qint64 cores = std::max(1U, std::thread::hardware_concurrency());
    const qint64 stripe = std::max(kStripeCoefficientBytes, rowBytes(join.width));
    return program + most + (cores + 1) * stripe * 2;
}

bool writeLosslessJpeg(const LosslessJpegJoin& join, OutputFile& out, QString* error, int* damaged,
                       const std::function<void(size_t)>& done,
                       const std::atomic<bool>* cancelled) {
    error->clear();
    *damaged = -1;
    if (join.recoded())
        return recodeJoin(join, out, error, damaged, done, cancelled);
    const QByteArray header = join.header.left(2) + metadataSegments(join) + join.header.mid(2);
    if (!out.append(header.constData(), header.size())) {
        *error = out.error();
        return false;
    }
    // Restart markers count RST0 to RST7 over the whole joined scan.
    int restart = 0;
    std::vector<char> block(static_cast<size_t>(kCopyBytes));
    std::vector<char> copied;
    copied.reserve(size_t(kCopyBytes) + 2);
    for (size_t i = 0; i < join.sources.size(); ++i) {
        const auto& source = join.sources[i];
        SourceFile file(source.path);
        QString problem = file.open();
        if (problem.isEmpty() && file.size() != source.fileSize)
            problem = QStringLiteral("it changed since the join began");
        bool pendingFF = false; // a block ended on the first byte of a marker
        for (qint64 at = source.dataBegin; problem.isEmpty() && at < source.dataEnd;) {
            if (cancelled && cancelled->load())
                return false;
            const qint64 length = std::min(kCopyBytes, source.dataEnd - at);
            if (!file.readAt(at, block.data(), length, &problem))
                break;
            at += length;
            copied.clear();
            const char* p = block.data();
            const char* end = p + length;
            if (pendingFF && p < end) {
                // Handled as if the 0xFF had come with this block.
                copied.push_back('\xFF');
                pendingFF = false;
                // A fill byte: the marker is still to come, and the loop below takes it.
                if (uchar(*p) != 0xFF) {
                    const uchar c = uchar(*p);
                    copied.push_back(c >= 0xD0 && c <= 0xD7 ? char(0xD0 + (restart++ & 7)) : *p);
                    ++p;
                }
            }
            while (p < end) {
                const char* ff = static_cast<const char*>(std::memchr(p, 0xFF, size_t(end - p)));
                if (!ff) {
                    copied.insert(copied.end(), p, end);
                    break;
                }
                copied.insert(copied.end(), p, ff + 1);
                if (ff + 1 == end) {
                    copied.pop_back();
                    pendingFF = true;
                    break;
                }
                const uchar c = uchar(ff[1]);
                if (c == 0xFF) { // fill bytes before a marker
                    p = ff + 1;
                    continue;
                }
                copied.push_back(c >= 0xD0 && c <= 0xD7 ? char(0xD0 + (restart++ & 7)) : ff[1]);
                p = ff + 2;
            }
            if (!out.append(copied.data(), qint64(copied.size()))) {
                *error = out.error();
                return false;
            }
        }
        if (!problem.isEmpty()) {
            *error = QStringLiteral("Cannot read %1: %2").arg(nameOf(source.path), problem);
            return false;
        }
        if (pendingFF && !out.append("\xFF", 1)) {
            *error = out.error();
            return false;
        }
        if (i + 1 < join.sources.size()) {
            const char marker[] = {'\xFF', char(0xD0 + (restart++ & 7))};
            if (!out.append(marker, 2)) {
                *error = out.error();
                return false;
            }
        }
        if (done)
            done(i);
    }
    if (!out.append("\xFF\xD9", 2)) {
        *error = out.error();
        return false;
    }
    return true;
}

std::vector<LosslessJpegJoin> planLosslessJpeg(const JoinRequest& request,
                                               const std::vector<PictureInfo>& infos,
                                               const std::vector<int>& usable,
                                               const JoinLayout& layout) {
    std::vector<LosslessJpegJoin> pieces;
    OutputMetadata metadata;
    bool gathered = false;
    for (size_t k = 0; k < std::max<size_t>(layout.pieces.size(), 1); ++k) {
        // The piece alone, as a layout of its own: its placements are where they are in it.
        JoinLayout piece = layout;
        piece.placements.clear();
        piece.pieces.clear();
        if (k < layout.pieces.size())
            piece.pieces.push_back(layout.pieces[k]);
        std::vector<size_t> indices;
        for (size_t i = 0; i < layout.placements.size(); ++i)
            if (layout.placements[i].piece == int(k)) {
                piece.placements.push_back(layout.placements[i]);
                piece.placements.back().piece = 0;
                indices.push_back(i);
            }
        LosslessJpegJoin plan = planPiece(request, infos, usable, piece);
        if (!plan.possible())
            return {plan};
        // What the decode-and-encode path writes, the same for every piece.
        if (request.writeMetadata && !gathered) {
            QStringList joined;
            for (int index : usable)
                joined << infos[size_t(index)].path;
            metadata = gatherMetadata(joined);
            gathered = true;
        }
        plan.metadata = metadata;
        plan.writeMetadata = request.writeMetadata;
        plan.placements = indices;
        pieces.push_back(std::move(plan));
    }
    return pieces;
}

} // namespace qw
