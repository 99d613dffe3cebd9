#pragma once

#include <QtGlobal>

namespace qw {

// A monotonic clock: a change of the wall clock or midnight cannot move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
};

class SteadyClock final : public Clock {
public:
    qint64 nowMs() const override;
};

} // namespace qw
