#include "app/listcommands.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/imagelistview.h"
#include "imagelist/reorder.h"
#include "support/sandbox.h"

#include <QAction>
#include <QApplication>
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
    ImageListModel& model() { return window->imageList(); }
    QStringList entries() { return model().entries(); }
    QPoint centreOf(int row) const {
        return list->visualRect(list->model()->index(row, 0)).center();
    }
    void drag(int from, const QList<int>& over) {
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, centreOf(from));
        for (int row : over) {
            QMouseEvent move(QEvent::MouseMove, centreOf(row),
                             list->viewport()->mapToGlobal(centreOf(row)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(list->viewport(), &move);
        }
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centreOf(over.last()));
    }
    void undoKey() { QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier); }
    void redoKey() {
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }
};

} // namespace

class TestListUndo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each change of the list is one step back with Ctrl+Z and forward again with Ctrl+Shift+Z.
    void everyChangeIsOneStep_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("entries");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("expected"); // "*": the sandbox's files after the letters
        const auto row = [](const char* change, const char* entries, int selected,
                            const char* expected) {
            QTest::newRow(change) << QString(change) << QString(entries) << selected
                                  << QString(expected);
        };
        row("Add Image File(s)", "AB", -1, "ABDE");
        row("folder walk", "AB", -1, "AB*");
        row("folder drop", "AB", -1, "AB*");
        row("Delete key", "ABC", 1, "AC");
        row("double-click", "ABC", 2, "AB");
        row("Clear List", "ABC", -1, "");
        row("Move Up", "ABC", 2, "ACB");
        row("Move Down", "ABC", 0, "BAC");
        row("drag from press to release", "ABCD", 0, "BCDA");
        row("Sort by Name", "CAB", -1, "ABC");
        row("Reverse Order", "ABC", -1, "CBA");
        row("Remove Duplicates", "ABAB", -1, "AB");
    }

    void everyChangeIsOneStep() {
        QFETCH(QString, change);
        QFETCH(QString, entries);
        QFETCH(int, selected);
        QFETCH(QString, expected);
        Window w(letters(entries));
        SandBoxDir tree;
        tree.fill({"a.jpg", "sub/b.jpg", "sub/deeper/c.jpg"});
        QStringList after = letters(expected.remove('*'));
        if (QString(QTest::currentDataTag()).startsWith("folder"))
            after << tree.pathOf("a.jpg") << tree.pathOf("sub/b.jpg")
                  << tree.pathOf("sub/deeper/c.jpg");
        if (selected >= 0)
            w.list->selectRow(selected);
        const MainControls& c = w.c();
        ListCommands& menu = w.window->listCommands();
        if (change == "Add Image File(s)") {
            w.world.dialogs.fileAnswers.enqueue(letters("DE"));
            c.pushButton1->click();
        } else if (change == "folder walk") {
            w.world.dialogs.inputAnswers.enqueue("jpg");
            w.world.dialogs.folderAnswers.enqueue(tree.path());
            c.pushButton4->click();
        } else if (change == "folder drop") {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(tree.path())});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(w.list->viewport(), &enter);
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(w.list->viewport(), &drop);
            QCoreApplication::processEvents();
        } else if (change == "Delete key") {
            QTest::keyClick(w.list, Qt::Key_Delete);
        } else if (change == "double-click") {
            QTest::mouseDClick(w.list->viewport(), Qt::LeftButton, {}, w.centreOf(selected));
        } else if (change == "Clear List") {
            c.pushButton6->click();
        } else if (change == "Move Up") {
            c.pushButton3->click();
        } else if (change == "Move Down") {
            c.pushButton5->click();
        } else if (change.startsWith("drag")) {
            w.drag(0, {1, 2, 3});
        } else {
            menu.updateActions();
            const QList<QAction*> actions = menu.menu().actions();
            const auto named = std::find_if(actions.begin(), actions.end(),
                                            [&](QAction* a) { return a->text() == change; });
            QVERIFY(named != actions.end());
            QVERIFY((*named)->isEnabled());
            (*named)->trigger();
        }
        QCOMPARE(w.entries(), after);
        w.undoKey();
        QCOMPARE(w.entries(), letters(entries));
        w.redoKey();
        QCOMPARE(w.entries(), after);
        w.undoKey();
        w.undoKey(); // and once more: back before the first entries were added
        QCOMPARE(w.entries(), QStringList());
        QVERIFY(!menu.undo->isEnabled());
    }

    // In the output-folder box the keys undo the typing, as a text box does, not the list.
    void textBoxKeepsItsOwnUndo() {
        Window w(letters("AB"));
        w.c().pushButton6->click();
        QLineEdit* text = w.c().text1;
        text->setFocus();
        text->setText(QStringLiteral("/out/"));
        QTest::keyClicks(text, QStringLiteral("x"));
        QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text->text(), QStringLiteral("/out/"));
        QCOMPARE(w.entries(), QStringList());
        w.list->setFocus();
        w.undoKey();
        QCOMPARE(w.entries(), letters("AB"));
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
        QVERIFY(!list.canUndo());
        QVERIFY(!list.undo());
        list.remove(0); // the user's removal while the walk runs joins its step
        list.append(QStringLiteral("F"));
        list.endUndoGroup();
        list.endUndoGroup(); // one end too many changes nothing
        QCOMPARE(list.entries(), letters("BCDEF"));
        QVERIFY(list.undo());
        QCOMPARE(list.entries(), letters("AB"));
        QVERIFY(list.redo());
        QCOMPARE(list.entries(), letters("BCDEF"));
        { ImageListModel::UndoGroup nothing(list); }
        list.clear();
        list.clear();
        list.append(QStringList());
        list.setEntries({});
        QVERIFY(list.undo()); // the empty group and changes that change nothing make no step
        QCOMPARE(list.entries(), letters("BCDEF"));
        list.setText(0, QStringLiteral("X"));
        QVERIFY(!list.canRedo()); // a new change forgets what was undone
    }

    void oldStepsAreForgotten() {
        ImageListModel list;
        for (int i = 0; i < ImageListModel::kUndoSteps + 5; ++i)
            list.append(QString::number(i));
        int undone = 0;
        while (list.undo())
            ++undone;
        QCOMPARE(undone, ImageListModel::kUndoSteps);
        QCOMPARE(list.count(), 5);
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
        ListCommands& menu = w.window->listCommands();
        menu.updateActions();
        QString actual;
        if (menu.sortByName->isEnabled() && menu.sortByDate->isEnabled())
            actual += 'S';
        for (auto [action, letter] : {std::pair{menu.reverse, 'R'},
                                      {menu.removeDuplicates, 'D'},
                                      {menu.openFolder, 'O'},
                                      {menu.undo, 'U'}})
            if (action->isEnabled())
                actual += letter;
        QCOMPARE(actual, enabled);
        QVERIFY(!menu.redo->isEnabled());
    }

    // A right-click still makes its entry the dragged one; its release goes to the menu, after
    // which moving over the list drags nothing. The menu acts on the entry clicked.
    void rightClickOpensTheMenuOnItsEntry() {
        Window w({"/pics/a.jpg", "/pics/b.jpg", "/other/c.jpg"});
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            shown = popup == &w.window->listCommands().menu();
            w.window->listCommands().openFolder->trigger();
            if (popup)
                popup->close();
        });
        const QPoint at = w.centreOf(2);
        QTest::mousePress(w.list->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at,
                                    w.list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(w.list->viewport(), &menuEvent);
        QVERIFY(shown);
        QCOMPARE(w.world.shell.opened, QStringList{"/other/"});
        QMouseEvent move(QEvent::MouseMove, w.centreOf(0),
                         w.list->viewport()->mapToGlobal(w.centreOf(0)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(w.list->viewport(), &move);
        QCOMPARE(w.entries(), (QStringList{"/pics/a.jpg", "/pics/b.jpg", "/other/c.jpg"}));
        QVERIFY(w.window->listCommands().undo->isEnabled());
    }
};

QTEST_MAIN(TestListUndo)
#include "tst_listundo.moc"
