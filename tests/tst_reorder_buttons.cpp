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

// The window is active and the focus is somewhere other than the list, as after typing a folder.
void focusElsewhere(test::WindowFixture& f) {
    QApplication::setActiveWindow(f.window.get());
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.c().text1->setFocus();
    QVERIFY(f.c().text1->hasFocus());
}

// Runs one row of a move table: the entries, the selection before and after, and the list order.
void clickMoveButton(QPushButton* MainControls::*button) {
    QFETCH(QStringList, entries);
    QFETCH(int, selected);
    QFETCH(QStringList, expected);
    QFETCH(int, selectedAfter);
    test::WindowFixture f;
    f.window->imageList().append(entries);
    select(f.c().listView1, selected);
    focusElsewhere(f);

    QTest::mouseClick(f.c().*button, Qt::LeftButton);

    QCOMPARE(f.window->imageList().entries(), expected);
    QCOMPARE(f.c().listView1->selectedRow(), selectedAfter);
    QVERIFY(f.c().listView1->hasFocus());
    QVERIFY(f.world.messages.shown.isEmpty());
}

} // namespace

class TestReorderButtons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void moveUp_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("selectedAfter");

        QTest::newRow("second of two goes to the top") << letters("AB") << 1 << letters("BA") << 0;
        QTest::newRow("last of four passes the one above")
            << letters("ABCD") << 3 << letters("ABDC") << 2;
        QTest::newRow("first entry stays") << letters("ABC") << 0 << letters("ABC") << 0;
        QTest::newRow("no selection changes nothing")
            << letters("ABC") << -1 << letters("ABC") << -1;
        QTest::newRow("empty list") << QStringList{} << -1 << QStringList{} << -1;
        QTest::newRow("equal texts keep both copies") << letters("AAB") << 2 << letters("ABA") << 1;
    }

    void moveUp() { clickMoveButton(&MainControls::pushButton3); }

    void moveDown_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("selectedAfter");

        QTest::newRow("middle of three goes to the end")
            << letters("ABC") << 1 << letters("ACB") << 2;
        QTest::newRow("first of four passes the one below")
            << letters("ABCD") << 0 << letters("BACD") << 1;
        QTest::newRow("last entry stays") << letters("ABC") << 2 << letters("ABC") << 2;
        QTest::newRow("no selection selects entry 1")
            << letters("ABC") << -1 << letters("ABC") << 0;
        QTest::newRow("no selection on a single entry selects it")
            << letters("A") << -1 << letters("A") << 0;
        QTest::newRow("empty list") << QStringList{} << -1 << QStringList{} << -1;
        QTest::newRow("equal texts keep both copies") << letters("ABB") << 0 << letters("BAB") << 1;
    }

    void moveDown() { clickMoveButton(&MainControls::pushButton5); }

    void movedEntryIsScrolledIntoView_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("scrolledTo"); // the row shown at the top before the click
        QTest::addColumn<int>("selectedAfter");

        QTest::newRow("up, list scrolled to the end") << true << 30 << 59 << 29;
        QTest::newRow("up, list scrolled to the top") << true << 45 << 0 << 44;
        QTest::newRow("down, list scrolled to the end") << false << 10 << 59 << 11;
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
