#include "engine/losslessjpeg.h"

#include "decode/structurecheck.h"
#include "engine/joinengine.h"
#include "platform/outputfile.h"
#include "platform/sourcefile.h"

#include "platform/jpegerrors.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qw {

namespace {

constexpr uchar kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2, kDht = 0xC4, kDqt = 0xDB, kDri = 0xDD,
                kSos = 0xDA, kApp1 = 0xE1, kApp2 = 0xE2, kApp14 = 0xEE, kCom = 0xFE;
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
    QByteArray sos;
    uchar sofMarker = 0;
    int restartInterval = 0;
    int width = 0, height = 0, components = 0;
    int mcuWidth = 8, mcuHeight = 8;
};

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
        } else if (m == kDht) {
            frame->tables += payload;
        } else if (m == 0xCC) {
            return QStringLiteral("is arithmetic-coded");
        } else if (m == kDri && payload.size() >= 2) {
            frame->restartInterval = uchar(payload[0]) << 8 | uchar(payload[1]);
        } else if (m == kApp2 || m == kApp14) {
            frame->profile += payload;
        } else if (m == kSos) {
            frame->sos = payload;
        }
        // The joined picture keeps the first source's tables, colour profile and JFIF header;
        // its EXIF and XMP blocks describe that one photo (size, thumbnail), its DRI is the
        // join's, and comments are its own.
        if (m == kApp1 || m == kDri || m == kCom || m == kSos)
            continue;
        const int length = int(payload.size()) + 2;
        header->append(char(0xFF)).append(char(m));
        header->append(char(length >> 8)).append(char(length & 0xFF));
        header->append(payload);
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
    }
    // A scan of one component is made of single blocks whatever its sampling says.
    if (frame->components > 1) {
        frame->mcuWidth = 8 * hMax;
        frame->mcuHeight = 8 * vMax;
    }
    return {};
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

// --- Coefficients coded again -----------------------------------------------------------------
//
// libjpeg's coefficient interface keeps a whole picture's coefficients in its virtual arrays.
// Here the arrays are our own: the memory manager's three array calls are replaced, so that a
// source's reader (jpeg_read_coefficients on a thread of its own) fills one iMCU row at a time
// into a ring of two, and the writer (jpeg_write_coefficients) asks for the joined picture's
// rows one at a time, each put together from the sources' rows as they come and background
// blocks between them. Memory: two iMCU rows a source being read, one of the join.

struct BlockRows {
    int blocksAcross = 0;
    int rowsPerSlot = 0;             // the component's blocks a iMCU row high
    std::vector<JCOEF> coefficients; // DCTSIZE2 a block
    std::vector<JBLOCKROW> rows;
    size_t slotCoefficients() const {
        return size_t(blocksAcross) * size_t(rowsPerSlot) * DCTSIZE2;
    }
    void allocate(int slotCount) {
        const size_t count = slotCoefficients() * size_t(slotCount);
        coefficients.assign(count, JCOEF(0));
        rows.resize(size_t(rowsPerSlot) * size_t(slotCount));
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

// How many pictures one iMCU row of a join coded again may reach.
constexpr int kMaxLosslessAcross = 64;

// One source read on its own thread, an iMCU row at a time.
struct Reader {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager errors{};
    jpeg_memory_mgr* mem = nullptr;
    JBLOCKARRAY(*libjpegAccess)
    (j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
    std::vector<std::unique_ptr<BlockRows>> arrays; // one a component, in request order
    std::FILE* stream = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    int filling = -1;  // the iMCU row being decoded
    int complete = -1; // every row up to this one is in
    int released = -1; // every row up to this one the writer has taken
    bool ended = false;
    bool stop = false;
    QString error;
    int rows = 0; // the source's iMCU rows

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
        for (auto& array : of(c)->arrays)
            array->allocate(2);
    }
    static JBLOCKARRAY access(j_common_ptr c, jvirt_barray_ptr ptr, JDIMENSION startRow, JDIMENSION,
                              boolean) {
        Reader* r = of(c);
        auto* array = reinterpret_cast<BlockRows*>(ptr);
        const int row = int(startRow) / array->rowsPerSlot;
        if (row != r->filling && !r->moveTo(row))
            std::longjmp(r->errors.jump, 2);
        return array->slot(row & 1);
    }
    // The row before is complete; waits until the writer has freed the slot for this one.
    bool moveTo(int row) {
        std::unique_lock lock(mutex);
        complete = row - 1;
        changed.notify_all();
        changed.wait(lock, [&] { return stop || released >= row - 2; });
        if (stop)
            return false;
        filling = row;
        lock.unlock();
        for (auto& array : arrays) // the entropy decoder adds to zeroed blocks
            array->fill(row & 1, 0);
        return true;
    }

    void run() {
        if (setjmp(errors.jump) == 0) {
            jpeg_read_header(&cinfo, TRUE);
            jpeg_read_coefficients(&cinfo);
            jpeg_finish_decompress(&cinfo);
        } else if (errors.message[0] != '\0') {
            std::lock_guard lock(mutex);
            error = QString::fromLocal8Bit(errors.message);
        }
        std::lock_guard lock(mutex);
        complete = rows - 1;
        ended = true;
        changed.notify_all();
    }
    bool start(const QString& path, qint64 size, QString* problem) {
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
        jpeg_stdio_src(&cinfo, stream);
        try {
            thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            *problem = QStringLiteral("no thread could be started to read it");
            return false;
        }
        return true;
    }
    // The source's iMCU row, once it is in; nullptr when reading failed.
    bool waitFor(int row) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return complete >= row || ended; });
        return error.isEmpty() && complete >= row;
    }
    void release(int row) {
        std::lock_guard lock(mutex);
        released = row;
        changed.notify_all();
    }
    ~Reader() {
        if (thread.joinable()) {
            {
                std::lock_guard lock(mutex);
                stop = true;
                changed.notify_all();
            }
            thread.join();
        }
        if (mem)
            jpeg_destroy_decompress(&cinfo);
        if (stream)
            std::fclose(stream);
    }
};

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
        readers.clear();
        jpeg_destroy_compress(&cinfo);
        jpeg_destroy_decompress(&model);
    }
    bool encode(std::FILE* modelStream);
    [[gnu::noinline]] void setUp();

    jpeg_compress_struct cinfo{};
    JpegErrorManager errors{};
    jpeg_decompress_struct model{};
    QString problem;
    jpeg_destination_mgr destination{};
    OutputFile* out = nullptr;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(size_t(1) << 20);
    std::vector<std::unique_ptr<BlockRows>> arrays;
    std::vector<jvirt_barray_ptr> pointers;
    std::vector<JCOEF> backgroundDc;
    int assembled = -1;
    const LosslessJpegJoin* join = nullptr;
    std::vector<std::unique_ptr<Reader>> readers;
    std::vector<int> hSamp;
    const std::atomic<bool>* cancelled = nullptr;
    const std::function<void(size_t)>* done = nullptr;
    QString error;
    int damaged = -1; // the placement whose data turned out damaged

    static Assembly* of(j_common_ptr c) { return static_cast<Assembly*>(c->client_data); }
    static void initDestination(j_compress_ptr c) {
        Assembly* a = of(reinterpret_cast<j_common_ptr>(c));
        c->dest->next_output_byte = a->buffer.data();
        c->dest->free_in_buffer = a->buffer.size();
    }
    static boolean emptyBuffer(j_compress_ptr c) {
        Assembly* a = of(reinterpret_cast<j_common_ptr>(c));
        if (!a->out->append(reinterpret_cast<const char*>(a->buffer.data()),
                            qint64(a->buffer.size())))
            std::longjmp(a->errors.jump, 2);
        initDestination(c);
        return TRUE;
    }
    static void termDestination(j_compress_ptr c) {
        Assembly* a = of(reinterpret_cast<j_common_ptr>(c));
        const qint64 used = qint64(a->buffer.size() - c->dest->free_in_buffer);
        if (!a->out->append(reinterpret_cast<const char*>(a->buffer.data()), used))
            std::longjmp(a->errors.jump, 2);
    }
    static JBLOCKARRAY access(j_common_ptr c, jvirt_barray_ptr ptr, JDIMENSION startRow, JDIMENSION,
                              boolean) {
        Assembly* a = of(c);
        auto* array = reinterpret_cast<BlockRows*>(ptr);
        const int row = int(startRow) / array->rowsPerSlot;
        if (row != a->assembled && !a->assemble(row))
            std::longjmp(a->errors.jump, 2);
        return array->slot(0);
    }

    // Puts iMCU row `row` of the join together: background, then each source's blocks.
    bool assemble(int row) {
        if (cancelled && cancelled->load())
            return false;
        for (size_t c = 0; c < arrays.size(); ++c)
            arrays[c]->fill(0, backgroundDc[c]);
        for (size_t i = 0; i < join->placed.size(); ++i) {
            const auto& place = join->placed[i];
            const int own = row - place.mcuY;
            if (own < 0 || own >= place.mcuRows)
                continue;
            std::unique_ptr<Reader>& reader = readers[i];
            if (!reader) {
                reader = std::make_unique<Reader>();
                reader->rows = place.mcuRows;
                QString why;
                if (!reader->start(place.path, place.dataBytes, &why)) {
                    error = QStringLiteral("Cannot read %1: %2").arg(nameOf(place.path), why);
                    return false;
                }
            }
            if (!reader->waitFor(own)) {
                // As the decoder words it, so that the join leaves the picture out.
                error = QStringLiteral("Cannot load \"%1\": the JPEG data is damaged (%2).")
                            .arg(QDir::toNativeSeparators(place.path),
                                 reader->error.isEmpty() ? QStringLiteral("it ends early")
                                                         : reader->error);
                damaged = int(i);
                return false;
            }
            for (size_t c = 0; c < arrays.size() && c < reader->arrays.size(); ++c) {
                BlockRows& to = *arrays[c];
                BlockRows& from = *reader->arrays[c];
                const int x = place.mcuX * hSamp[c];
                const int across = std::min(from.blocksAcross, to.blocksAcross - x);
                for (int r = 0; r < to.rowsPerSlot; ++r)
                    std::memcpy(to.slot(0)[r] + x, from.slot(own & 1)[r],
                                size_t(across) * sizeof(JBLOCK));
            }
            reader->release(own);
            if (own + 1 == place.mcuRows) {
                reader.reset(); // its thread ends with its last row
                if (*done)
                    (*done)(i);
            }
        }
        assembled = row;
        return true;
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

// Sets up the join's frame from the first source's (tables and colour profile included, read
// on this thread) and writes it; false with `problem` set, or empty when cancelled. State lives
// in the assembly, so a longjmp leaves nothing indeterminate.
bool Assembly::encode(std::FILE* modelStream) {
    errors.message[0] = '\0';
    if (setjmp(errors.jump) != 0) {
        problem = !error.isEmpty() ? error : QString::fromLocal8Bit(errors.message);
        return false;
    }
    jpeg_stdio_src(&model, modelStream);
    jpeg_save_markers(&model, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&model, TRUE);
    jpeg_copy_critical_parameters(&model, &cinfo);
    cinfo.image_width = JDIMENSION(join->width);
    cinfo.image_height = JDIMENSION(join->height);
    cinfo.optimize_coding = FALSE; // one pass: each row is asked for once
    cinfo.restart_interval = 0;
    setUp();
    jpeg_write_coefficients(&cinfo, pointers.data());
    for (auto* m = model.marker_list; m; m = m->next)
        jpeg_write_marker(&cinfo, m->marker, m->data, m->data_length);
    jpeg_finish_compress(&cinfo);
    return true;
}

// The join's arrays of one iMCU row, the background's blocks and the writer's hooks.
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
        pointers.push_back(reinterpret_cast<jvirt_barray_ptr>(array.get()));
        arrays.push_back(std::move(array));
        hSamp.push_back(h);
        backgroundDc.push_back(flatDc(join->background, c, components,
                                      cinfo.quant_tbl_ptrs[comp.quant_tbl_no]->quantval[0]));
    }
    destination.init_destination = initDestination;
    destination.empty_output_buffer = emptyBuffer;
    destination.term_destination = termDestination;
    cinfo.dest = &destination;
    cinfo.mem->access_virt_barray = access;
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

    // Every picture: a sequential JPEG, upright, at its own size, of the first one's frame.
    Frame first;
    std::vector<Frame> frames;
    for (const Placement& place : layout.placements) {
        const PictureInfo& info = infos[size_t(usable[size_t(place.picture)])];
        const QString name = nameOf(info.path);
        if (!info.jpeg)
            return refuse(name + QStringLiteral(" is not a JPEG"));
        if (info.orientation != QImageIOHandler::TransformationNone)
            return refuse(name + QStringLiteral(" is turned by its EXIF orientation"));
        if (place.size != info.size)
            return refuse(name + QStringLiteral(" is scaled"));
        SourceFile file(info.path);
        QString problem = file.open();
        JpegStructure structure = problem.isEmpty() ? readJpegStructure(file) : JpegStructure();
        if (problem.isEmpty())
            problem = structure.error;
        Frame frame;
        QByteArray header;
        if (problem.isEmpty())
            problem = readFrame(file, structure, &frame, &header);
        if (!problem.isEmpty())
            return refuse(name + QLatin1Char(' ') + problem);
        if (frames.empty()) {
            first = frame;
            join.header = header;
        } else if (frame.sof.mid(5) != first.sof.mid(5) || frame.sos != first.sos) {
            return refuse(name + QStringLiteral(" has other components or sampling"));
        } else if (frame.quantisation != first.quantisation) {
            return refuse(name + QStringLiteral(" has other quantisation tables"));
        } else if (frame.profile != first.profile) {
            return refuse(name + QStringLiteral(" has another colour profile"));
        }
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
        join.placed.push_back({info.path, place.at.x() / first.mcuWidth,
                               place.at.y() / first.mcuHeight,
                               (place.size.height() + first.mcuHeight - 1) / first.mcuHeight,
                               place.size.width(), file.size()});
        join.sources.push_back({info.path, structure.scanData, structure.end, file.size()});
        frames.push_back(frame);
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
    // Per picture a row reaches: two of its iMCU rows (at most 16 x 16 pixels an MCU at 4:2:0,
    // 6 blocks of 128 bytes) and libjpeg's own decoder state, about 64 KiB; besides them the
    // join's one iMCU row and the output buffer. The rows' MCUs are at least 8 pixels high.
    const auto rowBytes = [](int width) {
        return qint64(width / 16 + 1) * 6 * 128;
    };
    qint64 most = 0;
    for (int row = 0; row <= join.height / 8; ++row) {
        qint64 held = 0;
        for (const auto& place : join.placed)
            if (row >= place.mcuY && row < place.mcuY + place.mcuRows)
                held += (qint64(64) << 10) + 2 * rowBytes(place.width);
        most = std::max(most, held);
    }
    return program + most + rowBytes(join.width) + (qint64(1) << 20);
}

bool writeLosslessJpeg(const LosslessJpegJoin& join, OutputFile& out, QString* error, int* damaged,
                       const std::function<void(size_t)>& done,
                       const std::atomic<bool>* cancelled) {
    error->clear();
    *damaged = -1;
    if (join.recoded())
        return recodeJoin(join, out, error, damaged, done, cancelled);
    if (!out.append(join.header.constData(), join.header.size())) {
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
        plan.placements = indices;
        pieces.push_back(std::move(plan));
    }
    return pieces;
}

} // namespace qw
