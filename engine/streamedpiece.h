#pragma once

#include "engine/rowsource.h"
#include "layout/layout.h"
#include "write/imagewriter.h"

#include <atomic>
#include <functional>
#include <vector>

namespace qw {

// One picture of a piece: what is known of it and where it lands.
struct PieceEntry {
    const PictureInfo* info = nullptr;
    Placement place;
};

struct PieceResult {
    enum End { Written, WriteFailed, Damaged, Cancelled } end = Written;
    size_t damaged = 0; // with Damaged: the entry found damaged
    QString error;      // with Damaged: how
};

// Composes one piece top-down into a begun writer, band by band, background wherever no picture
// covers. Two pictures are begun ahead of the one composed; a picture is held from its first
// row to its last, so a column holds its current picture and the next ones, and a row only the
// pictures that reach below the band being written. `done` hears each entry whose last row is
// in. Entries may come in any order; pictures never overlap. Stops at the
// first damaged picture, leaving the writer to abandon.
PieceResult writePiece(ImageWriter& writer, const std::vector<PieceEntry>& entries,
                       DecoderPool& pool, const std::atomic<bool>* cancelled,
                       const std::function<void(size_t entry)>& done,
                       QRgb background = kBackground);

} // namespace qw
