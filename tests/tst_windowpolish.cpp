#include "app/centering.h"
#include "app/identity.h"
#include "app/mainwindow.h"
#include "platform/ui/qtplatform.h"
#include "support/sandbox.h"
#include "version.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace qw;
using namespace qw::test;

namespace {

// The window as installed, with the shipped skin beside the program.
struct SkinnedWindow : TestPlatform {
    SkinnedWindow() {
        QDir(programDir.path()).mkpath(QStringLiteral("x"));
        QFile::copy(QStringLiteral(QUILTWELL_BUILD_DIR "/x/o.cjs"), programDir.pathOf("x/o.cjs"));
        window = std::make_unique<MainWindow>(platform);
        window->startUp();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    std::unique_ptr<MainWindow> window;
};

// The box or dialog up: none is modal, so that the main window can always close.
QWidget* shownDialog() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(top) && top->isVisible())
            return top;
    return nullptr;
}

} // namespace

class TestWindowPolish : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Hovering shows the value, a key press shows it beside the handle, and so does the
    // accessible value.
    void sliderTellsItsPercentage_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("afterKey");
        QTest::newRow("1") << 1 << Qt::Key_Left << "1 %";
        QTest::newRow("40") << 40 << Qt::Key_Right << "41 %";
        QTest::newRow("100") << 100 << Qt::Key_PageDown << "95 %";
    }

    void sliderTellsItsPercentage() {
        QFETCH(int, value);
        QFETCH(Qt::Key, key);
        QFETCH(QString, afterKey);
        SkinnedWindow w;
        QSlider* slider = w.window->controls().slider2;
        slider->setValue(value);
        const QString shown = QString::number(value) + QStringLiteral(" %");
        QCOMPARE(slider->toolTip(), shown);
        QCOMPARE(QAccessible::queryAccessibleInterface(slider)->text(QAccessible::Value), shown);

        slider->setFocus();
        QTest::keyClick(slider, key);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), afterKey);
        QCOMPARE(slider->toolTip(), afterKey);
    }

    // Every box and dialog carries its own title and nothing more; a message box is wide enough
    // for its title in a bold title-bar face beside the title bar's buttons.
    void titlesStandAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("Done.") << "message"
                               << "Quiltwell";
        QTest::newRow("error report") << "warning"
                                      << "Application Error";
        QTest::newRow("sample question") << "question"
                                         << "Quiltwell";
        QTest::newRow("extension input") << "input"
                                         << "Quiltwell";
        QTest::newRow("file dialog") << "files"
                                     << "Add File(s) - Hold Ctrl to select multiple files";
        QTest::newRow("folder browser") << "folder"
                                        << "Please select folder:";
    }

    void titlesStandAlone() {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        setApplicationIdentity();
        // Qt appends a display name, once one is set, to the title of every window it shows.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(QUILTWELL_APP_ID));

        QtMessages messages;
        QtDialogs dialogs;
        QString seenTitle;
        int room = 0; // the box's width beyond its title's, bold and a fifth larger
        QTimer::singleShot(0, [&] {
            QWidget* box = shownDialog();
            QFont font = box->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 1.2);
            seenTitle = box->windowTitle();
            room = box->width() - QFontMetrics(font).horizontalAdvance(seenTitle);
            box->close();
        });
        if (kind == "message")
            messages.show(title, QStringLiteral("Done."), MessageIcon::None);
        else if (kind == "warning")
            messages.show(title, QStringLiteral("x"), MessageIcon::Warning);
        else if (kind == "question")
            messages.askYesNo(title, QStringLiteral("Open?"));
        else if (kind == "input")
            dialogs.inputText(QStringLiteral("Enter file extension to load:"), "jpg");
        else if (kind == "files")
            dialogs.openFiles(title, QStringLiteral("JPEG BMP GIF (*.jpg *.jpeg *.bmp *.gif)"));
        else
            dialogs.browseForFolder(title, QString());
        QCOMPARE(seenTitle, title);
        if (kind == "message" || kind == "warning" || kind == "question")
            QVERIFY2(room >= 3 * 32, qPrintable(QString::number(room))); // three title buttons
    }

    // The outer rectangle sits in the middle of the screen, whether the frame was known when the
    // window was placed or only once it was shown.
    void centredByTheOuterSize_data() {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<bool>("placedBeforeShow");
        QTest::newRow("framed, placed before it shows") << true << true;
        QTest::newRow("framed, placed when shown") << true << false;
        QTest::newRow("frameless") << false << true;
    }

    void centredByTheOuterSize() {
        QFETCH(bool, framed);
        QFETCH(bool, placedBeforeShow);
        QWidget window(nullptr, framed ? Qt::Window : Qt::Window | Qt::FramelessWindowHint);
        window.setFixedSize(301, 151);
        if (placedBeforeShow)
            centerOnScreen(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (!placedBeforeShow)
            centerOnScreen(window);
        QTRY_COMPARE(window.frameGeometry().size(),
                     window.size().grownBy(window.windowHandle()->frameMargins()));
        QVERIFY(framed == !window.windowHandle()->frameMargins().isNull());
        const QRect screen = window.screen()->geometry();
        const QRect outer = window.frameGeometry();
        QTRY_COMPARE(window.frameGeometry().topLeft(),
                     QPoint(screen.left() + (screen.width() - outer.width()) / 2,
                            screen.top() + (screen.height() - outer.height()) / 2));
    }

    // The shipped skin marks the control that has the keyboard focus.
    void focusShowsOnEveryControl_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"ListView1", "PushButton3", "PushButton1", "Option1", "Option7",
                                 "Slider2", "Text1", "PushButton9", "PushButton2", "PushButton8"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void focusShowsOnEveryControl() {
        QFETCH(QString, name);
        SkinnedWindow w;
        auto* control = w.window->findChild<QWidget*>(name);
        QVERIFY(control);
        QWidget* away = w.window->controls().pushButton8;
        if (control == away)
            away = w.window->controls().text1;
        away->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(away->hasFocus());
        const QImage plain = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        QVERIFY(control->grab().toImage() != plain);
    }
};

QTEST_MAIN(TestWindowPolish)
#include "tst_windowpolish.moc"
