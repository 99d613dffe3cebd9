#pragma once

namespace qw {

struct Platform;

// Shows the splash picture for a few seconds at start-up, unless the user asked not to.
void splashShow(Platform& platform);

} // namespace qw
