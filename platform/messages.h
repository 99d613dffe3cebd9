#pragma once

#include <QString>

namespace qw {

enum class MessageIcon { None, Warning };

// Message boxes. Logic reaches them only through this interface so that tests can answer them.
class Messages {
public:
    virtual ~Messages() = default;
    // A modal box with an OK button.
    virtual void show(const QString& title, const QString& text, MessageIcon icon) = 0;
    // A modal box with the buttons Yes and No and no icon; true for Yes.
    virtual bool askYesNo(const QString& title, const QString& text) = 0;
};

} // namespace qw
