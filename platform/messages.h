#pragma once

#include <QString>
#include <functional>

namespace qw {

enum class MessageIcon { None, Warning };

// "Quiltwell": the title of every message box and input box that gives no title of its own, and
// the main window's caption. A name, so never translated.
inline QString appTitle() {
    return QStringLiteral("Quiltwell");
}

// What one box says: its text and, where there is one, a note below it (where a result went)
// and a long list folded behind the box's details button (every failure of a long join).
struct Message {
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::None;
    QString note;
    QString details;
};

// Message boxes. Logic reaches them only through this interface so that tests can answer them.
// No box keeps the main window from closing.
class Messages {
public:
    virtual ~Messages() = default;
    // A box with an OK button; returns once the user has dismissed it.
    virtual void show(const QString& title, const QString& text, MessageIcon icon) = 0;
    // The same box, returning at once: `dismissed` runs on the caller's thread once the user has
    // closed it. Long work that reports as it goes uses this, so that its signals keep arriving
    // in order instead of inside a box's own event loop.
    virtual void post(const Message& message, std::function<void()> dismissed) = 0;
    // A box with the buttons Yes and No and no icon; true for Yes.
    virtual bool askYesNo(const QString& title, const QString& text) = 0;
};

} // namespace qw
