#pragma once

#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/shell.h"

#include <QPointer>
#include <QWidget>

class QDialog;

namespace qw {

// Shows a dialog without modality and returns its result once it is closed. Qt drops the window
// manager's close request for a window that a modal dialog blocks, which would trap the user in
// the main window while a box is up; instead the owner's input is held back here for as long as
// the dialog is up, so no handler runs inside the one waiting for the answer, while its close
// button still ends the program. Returns at once (with 0) when the program is ending.
int runUnblocked(QDialog& dialog, QWidget* owner);
// The same hold on the owner's input for a dialog that is left open (a posted box).
void holdOwnerInput(QDialog& dialog, QWidget* owner);

// The real message boxes, dialogs and shell, owned by the window they belong to.
class QtMessages final : public Messages {
public:
    void setOwner(QWidget* owner) { m_owner = owner; }
    void show(const QString& title, const QString& text, MessageIcon icon) override;
    void post(const Message& message, std::function<void()> dismissed) override;
    bool askYesNo(const QString& title, const QString& text) override;

private:
    QPointer<QWidget> m_owner;
};

class QtDialogs final : public Dialogs {
public:
    void setOwner(QWidget* owner) { m_owner = owner; }
    QString inputText(const QString& prompt, const QString& defaultText) override;
    QStringList openFiles(const QString& title, const QString& filter) override;
    QString browseForFolder(const QString& prompt, const QString& startFolder) override;

private:
    QPointer<QWidget> m_owner;
    // What the dialogs come back to within a run.
    QString m_lastFilter;
    QString m_lastFilesFolder;
    QString m_lastBrowsedFolder;
};

class QtShell final : public Shell {
public:
    bool openFolder(const QString& path) override;
};

} // namespace qw
