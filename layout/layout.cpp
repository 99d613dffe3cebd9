#include "layout/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace qw {

namespace {

constexpr qint64 kMaxSide = std::numeric_limits<qint32>::max();

// The layout is worked out for rows along x; a vertical one is the same with the axes swapped.
struct Box {
    qint64 along = 0;
    qint64 across = 0;
};

// Sides past this are refused anyway; keeping below it keeps every sum in range.
constexpr qint64 kHugeSide = qint64(1) << 40;

// a x b / c rounded half up, for positive sides.
qint64 scaled(qint64 a, qint64 b, qint64 c) {
    const long double exact =
        static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(c);
    return std::min<qint64>(kHugeSide, std::llround(exact));
}

qint64 offsetIn(qint64 room, Align align) {
    switch (align) {
    case Align::Start:
        return 0;
    case Align::Centre:
        return room / 2;
    case Align::End:
        return room;
    }
    return 0;
}

struct Row {
    size_t first = 0; // index of its first picture
    size_t count = 0;
    qint64 length = 0; // along, gaps included
    qint64 height = 0; // across
};

} // namespace

int reducedLength(int length, int percent) {
    // Single precision on purpose: 1001 x 0.5f is 500.5 and rounds to 500, 667 x 0.5f to 334.
    const float factor = static_cast<float>(percent) / 100.0f;
    const float product = static_cast<float>(length) * factor;
    const long rounded = std::lrintf(product); // the default rounding mode: half to even
    return static_cast<int>(std::clamp<long>(rounded, 1, kMaxSide));
}

QSize reducedSize(QSize size, int percent) {
    return {reducedLength(size.width(), percent), reducedLength(size.height(), percent)};
}

JoinLayout layOut(const std::vector<QSize>& sizes, const LayoutOptions& options) {
    JoinLayout layout;
    if (sizes.empty())
        return layout;
    const bool vertical = options.formation == Formation::Vertical;
    const qint64 gap = std::max(0, options.gap);
    const qint64 margin = std::max(0, options.margin);
    const bool fit = options.fit || options.justify;

    std::vector<Box> boxes;
    for (const QSize& given : sizes) {
        const QSize size = options.percent < 100 ? reducedSize(given, options.percent) : given;
        boxes.push_back(vertical ? Box{size.height(), size.width()}
                                 : Box{size.width(), size.height()});
    }
    std::vector<long double> aspects;
    for (const Box& box : boxes)
        aspects.push_back(static_cast<long double>(box.along) / box.across);
    if (fit) {
        qint64 common = std::min<qint64>(options.fitLength, kHugeSide);
        if (common <= 0)
            common = std::min_element(boxes.begin(), boxes.end(), [](Box a, Box b) {
                         return a.across < b.across;
                     })->across;
        for (Box& box : boxes)
            box = {std::max<qint64>(1, scaled(box.along, common, box.across)), common};
    }

    // Rows: N at a time in a grid; else as many as stay within the row width (horizontal), or
    // all of them in one column.
    std::vector<Row> rows;
    const bool grid = options.across > 0;
    const qint64 rowRoom = std::max<qint64>(1, options.maxRowWidth - 2 * margin);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const bool full = !rows.empty() &&
                          (grid ? rows.back().count == size_t(options.across)
                                : !vertical && rows.back().length + gap + boxes[i].along > rowRoom);
        // A row past its limit, or a lone picture too wide for one, is written as pieces.
        if (!grid && !vertical && boxes[i].along > rowRoom)
            layout.cut = true;
        if (full && !grid)
            layout.cut = true;
        if (rows.empty() || full)
            rows.push_back({i, 0, -gap, 0});
        Row& row = rows.back();
        ++row.count;
        row.length += gap + boxes[i].along;
        row.height = std::max(row.height, boxes[i].across);
    }

    // A grid without fitting lines its cells up in columns.
    const bool cells = grid && !fit;
    std::vector<qint64> columns;
    if (cells) {
        columns.assign(size_t(options.across), 0);
        for (size_t i = 0; i < boxes.size(); ++i) {
            qint64& column = columns[i % columns.size()];
            column = std::max(column, boxes[i].along);
        }
        for (Row& row : rows)
            row.length = std::accumulate(columns.begin(), columns.begin() + qint64(row.count),
                                         qint64(gap) * qint64(row.count - 1));
    }
    const qint64 widest =
        std::max_element(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.length < b.length;
        })->length;

    // Justified rows: each row's height is what makes its pictures, at their own aspect, fill
    // the room left by its gaps; the room is shared out by where each picture's end falls, so
    // that the widths add up to the row exactly and no seam is left at its end.
    if (options.justify) {
        for (Row& row : rows) {
            const qint64 room = widest - gap * qint64(row.count - 1);
            long double total = 0;
            for (size_t i = row.first; i < row.first + row.count; ++i)
                total += aspects[i];
            row.height = std::clamp<qint64>(std::llround(room / total), 1, kHugeSide);
            long double sum = 0;
            qint64 end = 0;
            for (size_t i = row.first; i < row.first + row.count; ++i) {
                sum += aspects[i];
                const qint64 left = qint64(row.first + row.count - i - 1);
                const qint64 next =
                    std::max(end + 1, std::min(std::llround(sum / total * room), room - left));
                boxes[i] = {next - end, row.height};
                end = next;
            }
            row.length = widest;
        }
    }

    // Pieces: a grid's rows as many at a time as fit in the piece length; every row of its own
    // without a grid (horizontal); one piece for a column.
    std::vector<Box> pieces;
    std::vector<int> pieceOfRow;
    for (const Row& row : rows) {
        const bool newPiece =
            pieces.empty() || (!grid && !vertical) ||
            (grid && options.maxPieceLength > 0 &&
             pieces.back().across + gap + row.height + margin > options.maxPieceLength);
        if (newPiece)
            pieces.push_back({2 * margin + (grid ? widest : row.length), margin - gap});
        pieces.back().across += gap + row.height;
        pieceOfRow.push_back(int(pieces.size()) - 1);
    }
    for (Box& piece : pieces)
        piece.across += margin;
    if (grid && pieces.size() > 1)
        layout.cut = true;

    std::vector<Box> corners(boxes.size());
    qint64 rowTop = margin;
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (r > 0 && pieceOfRow[r] != pieceOfRow[r - 1])
            rowTop = margin;
        qint64 x = margin + (cells ? 0 : offsetIn(widest - row.length, options.align));
        if (!grid)
            x = margin;
        for (size_t i = row.first; i < row.first + row.count; ++i) {
            const qint64 room = cells ? columns[i - row.first] : boxes[i].along;
            corners[i] = {x + offsetIn(room - boxes[i].along, options.align),
                          rowTop + offsetIn(row.height - boxes[i].across, options.align)};
            x += room + gap;
            const bool over = corners[i].along + boxes[i].along + margin > kMaxSide ||
                              corners[i].across + boxes[i].across + margin > kMaxSide;
            if (over && layout.overflowAt < 0)
                layout.overflowAt = int(i);
            layout.placements.push_back({int(i), pieceOfRow[r], QPoint(), QSize()});
        }
        rowTop += row.height + gap;
    }
    // A grid's cells or a justified row can be wider than any picture's end in some piece.
    for (const Placement& place : layout.placements) {
        const Box& piece = pieces[size_t(place.piece)];
        if (layout.overflowAt < 0 && (piece.along > kMaxSide || piece.across > kMaxSide))
            layout.overflowAt = place.picture;
    }
    for (Placement& place : layout.placements) {
        const Box corner = corners[size_t(place.picture)];
        const Box box = boxes[size_t(place.picture)];
        place.at = vertical ? QPoint(int(corner.across), int(corner.along))
                            : QPoint(int(corner.along), int(corner.across));
        place.size = vertical ? QSize(int(box.across), int(box.along))
                              : QSize(int(box.along), int(box.across));
    }
    for (const Box& piece : pieces)
        layout.pieces.push_back(vertical ? JoinLayout::Extent{piece.across, piece.along}
                                         : JoinLayout::Extent{piece.along, piece.across});
    return layout;
}

JoinLayout layOut(const std::vector<QSize>& sizes, Formation formation, int maxRowWidth) {
    LayoutOptions options;
    options.formation = formation;
    options.maxRowWidth = maxRowWidth;
    return layOut(sizes, options);
}

} // namespace qw
