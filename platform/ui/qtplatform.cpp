#include "platform/ui/qtplatform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace qw {

namespace {

// Close, maximise and minimise buttons and the margins of a title bar.
constexpr int kTitleBarButtonsRoom = 140;

// Qt sizes a message box by its text alone, so "Done." gets a box whose title bar cannot show
// its title next to the window manager's buttons. A spacer across the bottom row keeps it wide
// enough: the title in a bold, larger face, as title bars tend to use, plus the buttons' room.
void makeRoomForTitle(QMessageBox& box) {
    QFont titleFont = box.font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    const int width =
        QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarButtonsRoom;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}
} // namespace

void QtMessages::show(const QString& title, const QString& text, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    title, text, QMessageBox::Ok, m_owner);
    box.setTextFormat(Qt::PlainText);
    makeRoomForTitle(box);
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
    makeRoomForTitle(*box);
    QObject::connect(box, &QDialog::finished, box, [dismissed = std::move(dismissed)] {
        if (dismissed)
            dismissed();
    });
    box->open();
}

bool QtMessages::askYesNo(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, m_owner);
    box.setTextFormat(Qt::PlainText);
    makeRoomForTitle(box);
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
