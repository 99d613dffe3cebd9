#pragma once

#include "decode/picture.h"
#include "engine/decoderpool.h"

#include <QImage>
#include <atomic>
#include <memory>

namespace qw {

// The rows of one picture, top-down, decoded while the caller composes. A large upright JPEG or
// BMP, at its own size or reduced, comes a band at a time through a small queue and is never
// held whole; every other picture (small ones, turned ones, enlarged ones, formats decoded
// whole) is decoded whole. Both run on the join's decoder pool, so however many pictures a band
// reaches, no more than the pool's threads decode at once.
class RowSource {
public:
    RowSource(const PictureInfo& info, QSize size, DecoderPool& pool,
              const std::atomic<bool>* cancelled);
    ~RowSource(); // stops the decoder and waits until a band decoder has let go of its file
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;

    // True when this picture and size go band by band.
    static bool streams(const PictureInfo& info, QSize size);

    // Row y (BGR888, the placed width), asked for in increasing order. Null when the picture is
    // damaged (error() says how) or the join was cancelled meanwhile.
    const uchar* row(int y);
    // Waits for the decoder to end: a truncated JPEG shows only after its last row. False when
    // the picture is damaged or the join was cancelled.
    bool finish();
    QString error() const;

    struct Band {
        int first = 0;
        QImage rows;
    };
    struct State; // shared with the decoder's tasks, which may outlive the source

private:
    std::shared_ptr<State> m_state;
    Band m_current;
};

} // namespace qw
