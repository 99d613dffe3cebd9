#pragma once

#include "decode/picture.h"

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

namespace qw {

// Limits how many pictures are decoded whole at once, so that a row of them costs one core each
// and not one thread each fighting over two cores.
using DecodeSlots = std::counting_semaphore<16>;

// The rows of one picture, top-down, decoded on a thread of its own while the caller composes.
// A full-size upright JPEG comes a band at a time through a small queue and is never held whole;
// anything else is decoded whole, in one of the shared decoding slots, and enlarged there when
// its place is larger than the picture.
class RowSource {
public:
    RowSource(const PictureInfo& info, QSize size, DecodeSlots& decoding,
              const std::atomic<bool>* cancelled);
    ~RowSource(); // stops the decoder and waits for it
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;

    // Row y (BGR888, the placed width), asked for in increasing order. Null when the picture is
    // damaged (error() says how) or the join was cancelled meanwhile.
    const uchar* row(int y);
    // Waits for the decoder to end: a truncated JPEG shows only after its last row. False when
    // the picture is damaged or the join was cancelled.
    bool finish();
    QString error() const;

private:
    struct Band {
        int first = 0;
        QImage rows;
    };
    void decodeInBands(const PictureInfo& info);
    void decodeWhole(const PictureInfo& info, QSize size, DecodeSlots& decoding);
    void decodeEnlarged(const PictureInfo& info, QSize size, DecodeSlots& decoding);
    bool push(Band band);
    void end(const QString& error);
    bool stopping() const;
    // Waits, looking at the cancel flag now and then, until `ready` holds; false when cancelled.
    template <typename Ready> bool waitFor(std::unique_lock<std::mutex>& lock, Ready ready);

    QString m_path;
    const std::atomic<bool>* m_cancelled;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Band> m_queue;
    bool m_done = false;
    QString m_error;
    Band m_current;
    std::thread m_thread; // last: it starts once everything above is ready
};

} // namespace qw
