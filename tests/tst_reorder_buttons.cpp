#include "imagelist/imagelistmodel.h"
#include "imagelist/imagelistview.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace qw;
using qw::test::letters;

namespace {

QStringList numbered(int count) {
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts << QStringLiteral("/pictures/%1.jpg").arg(i);
    return texts;
}

void select(ImageListView* list, int row) {
    if (row < 0)
        list->selectionModel()->clearSelection();
    else
        list->selectRow(row);
}

// Entirely inside the list's visible area.
bool fullyVisible(ImageListView* list, int row) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    return rect.isValid() && list->viewport()->rect().contains(rect);
}

} // namespace

class TestReorderButtons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void move_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("selectedAfter");

        QTest::newRow("up: last of four passes the one above")
            << true << letters("ABCD") << 3 << letters("ABDC") << 2;
        QTest::newRow("up: second of two goes to the top")
            << true << letters("AB") << 1 << letters("BA") << 0;
        QTest::newRow("up: first entry stays")
            << true << letters("ABC") << 0 << letters("ABC") << 0;
        QTest::newRow("up: no selection changes nothing")
            << true << letters("ABC") << -1 << letters("ABC") << -1;
        QTest::newRow("up: empty list") << true << QStringList{} << -1 << QStringList{} << -1;
        QTest::newRow("up: equal texts keep both copies")
            << true << letters("AAB") << 2 << letters("ABA") << 1;
        QTest::newRow("down: first of four passes the one below")
            << false << letters("ABCD") << 0 << letters("BACD") << 1;
        QTest::newRow("down: middle of three goes to the end")
            << false << letters("ABC") << 1 << letters("ACB") << 2;
        QTest::newRow("down: last entry stays")
            << false << letters("ABC") << 2 << letters("ABC") << 2;
        QTest::newRow("down: no selection selects entry 1")
            << false << letters("ABC") << -1 << letters("ABC") << 0;
        QTest::newRow("down: no selection on a single entry selects it")
            << false << letters("A") << -1 << letters("A") << 0;
        QTest::newRow("down: empty list") << false << QStringList{} << -1 << QStringList{} << -1;
        QTest::newRow("down: equal texts keep both copies")
            << false << letters("ABB") << 0 << letters("BAB") << 1;
    }

    void move() {
        QFETCH(bool, up);
        QFETCH(QStringList, entries);
        QFETCH(int, selected);
        QFETCH(QStringList, expected);
        QFETCH(int, selectedAfter);
        test::WindowFixture f;
        f.window->imageList().append(entries);
        select(f.c().listView1, selected);
        // The focus is elsewhere, as after typing a folder; the move brings it to the list.
        QApplication::setActiveWindow(f.window.get());
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.c().text1->setFocus();
        QVERIFY(f.c().text1->hasFocus());

        QTest::mouseClick(up ? f.c().pushButton3 : f.c().pushButton5, Qt::LeftButton);

        QCOMPARE(f.window->imageList().entries(), expected);
        QCOMPARE(f.c().listView1->selectedRow(), selectedAfter);
        QVERIFY(f.c().listView1->hasFocus());
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void movedEntryIsScrolledIntoView_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("scrolledTo"); // the row shown at the top before the click
        QTest::addColumn<int>("selectedAfter");

        QTest::newRow("up, list scrolled to the end") << true << 30 << 59 << 29;
        QTest::newRow("down, list scrolled to the top") << false << 40 << 0 << 41;
        QTest::newRow("down without selection shows entry 1") << false << -1 << 59 << 0;
    }

    void movedEntryIsScrolledIntoView() {
        QFETCH(bool, up);
        QFETCH(int, selected);
        QFETCH(int, scrolledTo);
        QFETCH(int, selectedAfter);
        test::WindowFixture f;
        ImageListView* list = f.c().listView1;
        f.window->imageList().append(numbered(60));
        select(list, selected);
        list->scrollTo(list->model()->index(scrolledTo, 0), QAbstractItemView::PositionAtTop);
        if (selected >= 0)
            QVERIFY(!fullyVisible(list, selected));

        QTest::mouseClick(up ? f.c().pushButton3 : f.c().pushButton5, Qt::LeftButton);

        QCOMPARE(list->selectedRow(), selectedAfter);
        QVERIFY(fullyVisible(list, selectedAfter));
    }
};

QTEST_MAIN(TestReorderButtons)
#include "tst_reorder_buttons.moc"
