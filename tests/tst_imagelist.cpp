/*
 * Tests the image list: removal and clearing through the window's list view, batch insertion, the
 * model's behaviour under Qt's model checker, and which dropped data becomes local paths. Each GUI
 * case builds a fresh window fixture, fills the list, sets or clears the selection, then acts with
 * the delete key, a double click or a button. It then checks the remaining entries, that an
 * unrelated option kept its state and that no message was shown.
 */
#include "imagelist/imagelistmodel.h"
#include "imagelist/ui/imagelistview.h"
#include "support/sandbox.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

using namespace qw;

namespace {
// Builds n numbered paths starting at 1, so paths(3) gives "/pics/1.jpg", "/pics/2.jpg" and
// "/pics/3.jpg"; n of 0 gives an empty list.
QStringList paths(int n) {
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << QStringLiteral("/pics/%1.jpg").arg(i);
    return list;
}
} // namespace

class TestImageList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void removalAndClearing_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("selected"); // row, or -1 for none
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expected");
        const QStringList five = paths(5);
        const auto row = [](const char* name, int entries, int selected, const char* action,
                            const QStringList& expected) {
            QTest::newRow(name) << entries << selected << QString(action) << expected;
        };
        row("delete key on empty list", 0, -1, "delete", {});
        row("double-click on empty list", 0, -1, "double", {});
        row("clear on empty list", 0, -1, "clear", {});
        // With nothing selected, the delete key is expected to leave all five entries in place.
        row("delete without selection", 5, -1, "delete", five);
        row("delete the only entry", 1, 0, "delete", {});
        row("delete entry 2 of 5", 5, 1, "delete", {five[0], five[2], five[3], five[4]});
        // Row 4 is the last entry, so the double click is expected to remove only "/pics/5.jpg".
        row("double-click entry 5 of 5", 5, 4, "double", {five[0], five[1], five[2], five[3]});
        row("clear list", 5, 2, "clear", {});
    }

    void removalAndClearing() {
        QFETCH(int, entries);
        QFETCH(int, selected);
        QFETCH(QString, action);
        QFETCH(QStringList, expected);
        test::WindowFixture f;
        ImageListView* view = f.c().listView1;
        // Option 2 is checked before the action so that the final check can show the action left
        // it alone.
        f.c().option2->click();
        f.window->imageList().append(paths(entries));
        if (selected >= 0)
            view->selectRow(selected);
        else
            view->clearSelection();

        if (action == QLatin1String("delete")) {
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Delete);
        } else if (action == QLatin1String("double")) {
            // With no selected row, the double click lands 5 pixels in from the viewport's
            // bottom-left corner, which is blank space on an empty list.
            const QPoint at = selected >= 0
                                  ? view->visualRect(view->model()->index(selected, 0)).center()
                                  : QPoint(5, view->viewport()->height() - 5);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        } else {
            f.c().pushButton6->click();
        }
        QCOMPARE(f.window->imageList().entries(), expected);
        QVERIFY(f.c().option2->isChecked()); // the other choices stay as they were
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void aBatchIsOneInsertion() {
        ImageListModel model;
        int inserts = 0;
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&] { ++inserts; });
        // All 100000 paths must arrive as a single rowsInserted signal, and the last row must read
        // "/pics/100000.jpg".
        model.append(paths(100000));
        QCOMPARE(inserts, 1);
        QCOMPARE(model.count(), 100000);
        QCOMPARE(model.text(99999), QStringLiteral("/pics/100000.jpg"));
    }

    // Qt's own checker watches every signal and answer of the model through each kind of
    // change the list makes, and fails the test at the first broken promise.
    void theModelKeepsQtsRules() {
        ImageListModel model;
        const QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.append(paths(5));
        model.append(QStringLiteral("/pics/x.jpg"));
        model.append(QStringList());
        model.insert(2, QStringLiteral("/pics/in.jpg"));
        model.remove(0);
        model.setText(3, QStringLiteral("/pics/renamed.jpg"));
        // Undo and redo of setEntries come back to paths(2), and the undo after clear must restore
        // those same two entries.
        model.setEntries(paths(2));
        QVERIFY(model.undo());
        QVERIFY(model.redo());
        model.clear();
        QVERIFY(model.undo());
        QCOMPARE(model.entries(), paths(2));
    }

    void onlyLocalFilesMayBeDropped_data() {
        QTest::addColumn<QList<QUrl>>("urls"); // none: plain text
        QTest::addColumn<QStringList>("expected");
        const auto file = [](const char* path) {
            return QUrl::fromLocalFile(path);
        };
        // The text is always set to "/tmp/a.jpg" further down, so an empty result here shows that
        // plain text is never taken as a path.
        QTest::newRow("plain text") << QList<QUrl>{} << QStringList{};
        // One web address makes the whole drop yield nothing, even alongside a local file.
        QTest::newRow("a file and a web address")
            << QList<QUrl>{file("/tmp/a.jpg"), QUrl("https://example.org/b.jpg")} << QStringList{};
        // A folder loses its trailing separator, but the root stays "/".
        QTest::newRow("files and folders, without trailing separators but the root")
            << QList<QUrl>{file("/tmp/b.jpg"), file("/tmp/folder/"), file("/")}
            << QStringList{"/tmp/b.jpg", "/tmp/folder", "/"};
    }

    void onlyLocalFilesMayBeDropped() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, expected);
        QMimeData data;
        data.setText(QStringLiteral("/tmp/a.jpg"));
        if (!urls.isEmpty())
            data.setUrls(urls);
        QCOMPARE(droppedLocalPaths(&data), expected);
    }
};

QTEST_MAIN(TestImageList)
#include "tst_imagelist.moc"
