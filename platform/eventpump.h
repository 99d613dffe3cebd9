#pragma once

namespace qw {

// Thrown out of EventPump::yield() once the user has closed the main window, so that a long
// command unwinds at once and its destructors remove whatever it had half written.
struct Interrupted {};

// Lets the window system process pending events in the middle of a long command.
class EventPump {
public:
    virtual ~EventPump() = default;
    // Processes pending events; throws Interrupted when the program is to end.
    virtual void yield() = 0;
    virtual void requestQuit() = 0;
    virtual bool quitRequested() const = 0;
};

class QtEventPump final : public EventPump {
public:
    void yield() override;
    void requestQuit() override { m_quit = true; }
    bool quitRequested() const override { return m_quit; }

private:
    bool m_quit = false;
};

} // namespace qw
