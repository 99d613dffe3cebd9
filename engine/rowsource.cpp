#include "engine/rowsource.h"

#include <QDir>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QW_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef QW_ADDRESS_SANITIZER
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace qw {

namespace {

// Bands a decoder may run ahead of the composer: enough to keep both busy, little memory.
constexpr size_t kBandsAhead = 2;
// A picture that takes no more than this decoded is decoded whole: a band decoder would hold
// about as much, and a stack besides.
constexpr qint64 kSmallPictureBytes = qint64(1) << 20;
// A band decoder's own stack. Only the pages it touches (a few dozen KiB: libjpeg, the reducer,
// the colour conversion) take memory; the rest is address space.
constexpr size_t kStackBytes = size_t(256) << 10;

#ifdef QW_ADDRESS_SANITIZER
// AddressSanitizer's own swapcontext writes a warning on the first switch, into every program's
// error output; the switches here are annotated, so the C library's own is called instead.
int switchContext(ucontext_t* from, const ucontext_t* to) {
    using Switch = int (*)(ucontext_t*, const ucontext_t*);
    static const Switch own = [] {
        void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void* found = libc ? ::dlsym(libc, "swapcontext") : nullptr;
        return found ? reinterpret_cast<Switch>(found) : &::swapcontext;
    }();
    return own(from, to);
}
#else
int switchContext(ucontext_t* from, const ucontext_t* to) {
    return ::swapcontext(from, to);
}
#endif

bool enlarges(const PictureInfo& info, QSize size) {
    return size.width() > info.size.width() || size.height() > info.size.height();
}

// A stack for a decoder that gives its thread back while it waits, below it a page that
// faults instead of letting an overflow write into whatever lies there.
class Stack {
public:
    Stack() = default;
    ~Stack() {
        if (m_base == MAP_FAILED)
            return;
#ifdef QW_ADDRESS_SANITIZER
        // The decoder's last frames never return, so their guard zones stay marked; whatever
        // is mapped here next (libtiff maps the files it reads) must not inherit them.
        __asan_unpoison_memory_region(bottom(), kStackBytes);
#endif
        ::munmap(m_base, m_guard + kStackBytes);
    }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    bool allocate() {
        m_guard = size_t(::sysconf(_SC_PAGESIZE));
        m_base = ::mmap(nullptr, m_guard + kStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (m_base == MAP_FAILED || ::mprotect(m_base, m_guard, PROT_NONE) != 0)
            return false;
#ifdef QW_ADDRESS_SANITIZER
        // Address space used before may still be marked by what was there.
        __asan_unpoison_memory_region(bottom(), kStackBytes);
#endif
        return true;
    }
    void* bottom() const {
        return static_cast<char*>(m_base) + m_guard;
    }
    static size_t size() {
        return kStackBytes;
    }

private:
    void* m_base = MAP_FAILED;
    size_t m_guard = 0;
};

// Where a band decoder left off and where the thread it runs on did: about 2 KiB, so only a
// picture decoded band by band has one.
struct Fiber {
    Stack stack;
    ucontext_t decoder{};
    ucontext_t worker{};
    const void* workerStack = nullptr;
    size_t workerStackSize = 0;
};

} // namespace

// A band decoder is written as a loop that hands each band on (decodePictureInBands); here it
// runs on a stack of its own, and where the queue is full it switches back to the pool's thread
// instead of blocking it. The composer's taking a band posts it again, so a row of any number of
// large pictures decodes on the pool's threads, each picture's place in its decode kept on its
// stack meanwhile. It may resume on another of the pool's threads than the one it left.
struct RowSource::State {
    QString path;
    PictureInfo info;
    QSize size;
    DecoderPool* pool = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    std::atomic<bool> stop = false; // the source is gone or the join left this composition
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Band> queue; // at most kBandsAhead: a deque would cost 600 bytes a picture
    bool done = false;
    QString error;

    // A band decoder's own. `parked`: waiting for room, in no queue; `over`: the decoder has
    // let go of everything it held, or was never begun.
    std::unique_ptr<Fiber> fiber;
    bool started = false;
    bool returned = false;
    bool parked = false;
    bool over = false;

    bool stopping() const { return stop || (cancelled && cancelled->load()); }

    // Waits for room; false when the source no longer wants rows. On a band decoder's stack the
    // wait gives its thread back; a whole decode pushes once into an empty queue and never waits.
    bool push(Band band) {
        std::unique_lock lock(mutex);
        while (queue.size() >= kBandsAhead && !stop) {
            lock.unlock();
            leaveDecoder(false);
            lock.lock();
        }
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

    void decodeWhole();
    void decodeBands();
    bool begin(const std::shared_ptr<State>& self);
    void resume();
    void post(const std::shared_ptr<State>& self);
    void leaveDecoder(bool returning);
    static void enter(unsigned high, unsigned low);
};

void RowSource::State::decodeWhole() {
    if (stopping())
        return end({});
    QString problem;
    QImage image;
    if (!enlarges(info, size)) {
        image = decodePicture(info, size, &problem, cancelled);
    } else {
        // Fitted and justified rows enlarge pictures that are smaller than the common size:
        // decoded at their own size and scaled up smoothly, whole, as only pictures smaller
        // than the result are.
        image = decodePicture(info, info.size, &problem, cancelled);
        if (!image.isNull()) {
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_BGR888);
            if (image.isNull())
                problem = QStringLiteral("Cannot load \"%1\": not enough memory to enlarge it to "
                                         "%2 x %3 pixels.")
                              .arg(QDir::toNativeSeparators(path))
                              .arg(size.width())
                              .arg(size.height());
        }
    }
    if (!image.isNull())
        push({0, std::move(image)});
    end(problem);
}

void RowSource::State::decodeBands() {
    QString problem;
    bool threw = false;
    runGuarded(
        [&] {
            decodePictureInBands(
                info, size,
                [this](int first, const QImage& rows) {
                    return push({first, rows});
                },
                &problem, cancelled);
        },
        [&](const QString& why) {
            threw = true;
            failed(why);
        });
    if (!threw)
        end(problem);
}

// The decoder's first frame. Everything it made is gone before it leaves for good.
void RowSource::State::enter(unsigned high, unsigned low) {
    auto* state = reinterpret_cast<State*>((std::uintptr_t(high) << 32) | std::uintptr_t(low));
#ifdef QW_ADDRESS_SANITIZER
    __sanitizer_finish_switch_fiber(nullptr, &state->fiber->workerStack,
                                    &state->fiber->workerStackSize);
#endif
    state->decodeBands();
    state->leaveDecoder(true);
}

// On the decoder's stack: back to the pool's thread, until posted again (or for good).
void RowSource::State::leaveDecoder(bool returning) {
    if (returning) {
        const std::lock_guard lock(mutex);
        returned = true;
    }
#ifdef QW_ADDRESS_SANITIZER
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(returning ? nullptr : &fake, fiber->workerStack,
                                   fiber->workerStackSize);
#endif
    switchContext(&fiber->decoder, &fiber->worker);
#ifdef QW_ADDRESS_SANITIZER
    __sanitizer_finish_switch_fiber(fake, &fiber->workerStack, &fiber->workerStackSize);
#endif
}

bool RowSource::State::begin(const std::shared_ptr<State>& self) {
    fiber = std::make_unique<Fiber>();
    if (!fiber->stack.allocate() || ::getcontext(&fiber->decoder) != 0)
        return false;
    fiber->decoder.uc_stack.ss_sp = fiber->stack.bottom();
    fiber->decoder.uc_stack.ss_size = Stack::size();
    fiber->decoder.uc_link = nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(this);
    ::makecontext(&fiber->decoder, reinterpret_cast<void (*)()>(&State::enter), 2,
                  unsigned(address >> 32), unsigned(address & 0xffffffffu));
    post(self);
    return true;
}

void RowSource::State::post(const std::shared_ptr<State>& self) {
    pool->post([self] { self->resume(); }, [self](const QString& why) { self->failed(why); });
}

// On one of the pool's threads: runs the decoder until it waits for room or is done.
void RowSource::State::resume() {
    {
        std::unique_lock lock(mutex);
        if (!started && stopping()) {
            // Let go before its turn: nothing was opened.
            over = true;
            done = true;
            lock.unlock();
            changed.notify_all();
            return;
        }
        started = true;
    }
    for (;;) {
#ifdef QW_ADDRESS_SANITIZER
        void* fake = nullptr;
        __sanitizer_start_switch_fiber(&fake, fiber->stack.bottom(), Stack::size());
#endif
        switchContext(&fiber->worker, &fiber->decoder);
#ifdef QW_ADDRESS_SANITIZER
        __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
        std::unique_lock lock(mutex);
        if (returned) {
            over = true;
            lock.unlock();
            changed.notify_all();
            return;
        }
        // Parked only once its thread is back, so that no other thread resumes it meanwhile.
        if (queue.size() < kBandsAhead || stop)
            continue;
        parked = true;
        return;
    }
}

bool RowSource::streams(const PictureInfo& info, QSize size) {
    return info.rowsInOrder && info.orientation == QImageIOHandler::TransformationNone &&
           !enlarges(info, size) && qint64(size.width()) * size.height() * 3 > kSmallPictureBytes;
}

RowSource::RowSource(const PictureInfo& info, QSize size, DecoderPool& pool,
                     const std::atomic<bool>* cancelled)
    : m_state(std::make_shared<State>()) {
    State& state = *m_state;
    state.path = info.path;
    state.info = info;
    state.size = size;
    state.pool = &pool;
    state.cancelled = cancelled;
    m_current.first = -1;
    if (!streams(info, size)) {
        // The task holds the state: a source let go before its turn costs nothing.
        const std::shared_ptr<State> shared = m_state;
        pool.post([shared] { shared->decodeWhole(); },
                  [shared](const QString& why) { shared->failed(why); });
        return;
    }
    if (!state.begin(m_state)) {
        state.over = true;
        state.failed(QStringLiteral("not enough memory to decode it."));
    }
}

RowSource::~RowSource() {
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    state.stop = true;
    const bool wake = state.parked;
    state.parked = false;
    lock.unlock();
    state.changed.notify_all();
    if (wake)
        state.post(m_state);
    // A band decoder holds its file and its library's buffers on its stack: it is let to end
    // (it sees the stop at its next band) before the source goes.
    if (state.fiber) {
        lock.lock();
        state.changed.wait(lock, [&state] { return state.over; });
    }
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
        // Room for the decoder's next band.
        const bool wake = state.parked;
        state.parked = false;
        lock.unlock();
        if (wake)
            state.post(m_state);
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
