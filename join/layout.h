#pragma once

#include <QPoint>
#include <QSize>
#include <vector>

namespace qw {

enum class Formation { Horizontal, Vertical };

// A horizontal row stays at most this wide; a wider one is cut into piece files.
inline constexpr int kMaxRowWidth = 16383;

// One side shrunk to percent (1 to 100): side x (percent / 100) in single precision, rounded half
// to even, and never below 1 pixel.
int reducedLength(int length, int percent);
QSize reducedSize(QSize size, int percent);

// Where one picture lands: index into the sizes given, the piece it belongs to, its top-left
// corner in that piece and its size.
struct Placement {
    int picture = 0;
    int piece = 0;
    QPoint at;
    QSize size;
};

struct JoinLayout {
    // Each piece's size in pixels; 64-bit so that an impossible total can be told, not wrapped.
    struct Extent {
        qint64 width = 0;
        qint64 height = 0;
    };
    std::vector<Extent> pieces;
    std::vector<Placement> placements;
    // Index of the picture at which a side first passed 2^31 - 1, or -1.
    int overflowAt = -1;
    // The row went past its width limit, so every piece (even a lone one) is written under the
    // piece names and nothing under the output name itself.
    bool cut = false;
};

// Pure arithmetic, no pixels. Horizontal: pictures left to right, tops aligned; a picture that
// would take the row past maxRowWidth starts the next row (piece), and one wider than that on
// its own gets a row of its own (so a lone picture wider than that is one piece). Vertical: one
// column, left edges aligned, no width limit.
JoinLayout layOut(const std::vector<QSize>& sizes, Formation formation,
                  int maxRowWidth = kMaxRowWidth);

} // namespace qw
