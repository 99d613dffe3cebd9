/*
 * Reads the steady clock in milliseconds; only differences between readings carry meaning.
 */
#include "platform/clock.h"

#include <chrono>

namespace qw {

qint64 SteadyClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace qw
