#include "engine/streamedpiece.h"

#include "decode/bandpool.h"
#include "write/bitmapfile.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace qw {

namespace {

// Output bands of up to 64 rows and about 4 MiB: the writer copies each into its stripes, or
// keeps it until its rows are compressed.
constexpr int kBandRows = 64;
constexpr qint64 kBandBytes = qint64(4) << 20;

PieceResult ended(PieceResult::End end) {
    PieceResult result;
    result.end = end;
    return result;
}

} // namespace

PieceResult writePiece(ImageWriter& writer, const std::vector<PieceEntry>& entries,
                       DecoderPool& pool, const std::atomic<bool>* cancelled,
                       const std::function<void(size_t entry)>& done, QRgb background) {
    const int width = writer.width();
    const int height = writer.height();
    const int bandRows =
        static_cast<int>(std::clamp<qint64>(kBandBytes / (qint64(width) * 3), 1, kBandRows));
    // Pictures never overlap, so when theirs add up to the piece's area they cover all of it and
    // no band needs the background first.
    qint64 area = 0;
    for (const PieceEntry& entry : entries) {
        const QRect inside = QRect(entry.place.at, entry.place.size) & QRect(0, 0, width, height);
        area += qint64(inside.width()) * inside.height();
    }
    const bool covered = area == qint64(width) * height;
    std::vector<uchar> fill(size_t(width) * 3);
    for (size_t i = 0; i < fill.size(); i += 3) {
        fill[i] = static_cast<uchar>(qBlue(background));
        fill[i + 1] = static_cast<uchar>(qGreen(background));
        fill[i + 2] = static_cast<uchar>(qRed(background));
    }
    // Opened top-down: the pictures of a grid's columns come one after another in the list, but
    // a band needs the top picture of every column.
    std::vector<size_t> order(entries.size());
    for (size_t e = 0; e < order.size(); ++e)
        order[e] = e;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return entries[a].place.at.y() < entries[b].place.at.y();
    });
    const auto isCancelled = [cancelled] {
        return cancelled && cancelled->load();
    };

    // Pictures are begun in that order, two ahead of the one being composed, so that they decode
    // on the pool meanwhile; one whose last row is in the band is let go at once, so a row holds
    // open only the pictures that reach below the band, however many it has.
    using Source = std::pair<size_t, std::unique_ptr<RowSource>>;
    std::deque<Source> ahead; // begun, not yet reached
    std::vector<Source> open; // reached, and reaching below the band
    std::vector<size_t> finished;
    size_t next = 0;
    const auto beginAhead = [&] {
        while (next < order.size() && ahead.size() < 2) {
            const PieceEntry& entry = entries[order[next]];
            ahead.emplace_back(order[next], std::make_unique<RowSource>(
                                                *entry.info, entry.place.size, pool, cancelled));
            ++next;
        }
    };
    // A writer may hold bands a while (compressing them on other threads): each is composed
    // into again once it is let go of.
    BandPool bands;
    QImage* band = nullptr;
    PieceResult failure;
    // Copies the picture's rows in the band; true when its last row is in and it was whole.
    const auto compose = [&](int y, int rows, const Source& source, bool* last) {
        const Placement& place = entries[source.first].place;
        const int top = place.at.y();
        const int bottom = top + place.size.height();
        const size_t bytes = size_t(place.size.width()) * 3;
        for (int r = std::max(y, top); r < std::min(y + rows, bottom); ++r) {
            const uchar* in = source.second->row(r - top);
            if (!in) {
                failure = isCancelled() ? ended(PieceResult::Cancelled)
                                        : PieceResult{PieceResult::Damaged, source.first,
                                                      source.second->error()};
                return false;
            }
            std::memcpy(band->scanLine(r - y) + size_t(place.at.x()) * 3, in, bytes);
        }
        *last = bottom <= y + rows;
        if (*last && !source.second->finish()) {
            failure = isCancelled()
                          ? ended(PieceResult::Cancelled)
                          : PieceResult{PieceResult::Damaged, source.first, source.second->error()};
            return false;
        }
        return true;
    };
    for (int y = 0; y < height; y += bandRows) {
        if (isCancelled())
            return ended(PieceResult::Cancelled);
        const int rows = std::min(bandRows, height - y);
        band = &bands.take(width, rows, QImage::Format_BGR888);
        if (!covered)
            for (int i = 0; i < rows; ++i)
                std::memcpy(band->scanLine(i), fill.data(), fill.size());
        bool last = false;
        for (auto it = open.begin(); it != open.end();) {
            if (!compose(y, rows, *it, &last))
                return failure;
            if (last) {
                finished.push_back(it->first);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        for (;;) {
            beginAhead();
            if (ahead.empty() || entries[ahead.front().first].place.at.y() >= y + rows)
                break;
            Source source = std::move(ahead.front());
            ahead.pop_front();
            if (!compose(y, rows, source, &last))
                return failure;
            if (last)
                finished.push_back(source.first);
            else
                open.push_back(std::move(source));
        }
        if (!writer.writeRows(y, *band))
            return ended(PieceResult::WriteFailed);
        for (const size_t e : finished)
            done(e);
        finished.clear();
    }
    return {};
}

} // namespace qw
