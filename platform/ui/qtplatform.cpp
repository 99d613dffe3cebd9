#include "platform/ui/qtplatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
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

void fillBox(QMessageBox& box, const Message& message) {
    box.setIcon(message.icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setWindowTitle(message.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(message.text);
    box.setInformativeText(message.note);
    box.setDetailedText(message.details);
    box.setStandardButtons(QMessageBox::Ok);
    makeRoomForTitle(box);
}

// Holds back the user's input to one window while any of its dialogs is up, as modality would;
// a click there brings the dialog forward. Closing the window is not input and passes.
class InputShield : public QObject {
public:
    static InputShield& of(QWidget& owner) {
        // Found by name: without a meta-object of its own, findChild() would take any object.
        auto* shield = owner.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly);
        return shield ? *static_cast<InputShield*>(shield) : *new InputShield(owner);
    }

    void hold(QDialog& dialog) {
        m_dialogs.append(&dialog);
        // As a plain widget: by the time `destroyed` comes, the object is no dialog any more.
        QWidget* const d = &dialog;
        connect(&dialog, &QDialog::finished, this, [this, d] { m_dialogs.removeAll(d); });
        connect(&dialog, &QObject::destroyed, this, [this, d] { m_dialogs.removeAll(d); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_dialogs.isEmpty() || !isInput(event->type()))
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool toOwner =
            widget ? widget->window() == &m_owner
                   : event->type() == QEvent::Shortcut && QApplication::activeWindow() == &m_owner;
        if (!toOwner)
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            QWidget* top = m_dialogs.last();
            top->raise();
            top->activateWindow();
        }
        return true;
    }

private:
    explicit InputShield(QWidget& owner)
        : QObject(&owner)
        , m_owner(owner) {
        setObjectName(kName);
        qApp->installEventFilter(this);
    }

    static inline const QString kName = QStringLiteral("qw-input-shield");

    static bool isInput(QEvent::Type type) {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }

    QWidget& m_owner;
    QList<QPointer<QWidget>> m_dialogs;
};

} // namespace

void holdOwnerInput(QDialog& dialog, QWidget* owner) {
    dialog.setWindowModality(Qt::NonModal);
    if (owner)
        InputShield::of(*owner).hold(dialog);
}

int runUnblocked(QDialog& dialog, QWidget* owner) {
    holdOwnerInput(dialog, owner);
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::exit);
    dialog.show();
    // Ends with the dialog, or at once with the program (closing the main window quits every
    // loop), and then the dialog counts as cancelled.
    const int result = loop.exec(QEventLoop::DialogExec);
    dialog.hide();
    return result < 0 ? 0 : result;
}

void QtMessages::show(const QString& title, const QString& text, MessageIcon icon) {
    QMessageBox box(m_owner);
    fillBox(box, {title, text, icon, {}, {}});
    runUnblocked(box, m_owner);
}

void QtMessages::post(const Message& message, std::function<void()> dismissed) {
    // Opened without an event loop of its own.
    auto* box = new QMessageBox(m_owner);
    fillBox(*box, message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, [dismissed = std::move(dismissed)] {
        if (dismissed)
            dismissed();
    });
    holdOwnerInput(*box, m_owner);
    box->show();
}

bool QtMessages::askYesNo(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, m_owner);
    box.setTextFormat(Qt::PlainText);
    makeRoomForTitle(box);
    return runUnblocked(box, m_owner) == QMessageBox::Yes;
}

QString QtDialogs::inputText(const QString& prompt, const QString& defaultText) {
    QInputDialog dialog(m_owner);
    dialog.setWindowTitle(appTitle());
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultText);
    return runUnblocked(dialog, m_owner) == QDialog::Accepted ? dialog.textValue() : QString();
}

QStringList QtDialogs::openFiles(const QString& title, const QString& filter) {
    QFileDialog dialog(m_owner, title, m_lastFilesFolder, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!m_lastFilter.isEmpty())
        dialog.selectNameFilter(m_lastFilter);
    if (runUnblocked(dialog, m_owner) != QDialog::Accepted)
        return {};
    m_lastFilter = dialog.selectedNameFilter();
    m_lastFilesFolder = dialog.directory().absolutePath();
    QStringList files = dialog.selectedFiles();
    for (QString& file : files)
        file = QDir::toNativeSeparators(file);
    return files;
}

QString QtDialogs::browseForFolder(const QString& prompt, const QString& startFolder) {
    const QString start = !startFolder.isEmpty() && QFileInfo(startFolder).isDir()
                              ? startFolder
                              : m_lastBrowsedFolder;
    QFileDialog dialog(m_owner, prompt, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (runUnblocked(dialog, m_owner) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString folder = dialog.selectedFiles().constFirst();
    m_lastBrowsedFolder = folder;
    return QDir::toNativeSeparators(folder);
}

bool QtShell::openFolder(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace qw
