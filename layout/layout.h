#pragma once

#include <QColor>
#include <QPoint>
#include <QSize>
#include <vector>

namespace qw {

enum class Formation { Horizontal, Vertical };

// Where a picture sits in the room it is given, on each axis: left/top, centre, right/bottom.
enum class Align { Start, Centre, End };

// The canvas colour wherever no picture covers it, also under transparent pixels: the window's.
inline constexpr QRgb kBackground = 0xF0F0F0;

// A horizontal row stays at most this wide; a wider one is cut into piece files.
inline constexpr int kMaxRowWidth = 16383;

// One side shrunk to percent (1 to 100): side x (percent / 100) in single precision, rounded half
// to even, and never below 1 pixel.
int reducedLength(int length, int percent);
QSize reducedSize(QSize size, int percent);

// Everything that decides where pictures land. The defaults give the window's join.
struct LayoutOptions {
    Formation formation = Formation::Horizontal;
    int percent = 100; // every picture reduced to this first
    // Pictures a row (a column when vertical), rows stacked; 0 for no grid: one column, or rows
    // that start a new piece when they would pass maxRowWidth.
    int across = 0;
    int gap = 0;    // between neighbouring pictures, rows and columns
    int margin = 0; // around each piece
    Align align = Align::Start;
    // Every picture scaled, aspect kept, to one height across (one width down): fitLength, or
    // with 0 the smallest picture's, so that nothing is enlarged.
    bool fit = false;
    int fitLength = 0;
    // After fitting, each row scaled so that all come out as wide as the widest, gaps included.
    bool justify = false;
    int maxRowWidth = kMaxRowWidth;
    // A grid is cut between rows into pieces no longer than this down (across when vertical);
    // a row longer on its own is a piece of its own. 0: no limit.
    qint64 maxPieceLength = 0;
};

// Where one picture lands: index into the sizes given, the piece it belongs to, its top-left
// corner in that piece and the size it is placed at.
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
    // In the order of the sizes given. Pictures never overlap; whatever they leave uncovered
    // (gaps, margins, the rest of a cell) is the background.
    std::vector<Placement> placements;
    // Index of the picture at which a side first passed 2^31 - 1, or -1.
    int overflowAt = -1;
    // The row went past its width limit, so every piece (even a lone one) is written under the
    // piece names and nothing under the output name itself.
    bool cut = false;
};

// Pure arithmetic, no pixels. Without a grid, horizontal: pictures left to right; a picture that
// would take the row past maxRowWidth starts the next row (piece), and one wider than that on
// its own gets a row of its own (so a lone picture wider than that is one piece). Vertical: one
// column, no length limit. A grid's cell is as wide as its column's widest picture and as high
// as its row's tallest; fitted rows are packed, and those shorter than the widest row placed by
// the alignment.
JoinLayout layOut(const std::vector<QSize>& sizes, const LayoutOptions& options);
JoinLayout layOut(const std::vector<QSize>& sizes, Formation formation,
                  int maxRowWidth = kMaxRowWidth);

} // namespace qw
