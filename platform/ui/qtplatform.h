#pragma once

#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/shell.h"

#include <QPointer>
#include <QWidget>

namespace qw {

// The real message boxes, dialogs and shell, owned by the window they belong to.
class QtMessages final : public Messages {
public:
    void setOwner(QWidget* owner) { m_owner = owner; }
    void show(const QString& title, const QString& text, MessageIcon icon) override;
    void post(const QString& title, const QString& text, MessageIcon icon,
              std::function<void()> dismissed) override;
    bool askYesNo(const QString& title, const QString& text) override;

private:
    QPointer<QWidget> m_owner;
};

class QtDialogs final : public Dialogs {
public:
    void setOwner(QWidget* owner) { m_owner = owner; }
    QString inputText(const QString& prompt, const QString& defaultText) override;
    QStringList openFiles(const QString& title, const QString& filter) override;
    QString browseForFolder(const QString& prompt) override;

private:
    QPointer<QWidget> m_owner;
};

class QtShell final : public Shell {
public:
    bool openFolder(const QString& path) override;
};

} // namespace qw
