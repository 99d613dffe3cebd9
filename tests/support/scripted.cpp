#include "support/scripted.h"

#include <QCoreApplication>
#include <QTimer>

namespace qw::test {

void ScriptedMessages::show(const QString& title, const QString& text, MessageIcon icon) {
    shown.append({title, text, icon, false, {}, {}});
    // The hook runs after the record is appended, so it sees this box as the last one in shown.
    if (whileShown)
        whileShown(shown.last());
}

void ScriptedMessages::post(const Message& message, std::function<void()> dismissed) {
    ++openBoxes;
    shown.append({message.title, message.text, message.icon, false, message.note, message.details});
    if (whileShown)
        whileShown(shown.last());
    // Dismissal waits for the next turn of the application's event loop, so code after post() runs
    // while openBoxes still counts the box.
    QTimer::singleShot(0, QCoreApplication::instance(), [this, dismissed = std::move(dismissed)] {
        --openBoxes;
        if (dismissed)
            dismissed();
    });
}

bool ScriptedMessages::askYesNo(const QString& title, const QString& text) {
    shown.append({title, text, MessageIcon::None, true, {}, {}});
    if (whileShown)
        whileShown(shown.last());
    return answers.isEmpty() ? false : answers.dequeue();
}

QString ScriptedDialogs::inputText(const QString& prompt, const QString& defaultText) {
    asked.append({QStringLiteral("input"), prompt, defaultText});
    return inputAnswers.isEmpty() ? QString() : inputAnswers.dequeue();
}

QStringList ScriptedDialogs::openFiles(const QString& title, const QString& filter) {
    asked.append({QStringLiteral("files"), title, filter});
    return fileAnswers.isEmpty() ? QStringList() : fileAnswers.dequeue();
}

QString ScriptedDialogs::browseForFolder(const QString& prompt, const QString& startFolder) {
    asked.append({QStringLiteral("folder"), prompt, startFolder});
    return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
}

} // namespace qw::test
