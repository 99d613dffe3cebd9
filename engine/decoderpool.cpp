/*
 * Runs posted decode tasks on a few long-lived threads that sleep on one condition variable. post
 * queues each task under the mutex and wakes one thread, which takes the oldest item and runs it
 * through runGuarded, turning a throw into a failure message. The destructor sets quit and empties
 * the queue under that mutex, so waiting work is dropped and running work is joined.
 */
#include "engine/decoderpool.h"

#include <exception>
#include <new>
#include <system_error>

namespace qw {

QString threadRefusal(const std::system_error& error) {
    return QStringLiteral("the system refused a thread to decode with (%1).")
        .arg(QString::fromLocal8Bit(error.code().message()));
}

DecoderPool::~DecoderPool() {
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
        m_queue.clear();
    }
    // Every sleeping worker must see the quit flag to return, so all of them are woken.
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

bool DecoderPool::start(QString* error, int threads) {
    for (int i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { serve(); });
        } catch (const std::system_error& refused) {
            // Only losing the first thread fails the start; asking for two and getting one still
            // returns true.
            if (m_threads.empty()) {
                *error = threadRefusal(refused);
                return false;
            }
            break;
        }
    }
    return true;
}

void DecoderPool::post(Task task, Failure failed) {
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(task), std::move(failed)});
    }
    m_wake.notify_one();
}

void DecoderPool::serve() {
    for (;;) {
        Work work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            if (m_quit)
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // This runs outside the lock, so other workers and post are not held up while a task runs.
        runGuarded(work.task, work.failed);
    }
}

void runGuarded(const DecoderPool::Task& task, const DecoderPool::Failure& failed) {
    // A decoder's allocation can throw (std::bad_alloc from the standard containers); the
    // picture fails, the join goes on.
    try {
        task();
    } catch (const std::bad_alloc&) {
        failed(QStringLiteral("not enough memory to decode it."));
    } catch (const std::exception& thrown) {
        failed(QString::fromLocal8Bit(thrown.what()) + QLatin1Char('.'));
    } catch (...) {
        failed(QStringLiteral("its decoder failed."));
    }
}

} // namespace qw
