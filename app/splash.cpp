#include "app/splash.h"

#include "platform/platform.h"

namespace qw {

void splashShow(Platform& platform) {
    Q_UNUSED(platform)
}

} // namespace qw
