#pragma once

namespace qw {

// Names the running program for the desktop: its name, version and desktop entry, by which the
// taskbar and the application menu show it. No display name is set: Qt would append it to the
// title of every window and dialog ("Application Error — ..."), whose titles stand alone.
void setApplicationIdentity();

} // namespace qw
