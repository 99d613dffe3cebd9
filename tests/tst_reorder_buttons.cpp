/*
 * Tests the window's up and down buttons that reorder the image list. Each case fills a fresh
 * window fixture with entries, optionally selects one row and clicks pushButton3 (up) or
 * pushButton5 (down). It then checks the new order and the selected row, that focus moved to the
 * list, and that no message was shown. A second test fills a list long enough to scroll and checks
 * that the moved entry ends up fully in view.
 */
#include "imagelist/imagelistmodel.h"
#include "imagelist/ui/imagelistview.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace qw;
using qw::test::letters;

namespace {

// Gives count distinct paths, 1.jpg up to count.jpg; sixty of them make the list taller than its
// visible area.
QStringList numbered(int count) {
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts << QStringLiteral("/pictures/%1.jpg").arg(i);
    return texts;
}

// Entirely inside the list's visible area.
bool fullyVisible(ImageListView* list, int row) {
    // The whole rectangle must lie inside the viewport, so a row that is only partly clipped
    // counts as not visible.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    return rect.isValid() && list->viewport()->rect().contains(rect);
}

} // namespace

class TestReorderButtons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void move_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("entries");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("selectedAfter");
        // Keeps each case on one line; the streamed values must follow the addColumn order above.
        const auto row = [](const char* name, bool up, const char* entries, int selected,
                            const char* expected, int selectedAfter) {
            QTest::newRow(name) << up << QString(entries) << selected << QString(expected)
                                << selectedAfter;
        };
        row("up: last of four passes the one above", true, "ABCD", 3, "ABDC", 2);
        row("up: second of two goes to the top", true, "AB", 1, "BA", 0);
        row("up: first entry stays", true, "ABC", 0, "ABC", 0);
        // Up with nothing selected does nothing, while down with nothing selected selects row 0
        // without moving any entry.
        row("up: no selection changes nothing", true, "ABC", -1, "ABC", -1);
        row("up: empty list", true, "", -1, "", -1);
        // Entries move by position, not by text: the third A-or-B swaps with the one above, so
        // both A copies remain.
        row("up: equal texts keep both copies", true, "AAB", 2, "ABA", 1);
        row("down: first of four passes the one below", false, "ABCD", 0, "BACD", 1);
        row("down: middle of three goes to the end", false, "ABC", 1, "ACB", 2);
        row("down: last entry stays", false, "ABC", 2, "ABC", 2);
        row("down: no selection selects entry 1", false, "ABC", -1, "ABC", 0);
        row("down: no selection on a single entry selects it", false, "A", -1, "A", 0);
        row("down: empty list", false, "", -1, "", -1);
        row("down: equal texts keep both copies", false, "ABB", 0, "BAB", 1);
    }

    void move() {
        QFETCH(bool, up);
        QFETCH(QString, entries);
        QFETCH(int, selected);
        QFETCH(QString, expected);
        QFETCH(int, selectedAfter);
        test::WindowFixture f;
        f.window->imageList().append(letters(entries));
        // A selected value of -1 means no row is selected before the click.
        if (selected >= 0)
            f.c().listView1->selectRow(selected);
        // The focus is elsewhere, as after typing a folder; the move brings it to the list.
        QApplication::setActiveWindow(f.window.get());
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.c().text1->setFocus();
        QVERIFY(f.c().text1->hasFocus());

        QTest::mouseClick(up ? f.c().pushButton3 : f.c().pushButton5, Qt::LeftButton);

        QCOMPARE(f.window->imageList().entries(), letters(expected));
        QCOMPARE(f.c().listView1->selectedRow(), selectedAfter);
        QVERIFY(f.c().listView1->hasFocus());
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void movedEntryIsScrolledIntoView_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("scrolledTo"); // the row shown at the top before the click
        QTest::addColumn<int>("selectedAfter");

        // Row 30 is out of view while row 59 is at the top; after moving up, row 29 must be
        // brought into view.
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
        if (selected >= 0)
            list->selectRow(selected);
        list->scrollTo(list->model()->index(scrolledTo, 0), QAbstractItemView::PositionAtTop);
        // Confirms the selected row starts hidden, so a passing check after the click shows that
        // the button scrolled.
        if (selected >= 0)
            QVERIFY(!fullyVisible(list, selected));

        QTest::mouseClick(up ? f.c().pushButton3 : f.c().pushButton5, Qt::LeftButton);

        QCOMPARE(list->selectedRow(), selectedAfter);
        QVERIFY(fullyVisible(list, selectedAfter));
    }
};

QTEST_MAIN(TestReorderButtons)
#include "tst_reorder_buttons.moc"
