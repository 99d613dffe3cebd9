#pragma once

#include <QString>
#include <functional>

namespace qw {

enum class MessageIcon { None, Warning };

// "Quiltwell": the title of every message box and input box that gives no title of its own, and
// the main window's caption.
inline QString appTitle() {
    return QStringLiteral("Quiltwell");
}

// Message boxes. Logic reaches them only through this interface so that tests can answer them.
class Messages {
public:
    virtual ~Messages() = default;
    // A modal box with an OK button; returns once the user has dismissed it.
    virtual void show(const QString& title, const QString& text, MessageIcon icon) = 0;
    // The same box, returning at once: `dismissed` runs on the caller's thread once the user has
    // closed it. Long work that reports as it goes uses this, so that its signals keep arriving
    // in order instead of inside a box's own event loop.
    virtual void post(const QString& title, const QString& text, MessageIcon icon,
                      std::function<void()> dismissed) = 0;
    // A modal box with the buttons Yes and No and no icon; true for Yes.
    virtual bool askYesNo(const QString& title, const QString& text) = 0;
};

} // namespace qw
