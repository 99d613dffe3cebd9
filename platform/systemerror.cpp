/*
 * Turns an errno value into the system's text, in the locale's encoding.
 */
#include "platform/systemerror.h"

#include <cstring>

namespace qw {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace qw
