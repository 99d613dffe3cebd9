#include "engine/rowsource.h"

#include <QDir>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

namespace qw {

namespace {

// Bands a decoder may run ahead of the composer: enough to keep both busy, little memory.
constexpr size_t kBandsAhead = 2;
// A picture that takes no more than this decoded is decoded whole by the pool: a band decoder
// would hold about as much, and a thread besides.
constexpr qint64 kSmallPictureBytes = qint64(1) << 20;

bool enlarges(const PictureInfo& info, QSize size) {
    return size.width() > info.size.width() || size.height() > info.size.height();
}

} // namespace

struct RowSource::State {
    QString path;
    const std::atomic<bool>* cancelled = nullptr;
    std::atomic<bool> stop = false; // the source is gone or the join left this composition
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Band> queue; // at most kBandsAhead: a deque would cost 600 bytes a picture
    bool done = false;
    QString error;

    bool stopping() const { return stop || (cancelled && cancelled->load()); }

    // Waits for room; false when the source no longer wants rows.
    bool push(Band band) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return queue.size() < kBandsAhead || stop; });
        if (stopping())
            return false;
        queue.push_back(std::move(band));
        lock.unlock();
        changed.notify_all();
        return true;
    }

    void end(const QString& why) {
        {
            const std::lock_guard lock(mutex);
            done = true;
            if (error.isEmpty())
                error = why;
        }
        changed.notify_all();
    }

    void failed(const QString& why) {
        end(QStringLiteral("Cannot load \"%1\": %2").arg(QDir::toNativeSeparators(path), why));
    }
};

namespace {

using State = RowSource::State;

void decodeInBands(State& state, const PictureInfo& info, QSize size) {
    QString error;
    decodePictureInBands(
        info, size,
        [&state](int first, const QImage& rows) {
            return state.push({first, rows});
        },
        &error, state.cancelled);
    state.end(error);
}

void decodeWhole(State& state, const PictureInfo& info, QSize size) {
    if (state.stopping())
        return state.end({});
    QString error;
    QImage image;
    if (!enlarges(info, size)) {
        image = decodePicture(info, size, &error, state.cancelled);
    } else {
        // Fitted and justified rows enlarge pictures that are smaller than the common size:
        // decoded at their own size and scaled up smoothly, whole, as only pictures smaller
        // than the result are.
        image = decodePicture(info, info.size, &error, state.cancelled);
        if (!image.isNull()) {
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_BGR888);
            if (image.isNull())
                error = QStringLiteral("Cannot load \"%1\": not enough memory to enlarge it to "
                                       "%2 x %3 pixels.")
                            .arg(QDir::toNativeSeparators(state.path))
                            .arg(size.width())
                            .arg(size.height());
        }
    }
    // The whole picture is one band; a full queue cannot happen, so this never waits.
    if (!image.isNull())
        state.push({0, std::move(image)});
    state.end(error);
}

} // namespace

bool RowSource::streams(const PictureInfo& info, QSize size) {
    return info.rowsInOrder && info.orientation == QImageIOHandler::TransformationNone &&
           !enlarges(info, size) && qint64(size.width()) * size.height() * 3 > kSmallPictureBytes;
}

RowSource::RowSource(const PictureInfo& info, QSize size, DecoderPool& pool,
                     const std::atomic<bool>* cancelled)
    : m_state(std::make_shared<State>()) {
    m_state->path = info.path;
    m_state->cancelled = cancelled;
    m_current.first = -1;
    const std::shared_ptr<State> state = m_state;
    if (!streams(info, size)) {
        // The task holds the state: a source let go before its turn costs nothing.
        pool.post([state, info, size] { decodeWhole(*state, info, size); },
                  [state](const QString& why) { state->failed(why); });
        return;
    }
    try {
        m_thread = std::thread([state, info, size] { decodeInBands(*state, info, size); });
    } catch (const std::system_error& refused) {
        m_state->failed(threadRefusal(refused));
    }
}

RowSource::~RowSource() {
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

const uchar* RowSource::row(int y) {
    State& state = *m_state;
    while (m_current.first < 0 || y >= m_current.first + m_current.rows.height()) {
        std::unique_lock lock(state.mutex);
        // Every decoder ends with end(), cancelled or not, so this wait always wakes.
        state.changed.wait(lock, [&state] { return !state.queue.empty() || state.done; });
        if (state.queue.empty()) {
            if (state.error.isEmpty() && !state.stopping())
                state.error = QStringLiteral("Cannot load \"%1\": it ended before its last row.")
                                  .arg(QDir::toNativeSeparators(state.path));
            return nullptr;
        }
        m_current = std::move(state.queue.front());
        state.queue.erase(state.queue.begin());
        lock.unlock();
        state.changed.notify_all(); // room for the decoder's next band
    }
    return m_current.rows.constScanLine(y - m_current.first);
}

bool RowSource::finish() {
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&state] { return state.done; });
    return state.error.isEmpty() && !state.stopping();
}

QString RowSource::error() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->error;
}

} // namespace qw
