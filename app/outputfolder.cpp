/*
 * Implements the output folder's "..." button, the Help message and the keyboard select-all for
 * the folder's text box, all three used by the main window. Both commands run their steps inside
 * an ErrorTrap named after the handler, and they reach the folder browser and the message box
 * through the window's Platform. The browser opens at the text box's current folder, and a chosen
 * folder is written back with one trailing separator. The box's change signal then stores that
 * text. The select-all behaviour is an event filter owned by the text box it watches.
 */
#include "app/outputfolder.h"

#include "app/mainwindow.h"
#include "platform/errorreport.h"
#include "platform/paths.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

namespace qw {

namespace {

constexpr auto kFrameworkDownload = "https://dotnet.microsoft.com/download/dotnet-framework";
constexpr auto kContactPage = "https://quiltwell.org/contact";

class SelectAllOnFocus : public QObject {
public:
    using QObject::QObject;

protected:
    // The filter returns false in every case, so the line edit still handles the focus event; the
    // filter only adds a selection on top of it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn)
            return false;
        // A click places the caret where it lands; only keyboard arrival selects everything.
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            static_cast<QLineEdit*>(watched)->selectAll();
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void browseForOutputFolder(MainWindow& window) {
    ErrorTrap trap(window.platform().messages, QStringLiteral("Form1.PushButton9_Click"));
    QString folder;
    trap.run(100, [&] {
        // Opens where the results go now, which is what "..." changes.
        folder = window.platform().dialogs.browseForFolder(
            QCoreApplication::translate("qw::OutputFolder", "Please select folder:"),
            window.controls().text1->text());
    });
    // folder stays empty unless the browser returned one, so a cancel leaves both the text box and
    // the stored setting unchanged.
    if (folder.isEmpty()) // statement 102: a cancel changes nothing
        return;
    // Setting the text raises its change signal, which stores it.
    trap.run(104, [&] { window.controls().text1->setText(withTrailingSeparator(folder)); });
}

QString helpText() {
    return QCoreApplication::translate(
               "qw::OutputFolder", "If the software does not produce results, you may need to "
                                   "download and install the latest .NET Framework found at: ") +
           QLatin1String(kFrameworkDownload) + QStringLiteral("\n\n") +
           QCoreApplication::translate("qw::OutputFolder",
                                       "Questions? Please contact Team Marrowby at ") +
           QLatin1String(kContactPage);
}

void showHelp(MainWindow& window) {
    ErrorTrap trap(window.platform().messages, QStringLiteral("Form1.PushButton8_Click"));
    trap.run(100,
             [&] { window.platform().messages.show(appTitle(), helpText(), MessageIcon::None); });
}

void selectAllOnKeyboardFocus(QLineEdit& text) {
    // The filter is parented to the text box, so Qt deletes it with the box. The cast in
    // eventFilter depends on the filter being installed only on a QLineEdit.
    text.installEventFilter(new SelectAllOnFocus(&text));
}

} // namespace qw
