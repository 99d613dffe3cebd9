#include "engine/joinengine.h"

#include "decode/areareducer.h"
#include "decode/picture.h"
#include "engine/decoderpool.h"
#include "engine/losslessjpeg.h"
#include "engine/rowsource.h"
#include "engine/sourcemetadata.h"
#include "engine/streamedpiece.h"
#include "platform/outputfile.h"
#include "write/bitmapfile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace qw {

namespace {

// Two pictures decode at once, one per core, never more: memory stays at about two decoded
// pictures whatever the list holds.
constexpr size_t kPicturesInFlight = DecoderPool::kThreads;

struct Decoded {
    QImage image;       // empty when the rows went straight to the file
    QString error;      // the picture could not be loaded
    QString writeError; // its rows could not be written
};

bool isWindowLayout(const JoinRequest& request) {
    return request.across == 0 && request.gap == 0 && request.margin == 0 &&
           request.align == Align::Start && !request.fit && !request.justify &&
           request.background == kBackground;
}

// What one picture costs while its rows are written: what its decoder holds (see decodeCost),
// and when it is enlarged its own size decoded whole and the placed copy made from it. The
// bitmap takes every upright picture band by band where it lands; the other writers take
// large upright JPEGs and BMPs band by band and hold the rest decoded whole until written.
qint64 pictureBytes(const PictureInfo& info, QSize size, bool bitmapInPlace) {
    const bool enlarged = size.width() > info.size.width() || size.height() > info.size.height();
    if (enlarged)
        return decodeCost(info, info.size, DecodeUse::Whole) +
               qint64(size.width()) * size.height() * 4 * 2;
    const bool bands = bitmapInPlace ? info.orientation == QImageIOHandler::TransformationNone
                                     : RowSource::streams(info, size);
    return decodeCost(info, size, bands ? DecodeUse::Bands : DecodeUse::Whole);
}

// The program itself, its libraries and the writer's own buffers, and the one baseline copy
// made at a time: the largest picture's coefficients while it is rewritten.
qint64 fixedBytes(const JoinLayout& layout, const std::vector<PictureInfo>& infos,
                  const std::vector<int>& usable) {
    qint64 copying = 0;
    for (const Placement& place : layout.placements) {
        const PictureInfo& info = infos[size_t(usable[size_t(place.picture)])];
        copying = std::max(copying, baselineCopyCost(info, place.size));
    }
    return copying + (qint64(24) << 20);
}

// The most the join should hold at once: per piece the output band and, over any band, the
// pictures it reaches and two opened ahead.
qint64 estimatePeak(const JoinLayout& layout, const std::vector<PictureInfo>& infos,
                    const std::vector<int>& usable, bool bitmapInPlace) {
    qint64 peak = 0;
    const auto& places = layout.placements;
    if (bitmapInPlace) {
        // Written where they land, two pictures at a time, whatever the row holds.
        std::vector<qint64> costs;
        for (const Placement& place : places)
            costs.push_back(
                pictureBytes(infos[size_t(usable[size_t(place.picture)])], place.size, true));
        std::sort(costs.rbegin(), costs.rend());
        for (size_t i = 0; i < std::min<size_t>(2, costs.size()); ++i)
            peak += costs[i];
        return peak + fixedBytes(layout, infos, usable);
    }
    // Only the pictures of the same piece matter, and pictures spanning the same rows hold the
    // same: a row of 40,000 alike is worked out once, not 40,000 times over 40,000.
    std::vector<std::vector<size_t>> ofPiece(layout.pieces.size());
    for (size_t j = 0; j < places.size(); ++j)
        ofPiece[size_t(places[j].piece)].push_back(j);
    std::set<std::tuple<int, int, int>> worked;
    for (size_t i = 0; i < places.size(); ++i) {
        const auto& piece = layout.pieces[size_t(places[i].piece)];
        const int top = places[i].at.y();
        const int bottom = top + places[i].size.height();
        if (!worked.emplace(places[i].piece, top, bottom).second)
            continue;
        qint64 held = std::min<qint64>(qint64(4) << 20, piece.width * 3 * 64) * 2;
        int ahead = 0;
        for (size_t j : ofPiece[size_t(places[i].piece)]) {
            const Placement& other = places[j];
            const bool reached = other.at.y() < bottom && other.at.y() + other.size.height() > top;
            const bool next = !reached && other.at.y() >= bottom && ahead < 2;
            if (next)
                ++ahead;
            if (reached || next)
                held +=
                    pictureBytes(infos[size_t(usable[size_t(other.picture)])], other.size, false);
        }
        peak = std::max(peak, held);
    }
    return peak + fixedBytes(layout, infos, usable);
}

// The pictures whose decoder would refuse them for the memory they take at their placed size,
// each with the decoder's own words, taken out of `usable` before anything is decoded; the join
// and --plan both leave them out so, and lay the rest out again (a fitted row's sizes change).
// A lossless JPEG join decodes nothing and refuses none.
QStringList leaveOutOverBudget(const JoinRequest& request, const std::vector<PictureInfo>& infos,
                               std::vector<int>& usable) {
    const bool inPlace = request.format == OutputFormat::Bmp && isWindowLayout(request);
    QStringList refused;
    for (;;) {
        std::vector<QSize> sizes;
        for (int index : usable)
            sizes.push_back(infos[size_t(index)].size);
        const JoinLayout layout = layOut(sizes, layoutOptionsOf(request));
        std::vector<size_t> over;
        QStringList why;
        for (const Placement& place : layout.placements) {
            const PictureInfo& info = infos[size_t(usable[size_t(place.picture)])];
            const bool enlarged =
                place.size.width() > info.size.width() || place.size.height() > info.size.height();
            const bool bands = inPlace ? info.orientation == QImageIOHandler::TransformationNone
                                       : RowSource::streams(info, place.size);
            const QString refusal =
                decodeRefusal(info, enlarged ? info.size : place.size,
                              bands && !enlarged ? DecodeUse::Bands : DecodeUse::Whole);
            if (!refusal.isEmpty()) {
                over.push_back(size_t(place.picture));
                why << refusal;
            }
        }
        if (over.empty())
            return refused;
        // Only reading each JPEG's structure tells whether the join goes without decoding: read
        // only when it could, and a picture is too large to decode.
        if (request.format == OutputFormat::Jpeg &&
            std::all_of(usable.begin(), usable.end(),
                        [&](int index) { return infos[size_t(index)].jpeg; }) &&
            (request.lossless ||
             planLosslessJpeg(request, infos, usable, layout).front().possible()))
            return refused;
        refused << why;
        std::sort(over.rbegin(), over.rend());
        for (size_t at : over)
            usable.erase(usable.begin() + std::ptrdiff_t(at));
    }
}

qint64 physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

QString mebibytesOf(qint64 bytes) {
    return QString::number(double(bytes) / double(1 << 20), 'f', 0) + QStringLiteral(" MiB");
}

QString memoryRefusal(const JoinLayout& layout, const std::vector<PictureInfo>& infos,
                      const std::vector<int>& usable, bool bitmapInPlace) {
    const qint64 peak = estimatePeak(layout, infos, usable, bitmapInPlace);
    const qint64 memory = physicalMemory();
    if (memory == 0 || peak <= memory)
        return {};
    return QStringLiteral("The join would take about %1 of memory at once, more than this "
                          "machine has (%2). Nothing was written.")
        .arg(mebibytesOf(peak), mebibytesOf(memory));
}

class Join {
public:
    Join(const JoinRequest& request, const JoinObserver& observer)
        : m_request(request)
        , m_observer(observer) {}

    JoinOutcome run();

private:
    void fail(JoinFailureKind kind, const QString& description) {
        ++m_outcome.failures;
        if (m_observer.failed)
            m_observer.failed({kind, description});
    }
    bool cancelled() const { return m_observer.cancelled && m_observer.cancelled->load(); }
    JoinFailureKind loadFailure() const {
        return m_request.reduced ? JoinFailureKind::ReducedLoad : JoinFailureKind::Load;
    }
    QSize placedSize(const PictureInfo& info) const {
        return m_request.reduced ? reducedSize(info.size, m_request.percent) : info.size;
    }
    JoinFailureKind writeFailure(size_t piece, size_t count) const {
        if (!m_cut)
            return JoinFailureKind::OutputWrite;
        return piece + 1 == count ? JoinFailureKind::LastPieceWrite : JoinFailureKind::PieceWrite;
    }
    QString targetOf(size_t piece) const {
        return !m_cut ? m_request.outputPath
                      : piecePath(m_request.outputPath, static_cast<int>(piece) + 1);
    }
    bool checkLimits(const JoinLayout& layout);
    enum class Composed { Done, Again, Cancelled };
    // Composes every usable picture; Again when one turned out damaged (noted in m_damaged) and
    // the layout must be made again without it.
    Composed compose(const std::vector<int>& usable);
    Composed composeBitmap(const JoinLayout& layout, const std::vector<int>& usable);
    Composed composeStreamed(const JoinLayout& layout, const std::vector<int>& usable);
    Composed composeLossless(const std::vector<LosslessJpegJoin>& lossless,
                             const JoinLayout& layout, const std::vector<int>& usable);
    // Reads every picture not yet known to be sound for damage, two at a time, then reports the
    // damaged ones in list order and leaves them out. False when cancelled meanwhile.
    bool dropDamaged(std::vector<int>& usable);
    void madeProgress(int index);
    void noteEarlierPieces();

    const JoinRequest& m_request;
    const JoinObserver& m_observer;
    DecoderPool m_pool;
    std::vector<PictureInfo> m_infos;
    std::set<int> m_sound;            // decoded whole without a fault
    std::map<int, QString> m_damaged; // found damaged, not yet reported
    int m_progress = -1;
    bool m_cut = false; // the current layout's pieces go under the piece names
    JoinOutcome m_outcome;
};

// Why the layout cannot be written, naming the figure and the limit; empty when it can.
// *kind tells the failure as the join reports it.
QString limitRefusal(const JoinRequest& request, const JoinLayout& layout, JoinFailureKind* kind) {
    const size_t count = layout.pieces.size();
    const auto target = [&](size_t k) {
        return !layout.cut ? request.outputPath : piecePath(request.outputPath, int(k) + 1);
    };
    if (layout.overflowAt >= 0) {
        const bool high = std::any_of(layout.pieces.begin(), layout.pieces.end(), [](auto piece) {
            return piece.height > std::numeric_limits<qint32>::max();
        });
        *kind = high ? JoinFailureKind::HeightOverflow : JoinFailureKind::WidthOverflow;
        return QStringLiteral("Overflow: the joined picture would be more than 2147483647 pixels "
                              "%1. Nothing was written.")
            .arg(high ? QStringLiteral("high") : QStringLiteral("wide"));
    }
    for (size_t k = 0; k < count; ++k) {
        const auto& piece = layout.pieces[k];
        *kind = !layout.cut      ? JoinFailureKind::OutputWrite
                : k + 1 == count ? JoinFailureKind::LastPieceWrite
                                 : JoinFailureKind::PieceWrite;
        if (request.format != OutputFormat::Bmp) {
            const QString limit = formatLimitError(request.format, piece.width, piece.height);
            if (!limit.isEmpty())
                return QStringLiteral("Cannot write \"%1\": %2 Nothing was written.")
                    .arg(QDir::toNativeSeparators(target(k)), limit);
        } else if (!bitmapCanHold(piece.width, piece.height)) {
            return QStringLiteral("The joined picture \"%1\" would be %2 x %3 pixels, more than "
                                  "a bitmap file can hold (4 GiB). Nothing was written.")
                .arg(target(k))
                .arg(piece.width)
                .arg(piece.height);
        }
    }
    return {};
}

// Why the files the layout writes may not be written: one of them is an input (by any name: a
// link, another spelling), or not a file a picture can replace. Empty when they may.
QString outputRefusal(const JoinRequest& request, const JoinLayout& layout) {
    std::set<std::pair<dev_t, ino_t>> inputs;
    for (const QString& path : request.paths) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            inputs.emplace(st.st_dev, st.st_ino);
    }
    for (size_t k = 0; k < layout.pieces.size(); ++k) {
        const QString target =
            !layout.cut ? request.outputPath : piecePath(request.outputPath, int(k) + 1);
        const auto refuse = [&](const QString& why) {
            return QStringLiteral("Cannot write \"%1\": %2 Nothing was written.")
                .arg(QDir::toNativeSeparators(target), why);
        };
        if (const QString problem = outputTargetProblem(target); !problem.isEmpty())
            return refuse(problem);
        struct stat st {};
        if (::stat(QFile::encodeName(target).constData(), &st) == 0 &&
            inputs.count({st.st_dev, st.st_ino}))
            return refuse(QStringLiteral("it is one of the pictures being joined, which the join "
                                         "would replace. Choose another output name."));
    }
    return {};
}

bool Join::checkLimits(const JoinLayout& layout) {
    JoinFailureKind kind = JoinFailureKind::OutputWrite;
    const QString refusal = limitRefusal(m_request, layout, &kind);
    if (refusal.isEmpty())
        return true;
    fail(kind, refusal);
    return false;
}

// The picture's strip across the formation: it and the background beside or below it.
QRect stripOf(const Placement& place, const JoinLayout::Extent& piece, Formation formation) {
    return formation == Formation::Vertical
               ? QRect(0, place.at.y(), static_cast<int>(piece.width), place.size.height())
               : QRect(place.at.x(), 0, place.size.width(), static_cast<int>(piece.height));
}

// Runs on a worker thread. An upright picture goes to the file band by band as it is decoded
// and reduced, so a reduced picture is never held at full size; a turned one is decoded (and
// reduced, turned, laid over the background) whole.
Decoded decodeInto(const PictureInfo& info, QSize size, const BitmapFile& file, QRect strip,
                   const std::atomic<bool>& abandoned, const std::atomic<bool>* cancelled) {
    Decoded d;
    if (info.orientation != QImageIOHandler::TransformationNone) {
        d.image = decodePicture(info, size, &d.error, cancelled);
        return d;
    }
    decodePictureInBands(
        info, size,
        [&](int first, const QImage& band) {
            return !abandoned && file.writeRows(strip, first, band.height(), band, &d.writeError);
        },
        &d.error, cancelled);
    return d;
}

using PendingDecode = std::shared_ptr<Pending<Decoded>>;

// Leaving early (cancelled, or a restart) tells the pictures still queued to stop, and waits
// for them: they write into files that are about to go.
struct AbandonOnExit {
    std::atomic<bool>& flag;
    std::deque<PendingDecode>& inFlight;
    ~AbandonOnExit() {
        flag = true;
        for (const PendingDecode& pending : inFlight)
            pending->take();
    }
};

void Join::madeProgress(int index) {
    if (m_observer.placed)
        m_observer.placed(index);
    const int percent =
        static_cast<int>(std::lround(double(index + 1) / double(m_request.paths.size()) * 100.0));
    // A row's pictures end in the order of their heights; the bar never runs back.
    if (percent <= m_progress)
        return;
    m_progress = percent;
    if (m_observer.progress)
        m_observer.progress(percent);
}

void Join::noteEarlierPieces() {
    // Pieces are numbered from 1 without gaps, so an earlier join's run ends at the first
    // number that is missing.
    constexpr int kMostNamed = 1000;
    const int first = m_cut ? static_cast<int>(m_outcome.written.size()) + 1 : 1;
    for (int k = first; k < first + kMostNamed; ++k) {
        const QString path = piecePath(m_request.outputPath, k);
        if (!QFileInfo(path).isFile())
            break;
        m_outcome.earlierPieces << path;
    }
}

Join::Composed Join::compose(const std::vector<int>& usable) {
    std::vector<QSize> sizes;
    for (int index : usable)
        sizes.push_back(m_infos[static_cast<size_t>(index)].size);
    const JoinLayout layout = layOut(sizes, layoutOptionsOf(m_request));
    m_cut = layout.cut;
    if (layout.placements.empty() || !checkLimits(layout))
        return Composed::Done;
    if (const QString refusal = outputRefusal(m_request, layout); !refusal.isEmpty()) {
        fail(JoinFailureKind::UnsafeOutput, refusal);
        return Composed::Done;
    }
    if (m_request.format == OutputFormat::Jpeg) {
        const auto lossless = planLosslessJpeg(m_request, m_infos, usable, layout);
        if (lossless.front().possible() || m_request.lossless)
            return composeLossless(lossless, layout, usable);
    }
    // The window's bitmap is written where each picture lands, in any order, its strips
    // running edge to edge; every other layout and format takes its rows top-down.
    const bool inPlace = m_request.format == OutputFormat::Bmp && isWindowLayout(m_request);
    const QString memory = memoryRefusal(layout, m_infos, usable, inPlace);
    if (!memory.isEmpty()) {
        fail(writeFailure(0, layout.pieces.size()), memory);
        return Composed::Done;
    }
    return inPlace ? composeBitmap(layout, usable) : composeStreamed(layout, usable);
}

Join::Composed Join::composeBitmap(const JoinLayout& layout, const std::vector<int>& usable) {
    const size_t pieceCount = layout.pieces.size();
    std::vector<std::unique_ptr<BitmapFile>> files;
    std::vector<bool> reported(pieceCount, false);
    auto reportWrite = [&](size_t k) {
        if (!reported[k])
            fail(writeFailure(k, pieceCount), files[k]->errorString());
        reported[k] = true;
    };
    for (size_t k = 0; k < pieceCount; ++k) {
        const auto& piece = layout.pieces[k];
        files.push_back(std::make_unique<BitmapFile>(targetOf(k), static_cast<int>(piece.width),
                                                     static_cast<int>(piece.height)));
        if (!files[k]->open())
            reportWrite(k);
    }

    // Declared after the files: leaving early waits for the workers before the files go.
    std::deque<PendingDecode> inFlight;
    std::atomic<bool> abandoned = false;
    const AbandonOnExit abandonOnExit{abandoned, inFlight};
    size_t next = 0;
    const Formation formation = m_request.formation;
    for (const Placement& place : layout.placements) {
        while (inFlight.size() < kPicturesInFlight && next < layout.placements.size()) {
            const Placement& ahead = layout.placements[next++];
            const PictureInfo& info = m_infos[static_cast<size_t>(usable[size_t(ahead.picture)])];
            const BitmapFile& file = *files[static_cast<size_t>(ahead.piece)];
            const QRect strip = stripOf(ahead, layout.pieces[size_t(ahead.piece)], formation);
            auto pending = std::make_shared<Pending<Decoded>>();
            inFlight.push_back(pending);
            // A piece that cannot be written needs none of its pictures decoded.
            if (file.failed()) {
                pending->set({});
                continue;
            }
            const QSize size = ahead.size;
            const std::atomic<bool>* cancel = m_observer.cancelled;
            m_pool.post(
                [&info, size, &file, strip, &abandoned, cancel, pending] {
                    pending->set(abandoned
                                     ? Decoded()
                                     : decodeInto(info, size, file, strip, abandoned, cancel));
                },
                [&info, pending](const QString& why) {
                    Decoded failed;
                    failed.error = QStringLiteral("Cannot load \"%1\": %2")
                                       .arg(QDir::toNativeSeparators(info.path), why);
                    pending->set(failed);
                });
        }
        const int index = usable[static_cast<size_t>(place.picture)];
        madeProgress(index);
        // The decoders look at the cancel flag once a band, so this wait ends soon after it.
        const Decoded decoded = inFlight.front()->take();
        inFlight.pop_front();
        if (cancelled())
            return Composed::Cancelled;
        if (!decoded.error.isEmpty()) {
            // Its place is laid out and maybe partly written; start again without it rather
            // than leave a hole or a grey band.
            m_damaged[index] = decoded.error;
            return Composed::Again;
        }
        m_sound.insert(index);
        const size_t k = static_cast<size_t>(place.piece);
        BitmapFile& file = *files[k];
        if (file.failed())
            continue;
        const QRect strip = stripOf(place, layout.pieces[k], formation);
        if (!decoded.writeError.isEmpty())
            file.setFailed(decoded.writeError);
        else if (!decoded.image.isNull())
            file.write(strip, decoded.image);
        else if (place.size.height() < strip.height()) {
            // The rows went straight to the file; the background below them is still to come.
            QString error;
            const int below = strip.height() - place.size.height();
            if (!file.writeRows(strip, place.size.height(), below, QImage(), &error))
                file.setFailed(error);
        }
        if (file.failed())
            reportWrite(k);
    }
    // Every picture is in place; only now does any file replace what was there.
    if (cancelled())
        return Composed::Cancelled;
    for (size_t k = 0; k < pieceCount; ++k) {
        if (files[k]->failed())
            continue;
        if (files[k]->commit())
            m_outcome.written << files[k]->targetPath();
        else
            reportWrite(k);
    }
    return Composed::Done;
}

Join::Composed Join::composeStreamed(const JoinLayout& layout, const std::vector<int>& usable) {
    const size_t pieceCount = layout.pieces.size();
    std::vector<std::unique_ptr<ImageWriter>> writers;
    std::vector<bool> reported(pieceCount, false);
    auto reportWrite = [&](size_t k) {
        if (!reported[k])
            fail(writeFailure(k, pieceCount), writers[k]->errorString());
        reported[k] = true;
    };
    WriterOptions options = m_request.writerOptions;
    if (m_request.writeMetadata) {
        QStringList joined;
        for (int index : usable)
            joined << m_infos[static_cast<size_t>(index)].path;
        options.metadata = gatherMetadata(joined);
    }
    for (size_t k = 0; k < pieceCount; ++k) {
        const auto& piece = layout.pieces[k];
        writers.push_back(makeWriter(m_request.format, targetOf(k), options));
        if (!writers[k]->begin(static_cast<int>(piece.width), static_cast<int>(piece.height)))
            reportWrite(k);
    }
    size_t first = 0;
    for (size_t k = 0; k < pieceCount; ++k) {
        std::vector<PieceEntry> entries;
        std::vector<int> indices;
        for (; first < layout.placements.size() &&
               layout.placements[first].piece == static_cast<int>(k);
             ++first) {
            const Placement& place = layout.placements[first];
            indices.push_back(usable[static_cast<size_t>(place.picture)]);
            entries.push_back({&m_infos[static_cast<size_t>(indices.back())], place});
        }
        // A piece that cannot be written needs none of its pictures decoded.
        if (writers[k]->failed())
            continue;
        const PieceResult result = writePiece(
            *writers[k], entries, m_pool, m_observer.cancelled,
            [&](size_t e) {
                m_sound.insert(indices[e]);
                madeProgress(indices[e]);
            },
            m_request.background);
        switch (result.end) {
        case PieceResult::Written:
            break;
        case PieceResult::WriteFailed:
            reportWrite(k);
            break;
        case PieceResult::Damaged:
            m_damaged[indices[result.damaged]] = result.error;
            return Composed::Again;
        case PieceResult::Cancelled:
            return Composed::Cancelled;
        }
    }
    if (cancelled())
        return Composed::Cancelled;
    for (size_t k = 0; k < pieceCount; ++k) {
        if (writers[k]->failed())
            continue;
        if (writers[k]->commit())
            m_outcome.written << writers[k]->targetPath();
        else
            reportWrite(k);
    }
    return Composed::Done;
}

// The sources' coded data copied or coded again, piece by piece, each piece's file replacing
// its target only once every piece is written; a join that cannot be was required to.
Join::Composed Join::composeLossless(const std::vector<LosslessJpegJoin>& lossless,
                                     const JoinLayout& layout, const std::vector<int>& usable) {
    if (!lossless.front().possible()) {
        fail(JoinFailureKind::OutputWrite,
             QStringLiteral("Cannot join losslessly: %1. Nothing was written.")
                 .arg(lossless.front().reason));
        return Composed::Done;
    }
    const size_t count = lossless.size();
    std::vector<std::unique_ptr<OutputFile>> files;
    for (size_t k = 0; k < count; ++k) {
        files.push_back(std::make_unique<OutputFile>(targetOf(k)));
        const LosslessJpegJoin& piece = lossless[k];
        const auto indexOf = [&](size_t i) {
            return usable[size_t(layout.placements[piece.placements[i]].picture)];
        };
        QString error;
        int damaged = -1;
        const bool written = files[k]->open() && writeLosslessJpeg(
                                                     piece, *files[k], &error, &damaged,
                                                     [&](size_t i) {
                                                         m_sound.insert(indexOf(i));
                                                         madeProgress(indexOf(i));
                                                     },
                                                     m_observer.cancelled);
        if (damaged >= 0) {
            // Left out, as a picture found damaged while decoding is.
            m_damaged[indexOf(size_t(damaged))] = error;
            return Composed::Again;
        }
        if (!written && error.isEmpty() && files[k]->error().isEmpty())
            return Composed::Cancelled;
        if (!written)
            fail(writeFailure(k, count), !files[k]->error().isEmpty() ? files[k]->error() : error);
        if (!written)
            files[k].reset(); // removes what was begun
    }
    if (cancelled())
        return Composed::Cancelled;
    for (size_t k = 0; k < count; ++k) {
        if (!files[k])
            continue;
        if (files[k]->commit())
            m_outcome.written << targetOf(k);
        else
            fail(writeFailure(k, count), files[k]->error());
    }
    return Composed::Done;
}

bool Join::dropDamaged(std::vector<int>& usable) {
    // Each check holds its own result: one left queued when a cancel ends this early writes
    // into nothing that has gone.
    std::deque<std::pair<int, std::shared_ptr<Pending<QString>>>> checking;
    auto waitForOldest = [&] {
        auto& [index, pending] = checking.front();
        if (const QString error = pending->take(); !error.isEmpty())
            m_damaged[index] = error;
        else
            m_sound.insert(index);
        checking.pop_front();
        return !cancelled();
    };
    for (int index : usable) {
        if (m_sound.count(index) || m_damaged.count(index))
            continue;
        if (checking.size() == kPicturesInFlight && !waitForOldest())
            return false;
        const PictureInfo info = m_infos[static_cast<size_t>(index)];
        const QSize size = placedSize(info);
        const std::atomic<bool>* cancel = m_observer.cancelled;
        auto pending = std::make_shared<Pending<QString>>();
        checking.emplace_back(index, pending);
        m_pool.post([info, size, cancel, pending] { pending->set(findDamage(info, size, cancel)); },
                    [info, pending](const QString& why) {
                        pending->set(QStringLiteral("Cannot load \"%1\": %2")
                                         .arg(QDir::toNativeSeparators(info.path), why));
                    });
    }
    while (!checking.empty())
        if (!waitForOldest())
            return false;
    for (const auto& [index, error] : m_damaged) {
        fail(loadFailure(), error);
        usable.erase(std::find(usable.begin(), usable.end(), index));
    }
    m_damaged.clear();
    return true;
}

JoinOutcome Join::run() {
    if (m_request.outputPath.trimmed().isEmpty()) {
        fail(JoinFailureKind::NoOutput,
             QStringLiteral("No output folder is given. Choose the folder to save the joined "
                            "picture in, then start again."));
        return m_outcome;
    }
    if (QString refused; !m_pool.start(&refused)) {
        fail(JoinFailureKind::OutputWrite,
             QStringLiteral("Cannot write \"%1\": %2 Nothing was written.")
                 .arg(QDir::toNativeSeparators(m_request.outputPath), refused));
        return m_outcome;
    }
    std::vector<int> usable;
    m_infos.reserve(static_cast<size_t>(m_request.paths.size()));
    for (qsizetype i = 0; i < m_request.paths.size(); ++i) {
        if (cancelled()) {
            m_outcome.cancelled = true;
            return m_outcome;
        }
        m_infos.push_back(inspectPicture(m_request.paths[i]));
        m_infos.back().background = m_request.background;
        if (m_infos.back().ok())
            usable.push_back(static_cast<int>(i));
        else
            fail(loadFailure(), m_infos.back().error);
    }
    for (const QString& refusal : leaveOutOverBudget(m_request, m_infos, usable))
        fail(loadFailure(), refusal);
    // One restart at most: the first damage found stops the composition, every picture not yet
    // known to be sound is checked, and the damaged ones are left out of the second one. Only a
    // file changed meanwhile can cost another.
    Composed composed = compose(usable);
    while (composed == Composed::Again) {
        ++m_outcome.restarts;
        composed = dropDamaged(usable) ? compose(usable) : Composed::Cancelled;
    }
    if (composed == Composed::Cancelled) {
        m_outcome.cancelled = true;
        m_outcome.written.clear();
    } else if (!m_outcome.written.isEmpty()) {
        noteEarlierPieces();
    }
    return m_outcome;
}

} // namespace

LayoutOptions layoutOptionsOf(const JoinRequest& request) {
    LayoutOptions options;
    options.formation = request.formation;
    options.percent = request.reduced ? request.percent : 100;
    options.across = request.across;
    options.gap = request.gap;
    options.margin = request.margin;
    options.align = request.align;
    options.fit = request.fit;
    options.fitLength = request.fitLength;
    options.justify = request.justify;
    options.maxRowWidth = std::max(1, request.pieceWidth);
    // A grid too long for the format is cut between rows instead of refused.
    if (request.format != OutputFormat::Bmp)
        options.maxPieceLength = formatMaxSide(request.format);
    return options;
}

JoinPlan planJoin(const JoinRequest& request) {
    JoinPlan plan;
    std::vector<PictureInfo> infos;
    std::vector<int> usable;
    std::vector<QSize> sizes;
    for (const QString& path : request.paths) {
        infos.push_back(inspectPicture(path));
        if (!infos.back().ok()) {
            plan.unusable << infos.back().error;
            continue;
        }
        usable.push_back(int(infos.size()) - 1);
    }
    plan.unusable << leaveOutOverBudget(request, infos, usable);
    for (int index : usable)
        sizes.push_back(infos[size_t(index)].size);
    const JoinLayout layout = layOut(sizes, layoutOptionsOf(request));
    if (layout.placements.empty())
        return plan;
    JoinFailureKind kind = JoinFailureKind::OutputWrite;
    plan.refusal = limitRefusal(request, layout, &kind);
    if (plan.refusal.isEmpty())
        plan.refusal = outputRefusal(request, layout);
    // What each writer checks as it begins, said before the join as the join would say it.
    for (size_t k = 0; k < layout.pieces.size() && plan.refusal.isEmpty(); ++k) {
        const QString target =
            !layout.cut ? request.outputPath : piecePath(request.outputPath, int(k) + 1);
        if (const QString space = freeSpaceProblem(request.format, target, layout.pieces[k].width,
                                                   layout.pieces[k].height);
            !space.isEmpty())
            plan.refusal = QStringLiteral("Cannot write \"%1\": %2")
                               .arg(QDir::toNativeSeparators(target), space);
    }
    plan.cut = layout.cut;
    const size_t count = layout.pieces.size();
    for (size_t k = 0; k < count; ++k) {
        const auto& piece = layout.pieces[k];
        JoinPlan::File file;
        file.path = !layout.cut ? request.outputPath : piecePath(request.outputPath, int(k) + 1);
        file.width = piece.width;
        file.height = piece.height;
        // A bitmap's rows are padded to four bytes behind its 54-byte headers.
        file.bytes = request.format == OutputFormat::Bmp
                         ? 54 + ((piece.width * 3 + 3) / 4 * 4) * piece.height
                         : piece.width * piece.height * 3;
        plan.files.push_back(file);
    }
    const bool inPlace = request.format == OutputFormat::Bmp && isWindowLayout(request);
    plan.peakBytes = estimatePeak(layout, infos, usable, inPlace);
    const auto lossless = planLosslessJpeg(request, infos, usable, layout);
    plan.lossless = lossless.front().lossless();
    plan.requantised = lossless.front().possible() && !plan.lossless;
    plan.notLossless = plan.requantised ? lossless.front().requantised : lossless.front().reason;
    if (lossless.front().possible()) {
        plan.peakBytes = 0;
        for (const LosslessJpegJoin& piece : lossless) {
            if (plan.notCopied.isEmpty())
                plan.notCopied = piece.notCopied;
            plan.peakBytes = std::max(plan.peakBytes, losslessPeakBytes(piece));
        }
    }
    if (plan.refusal.isEmpty())
        plan.refusal = memoryRefusal(layout, infos, usable, inPlace);
    return plan;
}

QString piecePath(const QString& outputPath, int k) {
    // Only the file name's last dot counts: a dot in a folder name is not an extension.
    const qsizetype nameStart = std::max(outputPath.lastIndexOf(QLatin1Char('/')),
                                         outputPath.lastIndexOf(QLatin1Char('\\'))) +
                                1;
    const qsizetype dot = outputPath.lastIndexOf(QLatin1Char('.'));
    const QString number = QLatin1Char('-') + QString::number(k);
    if (dot < nameStart)
        return outputPath + number;
    return outputPath.left(dot) + number + outputPath.mid(dot);
}

QString earlierPiecesNote(const JoinOutcome& outcome) {
    if (outcome.earlierPieces.isEmpty())
        return {};
    QStringList names;
    for (const QString& path : outcome.earlierPieces)
        names << QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
    const bool one = names.size() == 1;
    return QStringLiteral("An earlier join's %1 %2 %3 not part of this one; %4 left as %5.")
        .arg(one ? QStringLiteral("piece") : QStringLiteral("pieces"),
             names.join(QStringLiteral(", ")), one ? QStringLiteral("is") : QStringLiteral("are"),
             one ? QStringLiteral("it was") : QStringLiteral("they were"),
             one ? QStringLiteral("it was") : QStringLiteral("they were"));
}

JoinOutcome joinPictures(const JoinRequest& request, const JoinObserver& observer) {
    return Join(request, observer).run();
}

} // namespace qw
