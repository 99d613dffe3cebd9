#pragma once

namespace qw {

// The window's pointer setting. The numbers are the states other code tests against.
enum MousePointer : int {
    PointerDefault = 0,
    PointerArrow = 1,
    PointerBusy = 11,
    PointerCustom = 99
};

// The pointer of the whole main window: long commands set the hourglass through it.
class WindowPointer {
public:
    virtual ~WindowPointer() = default;
    virtual int mousePointer() const = 0;
    virtual void setMousePointer(int value) = 0;
};

} // namespace qw
