#pragma once

#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/shell.h"

#include <QQueue>
#include <QString>
#include <QStringList>
#include <functional>

namespace qw::test {

// One message box as the user would have seen it.
struct ShownMessage {
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::None;
    bool question = false;
    QString note;
    QString details;
};

// Records every message box and answers questions as the test scripted (No when unscripted).
class ScriptedMessages final : public Messages {
public:
    void show(const QString& title, const QString& text, MessageIcon icon) override;
    // Recorded like show(); the user dismisses it at the next turn of the event loop.
    void post(const Message& message, std::function<void()> dismissed) override;
    bool askYesNo(const QString& title, const QString& text) override;

    QList<ShownMessage> shown;
    QQueue<bool> answers;
    // Boxes from post() not yet dismissed.
    int openBoxes = 0;
    // Runs while a box is "open", to act as the user would meanwhile (e.g. check the busy state).
    std::function<void(const ShownMessage&)> whileShown;
};

// Answers dialogs from queues; an empty queue answers as a cancel.
class ScriptedDialogs final : public Dialogs {
public:
    QString inputText(const QString& prompt, const QString& defaultText) override;
    QStringList openFiles(const QString& title, const QString& filter) override;
    QString browseForFolder(const QString& prompt, const QString& startFolder) override;

    struct Asked {
        QString kind;
        QString prompt;
        QString extra; // default text, filter or start folder
    };
    QList<Asked> asked;
    QQueue<QString> inputAnswers;
    QQueue<QStringList> fileAnswers;
    QQueue<QString> folderAnswers;
};

class RecordingShell final : public Shell {
public:
    bool openFolder(const QString& path) override {
        opened << path;
        return true;
    }
    QStringList opened;
};

} // namespace qw::test
