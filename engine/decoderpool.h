#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qw {

// The join's decoding threads: a fixed few, started once per join and woken by a condition
// variable, so that a row of 40,000 pictures costs two threads and not 40,000. Work runs in the
// order it was posted. A task that throws does not end the process: it is handed its failure.
class DecoderPool {
public:
    // Two pictures decode at once, one per core, whatever the join holds.
    static constexpr int kThreads = 2;

    DecoderPool() = default;
    ~DecoderPool(); // work not yet begun is dropped; work running is waited for
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    // Starts the threads. Where the system refuses some, the pool runs on those it got; where it
    // refuses all, false with *error saying why.
    bool start(QString* error, int threads = kThreads);
    int threads() const { return int(m_threads.size()); }

    using Task = std::function<void()>;
    using Failure = std::function<void(const QString& why)>;
    // Queues `task`; if it throws, `failed` is called on the same thread with what was thrown.
    void post(Task task, Failure failed);

private:
    void serve();

    struct Work {
        Task task;
        Failure failed;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Work> m_queue;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

// Runs `task`; what it throws (a decoder's allocation failing, for one) goes to `failed` as the
// end of a sentence instead of ending the process. Every decode on the pool runs through it.
void runGuarded(const DecoderPool::Task& task, const DecoderPool::Failure& failed);

// What the system says when it refuses a thread, as the end of a sentence.
QString threadRefusal(const std::system_error& error);

} // namespace qw

namespace qw {

// One result of work posted to the pool, waited for on a condition variable.
template <typename T> class Pending {
public:
    void set(T value) {
        {
            const std::lock_guard lock(m_mutex);
            m_value = std::move(value);
            m_set = true;
        }
        m_changed.notify_all();
    }
    // Waits for the result and takes it.
    T take() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_set; });
        return std::move(m_value);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    T m_value{};
    bool m_set = false;
};

} // namespace qw
