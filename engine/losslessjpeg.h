#pragma once

#include "decode/picture.h"
#include "layout/layout.h"
#include "platform/outputfile.h"
#include "write/outputmetadata.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace qw {

struct JoinRequest;

// A quantisation table's 64 entries in natural order (row by row), as libjpeg holds them.
using QuantTable = std::array<quint16, 64>;
using Quantisation = std::array<QuantTable, 4>; // by table number

// How a picture's blocks are moved to show it upright: transposed first, then mirrored.
enum BlockTransform : int { kTranspose = 1, kMirrorX = 2, kMirrorY = 4 };

// A join of JPEGs that can be assembled from their entropy-coded data as it is, without
// decoding a pixel: one column of pictures of one width, each at its own size on the block
// grid, with one frame (components and sampling), the same quantisation and Huffman tables and
// a restart interval that fits every picture. Each picture's data is copied, its restart
// markers renumbered, and a restart marker put between two pictures, which resets the DC
// predictors: the joined file decodes to exactly each original's pixels (but for the one row
// beside each seam where subsampled colour is interpolated across it).
struct LosslessJpegJoin {
    // Why the join cannot be assembled this way, the first reason found; empty when it can.
    QString reason;
    QByteArray header; // SOI up to and including SOS, for the joined frame
    struct Source {
        QString path;
        qint64 dataBegin = 0; // the entropy-coded data, up to the end-of-image marker
        qint64 dataEnd = 0;
        qint64 fileSize = 0;
    };
    std::vector<Source> sources; // in the order of the column, top first
    int restartInterval = 0;     // in MCUs; 0 when one picture needs none

    // Where the coded data cannot be copied as it is (a row side by side, gaps, margins and
    // background on the block grid, other Huffman tables, no restart interval that fits), the
    // coefficients are read and entropy-coded again, nothing decoded: why the bytes could not
    // be copied, and where each picture's blocks go.
    QString notCopied;
    struct Placed {
        QString path;
        int mcuX = 0, mcuY = 0; // the picture's top left corner, in MCUs
        int mcuRows = 0;        // its MCU rows
        int width = 0;          // in pixels
        qint64 dataBytes = 0;   // its file's size, to tell a change since planning
        int transform = 0;      // BlockTransform bits, from its EXIF orientation
        int sourceMcuRows = 0;  // its iMCU rows as stored, before any turn
        int sourceWidth = 0;
        // Per component, what each quantised coefficient (stored order) is multiplied by to
        // reach the join's table; empty when the tables are the join's.
        std::vector<QuantTable> scale;
        // Requantised: per component, what the multiplied coefficient is then divided by,
        // rounded to the nearest (the join's table, the picture's own being `scale`); empty when
        // the picture's table divides evenly into the join's or is the join's.
        std::vector<QuantTable> divisor;
        // Turned other than by a mirror left to right, a picture's rows as shown are not its
        // rows as stored: it is read from an index of its scan (or whole), from its own height
        // above its first row.
        bool whole() const { return (transform & (kTranspose | kMirrorY)) != 0; }
    };
    std::vector<Placed> placed; // in list order
    Quantisation tables{};      // the join's tables, where they differ from the first source's
    unsigned tablesUsed = 0;    // bit n: table n is used
    bool transposed = false;    // the first source's frame turned a quarter: sampling swapped
    // What the file says of itself, as the JPEG writer writes it: a JFIF segment with the
    // resolution (unless the first source's colour is marked otherwise), the EXIF block, and
    // the colour profile: the sources' own, which their coded values are in, else sRGB.
    OutputMetadata metadata;
    bool writeMetadata = false;
    bool jfif = true;
    QByteArray iccSegments; // the first source's ICC profile, as its APP2 segments
    int width = 0, height = 0;
    QRgb background = kBackground;
    // The layout's placements in this piece, in the order `done` and `damaged` count them.
    std::vector<size_t> placements;
    // Not lossless but close: the pictures' tables differ and do not divide evenly, so each
    // picture's coefficients are requantised to the tables the JPEG writer uses at the asked
    // quality (a picture already at those is kept exact) and coded again, nothing decoded,
    // which costs a fraction of decoding and encoding. Why it is not lossless; empty when it is.
    QString requantised;
    bool recoded() const { return !notCopied.isEmpty(); }
    bool possible() const { return reason.isEmpty(); }
    bool lossless() const { return possible() && requantised.isEmpty(); }
};

// Reads the structure of every placed picture (markers only) and decides, piece by piece: one
// plan a piece, or a single refused one with the first reason found. `infos` are indexed by
// `usable[placement.picture]`, as the layout was made.
std::vector<LosslessJpegJoin> planLosslessJpeg(const JoinRequest& request,
                                               const std::vector<PictureInfo>& infos,
                                               const std::vector<int>& usable,
                                               const JoinLayout& layout);

// What writing it takes at most: the program, the block being copied, and when coded again
// a ring of iMCU rows of coefficients and a decoder's buffers for every picture a row of the
// join reaches, and the stripes being coded.
qint64 losslessPeakBytes(const LosslessJpegJoin& join);

// Writes one planned piece into `out` (opened, not yet committed: the caller commits every
// piece once all are written); `done(i)` after source i is in. True when written; else *error says
// why not (a source changed or cut short since it was planned, a failed write), and when a
// picture's coefficients turned out damaged *damaged is its placement (else -1), so that the
// join can leave it out. Cancelled: false with *error empty.
bool writeLosslessJpeg(const LosslessJpegJoin& join, OutputFile& out, QString* error, int* damaged,
                       const std::function<void(size_t)>& done, const std::atomic<bool>* cancelled);

} // namespace qw
