#pragma once

#include <QString>

namespace qw {

// The system's own words for an errno value ("No space left on device"), without a full stop.
QString systemError(int code);

} // namespace qw
