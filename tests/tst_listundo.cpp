#include "app/listcommands.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/ui/imagelistview.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace qw;
using namespace qw::test;

namespace {

// The real window, active so that its keys reach it, with the given entries as the first step.
struct Window : WindowFixture {
    explicit Window(const QStringList& entries) {
        window->imageList().append(entries);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        list->setFocus();
    }
    ImageListView* list = c().listView1;
    ListCommands& menu = window->listCommands();
    QStringList entries() const { return window->imageList().entries(); }
    QPoint at(int row) const { return list->visualRect(list->model()->index(row, 0)).center(); }
    void move(int row, Qt::MouseButtons held) {
        QMouseEvent event(QEvent::MouseMove, at(row), list->viewport()->mapToGlobal(at(row)),
                          Qt::NoButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &event);
    }
    void key(Qt::KeyboardModifiers modifiers) {
        // To the focus widget, as the user's keys go.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), Qt::Key_Z, Qt::ControlModifier | modifiers);
    }
};

} // namespace

class TestListUndo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each change of the list is one step back with Ctrl+Z and forward again with Ctrl+Shift+Z;
    // a walk or drop appends "*", the files of a small tree.
    void everyChangeIsOneStep_data() {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Add Image File(s)") << "AB" << -1 << "ABDE";
        QTest::newRow("folder walk") << "AB" << -1 << "AB*";
        QTest::newRow("folder drop") << "AB" << -1 << "AB*";
        QTest::newRow("Delete key") << "ABC" << 1 << "AC";
        QTest::newRow("double-click") << "ABC" << 2 << "AB";
        QTest::newRow("Clear List") << "ABC" << -1 << "";
        QTest::newRow("Move Up") << "ABC" << 2 << "ACB";
        QTest::newRow("Move Down") << "ABC" << 0 << "BAC";
        QTest::newRow("drag from press to release") << "ABCD" << 0 << "BCDA";
        QTest::newRow("Sort by Name") << "CAB" << -1 << "ABC";
        QTest::newRow("Reverse Order") << "ABC" << -1 << "CBA";
        QTest::newRow("Remove Duplicates") << "ABACB" << -1 << "ABC";
    }

    void everyChangeIsOneStep() {
        QFETCH(QString, entries);
        QFETCH(int, selected);
        QFETCH(QString, expected);
        const QString change = QString::fromLatin1(QTest::currentDataTag());
        Window w(letters(entries));
        SandBoxDir tree;
        tree.fill({"a.jpg", "sub/b.jpg", "sub/deeper/c.jpg"});
        QStringList after = letters(QString(expected).remove('*'));
        if (expected.endsWith('*'))
            after << tree.pathOf("a.jpg") << tree.pathOf("sub/b.jpg")
                  << tree.pathOf("sub/deeper/c.jpg");
        if (selected >= 0)
            w.list->selectRow(selected);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(tree.path())});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        const MainControls& c = w.c();
        if (change == "Add Image File(s)") {
            w.world.dialogs.fileAnswers.enqueue(letters("DE"));
            c.pushButton1->click();
        } else if (change == "folder walk") {
            w.world.dialogs.inputAnswers.enqueue("jpg");
            w.world.dialogs.folderAnswers.enqueue(tree.path());
            c.pushButton4->click();
        } else if (change == "folder drop") {
            QCoreApplication::sendEvent(w.list->viewport(), &enter);
            QCoreApplication::sendEvent(w.list->viewport(), &drop);
            QCoreApplication::processEvents();
        } else if (change == "Delete key") {
            QTest::keyClick(w.list, Qt::Key_Delete);
        } else if (change == "double-click") {
            QTest::mouseDClick(w.list->viewport(), Qt::LeftButton, {}, w.at(selected));
        } else if (change.startsWith("drag")) {
            QTest::mousePress(w.list->viewport(), Qt::LeftButton, {}, w.at(0));
            for (int row : {1, 2, 3})
                w.move(row, Qt::LeftButton);
            QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, w.at(3));
        } else if (change.startsWith("Move") || change == "Clear List") {
            (change == "Move Up"     ? c.pushButton3
             : change == "Move Down" ? c.pushButton5
                                     : c.pushButton6)
                ->click();
        } else {
            w.menu.updateActions();
            for (QAction* action : w.menu.menu().actions())
                if (action->text() == change && action->isEnabled())
                    action->trigger();
        }
        QTRY_VERIFY(!w.window->isWalking()); // walks fill the list in the background
        QCOMPARE(w.entries(), after);
        w.key({});
        QCOMPARE(w.entries(), letters(entries));
        w.key(Qt::ShiftModifier);
        QCOMPARE(w.entries(), after);
        w.key({});
        w.key({}); // and once more: back before the first entries were added
        QCOMPARE(w.entries(), QStringList());
        QVERIFY(!w.menu.undo->isEnabled());
    }

    // In the output-folder box the keys undo the typing, as a text box does, not the list.
    void textBoxKeepsItsOwnUndo() {
        Window w(letters("AB"));
        w.c().text1->setFocus();
        QTest::keyClicks(w.c().text1, QStringLiteral("x"));
        w.key({});
        QCOMPARE(w.entries(), letters("AB"));
        QVERIFY(!w.c().text1->text().endsWith('x'));
    }

    // A command that changes the list several times, a walk appending batch after batch among
    // them, brackets its changes; groups nest, and nothing is undone while one is open.
    void groupsMakeOneStep() {
        ImageListModel list;
        list.append(letters("AB"));
        list.beginUndoGroup();
        list.append(QStringLiteral("C"));
        list.beginUndoGroup(); // a drop while the walk runs
        list.append(letters("DE"));
        list.endUndoGroup();
        QVERIFY(!list.undo());
        list.remove(0); // the user's removal while the walk runs joins its step
        list.endUndoGroup();
        list.endUndoGroup(); // one end too many changes nothing
        QCOMPARE(list.entries(), letters("BCDE"));
        QVERIFY(list.undo());
        QCOMPARE(list.entries(), letters("AB"));
        QVERIFY(list.redo());
        { ImageListModel::UndoGroup nothing(list); }
        list.append(QStringList());
        list.setEntries(list.entries());
        QVERIFY(list.undo()); // the empty group and changes that change nothing make no step
        QCOMPARE(list.entries(), letters("AB"));
        list.setText(0, QStringLiteral("X"));
        QVERIFY(!list.canRedo()); // a new change forgets what was undone
    }

    // Commands that have nothing to do are disabled; undo stays possible on an emptied list.
    void menuOffersWhatCanBeDone_data() {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>(
            "enabled"); // S sort (both), R reverse, D duplicates, O open, U undo
        QTest::newRow("empty list") << "" << false << -1 << "";
        QTest::newRow("emptied by Clear List") << "AB" << true << -1 << "U";
        QTest::newRow("one entry, selected") << "A" << false << 0 << "OU";
        QTest::newRow("no duplicates, none selected") << "AB" << false << -1 << "SRU";
        QTest::newRow("duplicates, one selected") << "ABA" << false << 1 << "SRDOU";
    }

    void menuOffersWhatCanBeDone() {
        QFETCH(QString, entries);
        QFETCH(bool, cleared);
        QFETCH(int, selected);
        QFETCH(QString, enabled);
        Window w(letters(entries));
        if (cleared)
            w.c().pushButton6->click();
        if (selected >= 0)
            w.list->selectRow(selected);
        w.menu.updateActions();
        QString actual =
            w.menu.sortByName->isEnabled() && w.menu.sortByDate->isEnabled() ? "S" : "";
        for (auto [action, letter] : {std::pair{w.menu.reverse, 'R'},
                                      {w.menu.removeDuplicates, 'D'},
                                      {w.menu.openFolder, 'O'},
                                      {w.menu.undo, 'U'}})
            if (action->isEnabled())
                actual += letter;
        QCOMPARE(actual, enabled);
        QVERIFY(!w.menu.redo->isEnabled());
    }

    // The dates are read off the window's thread: the list changes only when they are in, and
    // a change the user made meanwhile wins over the sort that began before it.
    void sortByDateRunsAsAJob_data() {
        QTest::addColumn<bool>("changedMeanwhile");
        QTest::newRow("sorted when the dates are in") << false;
        QTest::newRow("a change meanwhile is kept") << true;
    }

    void sortByDateRunsAsAJob() {
        QFETCH(bool, changedMeanwhile);
        SandBoxDir box;
        const QStringList names = {"new.bmp", "old.bmp", "mid.bmp"};
        for (int i = 0; i < names.size(); ++i) {
            saveBytes(box.path(), names[i], encode(solid(3, 5, Qt::red), "BMP"));
            QFile file(box.pathOf(names[i]));
            QVERIFY(file.open(QIODevice::ReadWrite));
            const int year[] = {2024, 2010, 2017};
            QVERIFY(file.setFileTime(QDateTime(QDate(year[i], 1, 1), QTime(0, 0)),
                                     QFileDevice::FileModificationTime));
        }
        QStringList entries;
        for (const QString& name : names)
            entries << box.pathOf(name);
        Window w(entries);
        w.menu.updateActions(); // as the menu does when it opens
        w.menu.sortByDate->trigger();
        QCOMPARE(w.entries(), entries); // nothing decided on the window's thread
        QVERIFY(!w.menu.sortByDate->isEnabled());
        if (changedMeanwhile)
            w.window->imageList().remove(2);
        QTRY_VERIFY(w.menu.sortByDate->isEnabled());
        QCOMPARE(relativeTo(box, w.entries()),
                 changedMeanwhile ? QStringList({"new.bmp", "old.bmp"})
                                  : QStringList({"old.bmp", "mid.bmp", "new.bmp"}));
    }

    // A right-click still makes its entry the dragged one; its release goes to the menu, after
    // which moving over the list drags nothing. The Menu key opens it on the selected entry.
    void contextMenuActsOnItsEntry_data() {
        QTest::addColumn<bool>("byMouse");
        QTest::newRow("right-click") << true;
        QTest::newRow("Menu key") << false;
    }

    void contextMenuActsOnItsEntry() {
        QFETCH(bool, byMouse);
        // An entry in a folder that is there: a gone one is reported instead.
        Window w({"/pics/a.jpg", "/pics/b.jpg", "/c.jpg"});
        bool shown = false;
        QTimer::singleShot(0, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            shown = popup == &w.menu.menu();
            w.menu.openFolder->trigger();
            if (popup)
                popup->close();
        });
        // The window system turns the Menu key into a keyboard context menu event, as here.
        QContextMenuEvent event(byMouse ? QContextMenuEvent::Mouse : QContextMenuEvent::Keyboard,
                                w.at(2), w.list->viewport()->mapToGlobal(w.at(2)));
        if (byMouse)
            QTest::mousePress(w.list->viewport(), Qt::RightButton, {}, w.at(2));
        else
            w.list->selectRow(2);
        QCoreApplication::sendEvent(w.list->viewport(), &event);
        QVERIFY(shown);
        QCOMPARE(w.world.shell.opened, QStringList{"/"});
        w.move(0, Qt::NoButton);
        QCOMPARE(w.entries(), (QStringList{"/pics/a.jpg", "/pics/b.jpg", "/c.jpg"}));
        QVERIFY(w.menu.undo->isEnabled());
    }
};

QTEST_MAIN(TestListUndo)
#include "tst_listundo.moc"
