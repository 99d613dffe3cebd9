#include "engine/streamedpiece.h"

#include "write/bitmapfile.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace qw {

namespace {

// Output bands of up to 64 rows and about 4 MiB: the writer copies each into its stripes.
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

    std::vector<std::pair<int, RowSource*>> covering; // left edge, source
    std::deque<std::pair<size_t, std::unique_ptr<RowSource>>> open;
    size_t next = 0;
    QImage band;
    for (int y = 0; y < height; y += bandRows) {
        if (isCancelled())
            return ended(PieceResult::Cancelled);
        const int rows = std::min(bandRows, height - y);
        // Every picture this band reaches, and while fewer than two are open one beyond: the
        // next picture of a column decodes while this one is written, and a column never holds
        // more than two.
        const auto needed = [&](size_t e) {
            return entries[e].place.at.y() < y + rows;
        };
        while (next < entries.size() && (needed(order[next]) || open.size() < 2)) {
            const PieceEntry& entry = entries[order[next]];
            open.emplace_back(order[next], std::make_unique<RowSource>(
                                               *entry.info, entry.place.size, pool, cancelled));
            ++next;
        }
        if (band.width() != width || band.height() != rows)
            band = QImage(width, rows, QImage::Format_BGR888);
        for (int i = 0; i < rows; ++i) {
            const int r = y + i;
            uchar* out = band.scanLine(i);
            covering.clear();
            for (const auto& [e, source] : open) {
                const Placement& place = entries[e].place;
                if (r >= place.at.y() && r < place.at.y() + place.size.height())
                    covering.emplace_back(int(e), source.get());
            }
            std::sort(covering.begin(), covering.end(), [&](const auto& a, const auto& b) {
                return entries[size_t(a.first)].place.at.x() <
                       entries[size_t(b.first)].place.at.x();
            });
            int x = 0;
            for (const auto& [e, source] : covering) {
                const Placement& place = entries[size_t(e)].place;
                const uchar* in = source->row(r - place.at.y());
                if (!in) {
                    if (isCancelled())
                        return ended(PieceResult::Cancelled);
                    return {PieceResult::Damaged, size_t(e), source->error()};
                }
                const int left = place.at.x();
                std::memcpy(out + size_t(x) * 3, fill.data(), size_t(left - x) * 3);
                std::memcpy(out + size_t(left) * 3, in, size_t(place.size.width()) * 3);
                x = left + place.size.width();
            }
            std::memcpy(out + size_t(x) * 3, fill.data(), size_t(width - x) * 3);
        }
        if (!writer.writeRows(y, band))
            return ended(PieceResult::WriteFailed);
        // A picture whose last row is written is let go, once its decoder says it was whole.
        for (auto it = open.begin(); it != open.end();) {
            const Placement& place = entries[it->first].place;
            if (place.at.y() + place.size.height() > y + rows) {
                ++it;
                continue;
            }
            if (!it->second->finish()) {
                if (isCancelled())
                    return ended(PieceResult::Cancelled);
                return {PieceResult::Damaged, it->first, it->second->error()};
            }
            done(it->first);
            it = open.erase(it);
        }
    }
    return {};
}

} // namespace qw
