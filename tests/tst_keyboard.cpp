#include "app/listcommands.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/ui/imagelistview.h"
#include "support/sandbox.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace qw;
using namespace qw::test;

namespace {

// The window of a restart: the store holds "Key=value;..." first.
struct RestartedWindow {
    explicit RestartedWindow(const QString& stored) {
        for (const QString& pair : stored.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            world.settings.write(pair.section(QLatin1Char('='), 0, 0),
                                 pair.section(QLatin1Char('='), 1));
        window = std::make_unique<MainWindow>(world.platform);
        window->startUp();
        window->show();
        window->activateWindow();
    }
    TestPlatform world;
    std::unique_ptr<MainWindow> window;
};

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The list has the first focus; Tab goes into each option group on its checked button and
    // out of it from there, either way round, whatever the restart restored.
    void tabEntersAGroupOnItsCheckedButton_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<QStringList>("stops"); // from the first, by Tab or Shift+Tab
        const QString restored =
            QStringLiteral("Option1=False;Option2=True;Option6=False;Option7=True");
        QTest::newRow("restored vertical, reduced")
            << restored << true << QStringList{"PushButton7", "Option2", "Option7", "Slider2"};
        QTest::newRow("restored, backwards")
            << restored << false << QStringList{"Slider2", "Option7", "Option2", "PushButton7"};
        QTest::newRow("a first start")
            << QString() << true << QStringList{"PushButton7", "Option1", "Option6", "Slider2"};
    }
    void tabEntersAGroupOnItsCheckedButton() {
        QFETCH(QString, stored);
        QFETCH(bool, forwards);
        QFETCH(QStringList, stops);
        RestartedWindow w(stored);
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        QCOMPARE(QApplication::focusWidget(), w.window->controls().listView1);

        w.window->findChild<QWidget*>(stops.first())->setFocus(Qt::TabFocusReason);
        for (const QString& next : stops.mid(1)) {
            QTest::keyClick(QApplication::focusWidget(), forwards ? Qt::Key_Tab : Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }
    }

    // Shift+F10 and the Menu key (which the window system hands over as a context menu event)
    // open the list's menu beside the selected entry.
    void keysOpenTheListsMenu_data() {
        QTest::addColumn<bool>("menuKey");
        QTest::newRow("Shift+F10") << false;
        QTest::newRow("Menu key") << true;
    }
    void keysOpenTheListsMenu() {
        QFETCH(bool, menuKey);
        RestartedWindow w{QString()};
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        ImageListView* list = w.window->controls().listView1;
        w.window->imageList().append(QStringList{"/p/a.jpg", "/p/b.jpg"});
        list->selectRow(1);
        QMenu& menu = w.window->listCommands().menu();
        QPoint shownAt;
        QTimer::singleShot(0, &menu, [&] {
            shownAt = menu.isVisible() ? menu.pos() : QPoint(-1, -1);
            menu.close();
        });
        if (menuKey) {
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(),
                                    list->mapToGlobal(QPoint()));
            QApplication::sendEvent(list, &event);
        } else {
            QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        }
        const QRect entry = list->visualRect(list->model()->index(1, 0));
        QCOMPARE(shownAt, list->viewport()->mapToGlobal(entry.center()));
    }

    // A screen reader has a name to say for every control that takes the focus, never a bare
    // sign.
    void everyControlHasAnAccessibleName() {
        RestartedWindow w{QString()};
        for (QWidget* control : w.window->findChildren<QWidget*>()) {
            if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(w.window.get()))
                continue;
            const QString name =
                QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty() && name != QLatin1String("..."),
                     qPrintable(control->objectName() + QStringLiteral(": ") + name));
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(w.window->controls().pushButton9)
                     ->text(QAccessible::Name),
                 QStringLiteral("Browse for the output folder"));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
