#include "engine/rowsource.h"

#include <QDir>
#include <chrono>

namespace qw {

namespace {

// Bands a decoder may run ahead of the composer: enough to keep both busy, little memory.
constexpr size_t kBandsAhead = 2;
// How often a wait looks whether the join was cancelled.
constexpr auto kCancelPoll = std::chrono::milliseconds(10);

} // namespace

RowSource::RowSource(const PictureInfo& info, QSize size, DecodeSlots& decoding,
                     const std::atomic<bool>* cancelled)
    : m_path(info.path)
    , m_cancelled(cancelled) {
    m_current.first = -1;
    if (size.width() > info.size.width() || size.height() > info.size.height())
        m_thread =
            std::thread([this, info, size, &decoding] { decodeEnlarged(info, size, decoding); });
    else if (decodesInBands(info, size))
        m_thread = std::thread([this, info] { decodeInBands(info); });
    else
        m_thread =
            std::thread([this, info, size, &decoding] { decodeWhole(info, size, decoding); });
}

RowSource::~RowSource() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool RowSource::stopping() const {
    return m_stop || (m_cancelled && m_cancelled->load());
}

template <typename Ready> bool RowSource::waitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!m_changed.wait_for(lock, kCancelPoll, ready))
        if (stopping())
            return false;
    return !stopping();
}

bool RowSource::push(Band band) {
    std::unique_lock lock(m_mutex);
    if (!waitFor(lock, [this] { return m_queue.size() < kBandsAhead || m_stop; }))
        return false;
    m_queue.push_back(std::move(band));
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void RowSource::end(const QString& error) {
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
        m_error = error;
    }
    m_changed.notify_all();
}

void RowSource::decodeInBands(const PictureInfo& info) {
    QString error;
    decodePictureInBands(
        info,
        [this](int first, const QImage& rows) {
            return push({first, rows});
        },
        &error, m_cancelled);
    end(error);
}

void RowSource::decodeWhole(const PictureInfo& info, QSize size, DecodeSlots& decoding) {
    while (!decoding.try_acquire_for(kCancelPoll))
        if (stopping())
            return end({});
    QString error;
    QImage image = decodePicture(info, size, &error, m_cancelled);
    decoding.release();
    if (!image.isNull())
        push({0, std::move(image)});
    end(error);
}

// Fitted and justified rows enlarge pictures that are smaller than the common size: decoded at
// their own size and scaled up smoothly, whole, as only pictures smaller than the result are.
void RowSource::decodeEnlarged(const PictureInfo& info, QSize size, DecodeSlots& decoding) {
    while (!decoding.try_acquire_for(kCancelPoll))
        if (stopping())
            return end({});
    QString error;
    QImage image = decodePicture(info, info.size, &error, m_cancelled);
    if (!image.isNull()) {
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_BGR888);
        if (image.isNull())
            error = QStringLiteral("Cannot load \"%1\": not enough memory to enlarge it to %2 x %3 "
                                   "pixels.")
                        .arg(QDir::toNativeSeparators(m_path))
                        .arg(size.width())
                        .arg(size.height());
    }
    decoding.release();
    if (!image.isNull())
        push({0, std::move(image)});
    end(error);
}

const uchar* RowSource::row(int y) {
    while (m_current.first < 0 || y >= m_current.first + m_current.rows.height()) {
        std::unique_lock lock(m_mutex);
        if (!waitFor(lock, [this] { return !m_queue.empty() || m_done; }))
            return nullptr;
        if (m_queue.empty()) {
            if (m_error.isEmpty())
                m_error = QStringLiteral("Cannot load \"%1\": it ended before its last row.")
                              .arg(QDir::toNativeSeparators(m_path));
            return nullptr;
        }
        m_current = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        m_changed.notify_all(); // room for the decoder's next band
    }
    return m_current.rows.constScanLine(y - m_current.first);
}

bool RowSource::finish() {
    std::unique_lock lock(m_mutex);
    if (!waitFor(lock, [this] { return m_done; }))
        return false;
    return m_error.isEmpty();
}

QString RowSource::error() const {
    const std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace qw
