#pragma once

class QWidget;

namespace qw {

// Puts a top-level window in the middle of its screen by its outer size: the client area plus
// the frame the window manager draws around it. Where the window system tells no frame (none
// drawn, or not known yet) the client area counts. A window that is not shown yet learns its
// frame only once mapped, so it is placed again then, once.
void centerOnScreen(QWidget& window);

} // namespace qw
