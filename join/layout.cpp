/*
 * Turns picture sizes into positions without touching any pixels. reducedLength scales one side.
 * layOut walks the sizes once, either stacking one column or filling horizontal rows that become
 * pieces. current holds the extent of the open piece, which is pushed into pieces when a row is
 * cut and once more at the end.
 */
#include "join/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qw {

namespace {
constexpr qint64 kMaxSide = std::numeric_limits<qint32>::max();
}

int reducedLength(int length, int percent) {
    // Single precision on purpose: 1001 x 0.5f is 500.5 and rounds to 500, 667 x 0.5f to 334.
    const float factor = static_cast<float>(percent) / 100.0f;
    const float product = static_cast<float>(length) * factor;
    const long rounded = std::lrintf(product); // the default rounding mode: half to even
    // The clamp keeps tiny sides visible: a side of 1 at 1 percent gives 0.01, which rounds to 0
    // and is raised to 1.
    return static_cast<int>(std::clamp<long>(rounded, 1, kMaxSide));
}

QSize reducedSize(QSize size, int percent) {
    return {reducedLength(size.width(), percent), reducedLength(size.height(), percent)};
}

JoinLayout layOut(const std::vector<QSize>& sizes, Formation formation, int maxRowWidth) {
    JoinLayout layout;
    JoinLayout::Extent current;
    bool open = false;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const QSize size = sizes[static_cast<size_t>(i)];
        if (formation == Formation::Vertical) {
            layout.placements.push_back({i, 0, QPoint(0, static_cast<int>(current.height)), size});
            current.height += size.height();
            current.width = std::max<qint64>(current.width, size.width());
            if (current.height > kMaxSide && layout.overflowAt < 0)
                layout.overflowAt = i;
            open = true;
            continue;
        }
        // Example with the 16383 limit: widths 10000 and 8000 total 18000, so the second picture
        // starts piece 1 at x = 0. A first picture wider than the limit finds no piece open, so it
        // stays alone in piece 0.
        if (current.width + size.width() > maxRowWidth) {
            layout.cut = true;
            if (open) {
                layout.pieces.push_back(current);
                current = {};
            }
        }
        const int piece = static_cast<int>(layout.pieces.size());
        layout.placements.push_back({i, piece, QPoint(static_cast<int>(current.width), 0), size});
        current.width += size.width();
        current.height = std::max<qint64>(current.height, size.height());
        open = true;
    }
    if (open)
        layout.pieces.push_back(current);
    return layout;
}

} // namespace qw
