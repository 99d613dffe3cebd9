/*
 * Shows message boxes, text prompts and file and folder choosers with Qt's own modal dialogs, each
 * parented to the owner window so it stays over it. Folder opening is handed to the desktop
 * through a local-file URL. Paths handed back use native separators.
 */
#include "platform/qtplatform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace qw {

namespace {
// The title of the text prompt, since inputText() takes only a prompt.
QString applicationTitle() {
    return QStringLiteral("Quiltwell");
}
} // namespace

void QtMessages::show(const QString& title, const QString& text, MessageIcon icon) {
    // Only a warning gets an icon; any other MessageIcon shows none.
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    title, text, QMessageBox::Ok, m_owner);
    // Plain text, so a path or system message holding angle brackets is shown as written rather
    // than read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtMessages::askYesNo(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, m_owner);
    box.setTextFormat(Qt::PlainText);
    // exec() answers the button pressed; any other way out counts as no.
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::inputText(const QString& prompt, const QString& defaultText) {
    bool ok = false;
    const QString answer = QInputDialog::getText(m_owner, applicationTitle(), prompt,
                                                 QLineEdit::Normal, defaultText, &ok);
    // A cancelled prompt gives an empty string, the same as an empty answer.
    return ok ? answer : QString();
}

QStringList QtDialogs::openFiles(const QString& title, const QString& filter) {
    QStringList files = QFileDialog::getOpenFileNames(m_owner, title, QString(), filter);
    // Native separators, like the paths joinPath() builds.
    for (QString& file : files)
        file = QDir::toNativeSeparators(file);
    return files;
}

QString QtDialogs::browseForFolder(const QString& prompt) {
    // A cancelled dialog gives an empty string, which stays empty here.
    const QString folder = QFileDialog::getExistingDirectory(m_owner, prompt);
    return QDir::toNativeSeparators(folder);
}

bool QtShell::openFolder(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace qw
