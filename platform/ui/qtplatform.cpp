#include "platform/ui/qtplatform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace qw {

void QtMessages::show(const QString& title, const QString& text, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    title, text, QMessageBox::Ok, m_owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtMessages::post(const QString& title, const QString& text, MessageIcon icon,
                      std::function<void()> dismissed) {
    // Window-modal like show(), but opened without an event loop of its own.
    auto* box =
        new QMessageBox(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                        title, text, QMessageBox::Ok, m_owner);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, [dismissed = std::move(dismissed)] {
        if (dismissed)
            dismissed();
    });
    box->open();
}

bool QtMessages::askYesNo(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, m_owner);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::inputText(const QString& prompt, const QString& defaultText) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(m_owner, appTitle(), prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? answer : QString();
}

QStringList QtDialogs::openFiles(const QString& title, const QString& filter) {
    QStringList files = QFileDialog::getOpenFileNames(m_owner, title, QString(), filter);
    for (QString& file : files)
        file = QDir::toNativeSeparators(file);
    return files;
}

QString QtDialogs::browseForFolder(const QString& prompt) {
    const QString folder = QFileDialog::getExistingDirectory(m_owner, prompt);
    return QDir::toNativeSeparators(folder);
}

bool QtShell::openFolder(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace qw
