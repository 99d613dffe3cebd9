#include "imagelist/imagelistmodel.h"
#include "imagelist/imagelistview.h"
#include "imagelist/reorder.h"
#include "support/sandbox.h"

#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace qw;
using qw::test::letters;

namespace {

// The real list, driven as the user's mouse would.
class ListMouse {
public:
    explicit ListMouse(ImageListView* list)
        : m_list(list)
        , m_viewport(list->viewport()) {}

    QPoint centreOf(int row) const { return rectOf(row).center(); }
    QRect rectOf(int row) const { return m_list->visualRect(m_list->model()->index(row, 0)); }
    QPoint belowLastEntry() const {
        const QRect last = rectOf(m_list->model()->rowCount() - 1);
        return {last.center().x(), last.bottom() + last.height()};
    }

    void press(const QPoint& at) { QTest::mousePress(m_viewport, Qt::LeftButton, {}, at); }
    void release(const QPoint& at) { QTest::mouseRelease(m_viewport, Qt::LeftButton, {}, at); }
    // QTest's own move carries no button state, so the event is sent as the system would.
    void move(const QPoint& to, Qt::MouseButtons held = Qt::LeftButton) {
        QMouseEvent event(QEvent::MouseMove, to, m_viewport->mapToGlobal(to), Qt::NoButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(m_viewport, &event);
    }
    void click(int row) {
        press(centreOf(row));
        release(centreOf(row));
    }

private:
    ImageListView* m_list;
    QWidget* m_viewport;
};

void installDragIcon(test::WindowFixture& f) {
    QVERIFY(QFile::copy(QStringLiteral(QUILTWELL_BUILD_DIR "/drag.ico"),
                        f.world.programDir.pathOf(QStringLiteral("drag.ico"))));
}

} // namespace

class TestReorderDrag : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void draggedTextTravelsWithThePointer_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<QList<int>>("entered");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("selectedAfter");

        QTest::newRow("into B, C and D in turn")
            << letters("ABCD") << 0 << QList<int>{1, 2, 3} << letters("BCDA") << 3;
        QTest::newRow("straight into D")
            << letters("ABCD") << 0 << QList<int>{3} << letters("DBCA") << 3;
        QTest::newRow("up from the bottom")
            << letters("ABCD") << 3 << QList<int>{2, 1} << letters("ADBC") << 1;
        QTest::newRow("down and back again")
            << letters("ABC") << 0 << QList<int>{1, 2, 1, 0} << letters("ABC") << 0;
        QTest::newRow("about inside the dragged entry")
            << letters("ABC") << 1 << QList<int>{1, 1} << letters("ABC") << 1;
        QTest::newRow("equal texts never exchange")
            << letters("AAB") << 0 << QList<int>{1} << letters("AAB") << 0;
        QTest::newRow("past an equal text to another")
            << letters("AAB") << 0 << QList<int>{1, 2} << letters("BAA") << 2;
    }

    void draggedTextTravelsWithThePointer() {
        QFETCH(QStringList, entries);
        QFETCH(int, pressed);
        QFETCH(QList<int>, entered);
        QFETCH(QStringList, expected);
        QFETCH(int, selectedAfter);
        test::WindowFixture f;
        f.window->imageList().append(entries);
        ListMouse mouse(f.c().listView1);

        mouse.press(mouse.centreOf(pressed));
        for (int row : entered) {
            // Two events inside each entry: a second one there must change nothing more.
            mouse.move(mouse.centreOf(row) - QPoint(0, 2));
            mouse.move(mouse.centreOf(row) + QPoint(5, 2));
        }
        const QPoint end = mouse.centreOf(entered.last());
        mouse.release(end);

        QCOMPARE(f.window->imageList().entries(), expected);
        QCOMPARE(f.c().listView1->selectedRow(), selectedAfter);
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void movingWithoutAButtonChangesNothing() {
        test::WindowFixture f;
        f.window->imageList().append(letters("ABC"));
        ListMouse mouse(f.c().listView1);
        mouse.click(0);

        mouse.move(mouse.centreOf(1), Qt::NoButton);
        mouse.move(mouse.centreOf(2), Qt::NoButton);

        QCOMPARE(f.window->imageList().entries(), letters("ABC"));
        QCOMPARE(f.c().listView1->selectedRow(), 0);
    }

    void pointerOutsideTheListExchangesNothing_data() {
        QTest::addColumn<QPoint>("offset"); // from the list's visible area

        QTest::newRow("above") << QPoint(0, -3);
        QTest::newRow("below") << QPoint(0, 3);
        QTest::newRow("right of the entries") << QPoint(3, 0);
    }

    void pointerOutsideTheListExchangesNothing() {
        // Rows 0 to 29 with row 10 at the top: hidden entries lie just beyond both edges.
        QFETCH(QPoint, offset);
        test::WindowFixture f;
        QStringList texts;
        for (int i = 0; i < 30; ++i)
            texts << QStringLiteral("/p/%1.gif").arg(i);
        f.window->imageList().append(texts);
        ImageListView* list = f.c().listView1;
        list->scrollTo(list->model()->index(10, 0), QAbstractItemView::PositionAtTop);
        ListMouse mouse(list);
        const QRect visible = list->viewport()->rect();
        const QPoint start = mouse.centreOf(12);
        const QPoint outside = offset.y() < 0   ? QPoint(start.x(), visible.top() + offset.y())
                               : offset.y() > 0 ? QPoint(start.x(), visible.bottom() + offset.y())
                                                : QPoint(visible.right() + offset.x(), start.y());

        mouse.press(start);
        mouse.move(outside);
        mouse.release(outside);

        QCOMPARE(f.window->imageList().entries(), texts);
    }

    void dragItemOutlivesItsRelease() {
        // A click on A and its release; then a press below the last entry and a move into C.
        test::WindowFixture f;
        f.window->imageList().append(letters("ABCD"));
        ListMouse mouse(f.c().listView1);
        mouse.click(0);

        mouse.press(mouse.belowLastEntry());
        mouse.move(mouse.centreOf(2));
        mouse.release(mouse.centreOf(2));

        QCOMPARE(f.window->imageList().entries(), letters("CBAD"));
        QCOMPARE(f.c().listView1->selectedRow(), 2);
    }

    void staleDragItemNeverExchanges_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("Clear List and new entries") << "clear" << letters("EFG");
        QTest::newRow("the entry moved up") << "up" << letters("BAC");
        QTest::newRow("the entry moved down") << "down" << letters("ACB");
        QTest::newRow("the entry removed") << "remove" << letters("AC");
    }

    void staleDragItemNeverExchanges() {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        test::WindowFixture f;
        ImageListModel& entries = f.window->imageList();
        entries.append(letters("ABC"));
        ListMouse mouse(f.c().listView1);
        mouse.click(1); // B is the dragged entry and the selected one

        if (change == QLatin1String("clear")) {
            QTest::mouseClick(f.c().pushButton6, Qt::LeftButton);
            entries.append(letters("EFG"));
        } else if (change == QLatin1String("up")) {
            QTest::mouseClick(f.c().pushButton3, Qt::LeftButton);
        } else if (change == QLatin1String("down")) {
            QTest::mouseClick(f.c().pushButton5, Qt::LeftButton);
        } else {
            f.window->listView1Remove();
        }
        // A press on the empty area keeps the old reference; every entry is then entered.
        mouse.press(mouse.belowLastEntry());
        for (int row = 0; row < entries.count(); ++row)
            mouse.move(mouse.centreOf(row));
        mouse.release(mouse.belowLastEntry());

        QCOMPARE(entries.entries(), expected);
    }

    void dragItemFollowsItsEntryWhenAnotherMoves() {
        // Moving B above A shifts A down a row; a later drag still carries A, not what now
        // stands where A stood.
        test::WindowFixture f;
        f.window->imageList().append(letters("ABC"));
        ListMouse mouse(f.c().listView1);
        mouse.click(0);
        f.c().listView1->selectRow(1);
        QTest::mouseClick(f.c().pushButton3, Qt::LeftButton);
        QCOMPARE(f.window->imageList().entries(), letters("BAC"));

        mouse.press(mouse.belowLastEntry());
        mouse.move(mouse.centreOf(2));
        mouse.release(mouse.centreOf(2));

        QCOMPARE(f.window->imageList().entries(), letters("BCA"));
    }

    void dragPointerComesFromTheIconBesideTheProgram() {
        test::WindowFixture f;
        installDragIcon(f);
        f.window->imageList().append(letters("AB"));
        ImageListView* list = f.c().listView1;
        ListMouse mouse(list);

        mouse.press(mouse.centreOf(0));
        QCOMPARE(list->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(list->cursor().pixmap().size(), QSize(32, 32));
        QCOMPARE(list->cursor().hotSpot(), QPoint(16, 16));
        mouse.move(mouse.centreOf(1));
        QCOMPARE(list->cursor().shape(), Qt::BitmapCursor);

        mouse.release(mouse.centreOf(1));
        QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);
    }

    void withoutAUsableIconTheNormalPointerShowsAndDraggingWorks_data() {
        QTest::addColumn<bool>("iconPresent");
        QTest::addColumn<QByteArray>("iconBytes");
        QTest::newRow("drag.ico missing") << false << QByteArray();
        QTest::newRow("drag.ico not an icon") << true << QByteArray("not an icon");
    }

    void withoutAUsableIconTheNormalPointerShowsAndDraggingWorks() {
        QFETCH(bool, iconPresent);
        QFETCH(QByteArray, iconBytes);
        test::WindowFixture f;
        if (iconPresent)
            f.world.programDir.fill({QStringLiteral("drag.ico")}, iconBytes);
        f.window->imageList().append(letters("AB"));
        ImageListView* list = f.c().listView1;
        ListMouse mouse(list);

        mouse.press(mouse.centreOf(0));
        QVERIFY(!list->testAttribute(Qt::WA_SetCursor));
        mouse.move(mouse.centreOf(1));
        mouse.release(mouse.centreOf(1));

        QCOMPARE(f.window->imageList().entries(), letters("BA"));
        QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void listNeverStartsADragOfItsOwn() {
        test::WindowFixture f;
        f.window->imageList().append(letters("AB"));
        ImageListView* list = f.c().listView1;
        ListMouse mouse(list);
        mouse.press(mouse.centreOf(0));
        mouse.move(mouse.centreOf(1));

        QVERIFY(!list->dragEnabled());
        QCOMPARE(list->dragDropMode(), QAbstractItemView::DropOnly);
        QVERIFY(list->acceptDrops());
        mouse.release(mouse.centreOf(1));
    }

    void filesDroppedAfterADragStillArrive() {
        test::WindowFixture f;
        f.window->imageList().append(letters("AB"));
        ImageListView* list = f.c().listView1;
        ListMouse mouse(list);
        mouse.press(mouse.centreOf(0));
        mouse.move(mouse.centreOf(1));
        mouse.release(mouse.centreOf(1));
        QSignalSpy dropped(list, &ImageListView::pathsDropped);

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(f.world.programDir.pathOf(QStringLiteral("a.jpg")))});
        const QPoint at = mouse.centreOf(0);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent over(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &over);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);

        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.first().first().toStringList(),
                 QStringList{f.world.programDir.pathOf(QStringLiteral("a.jpg"))});
        QCOMPARE(f.window->imageList().entries(), letters("BA"));
    }

    void movementAppliesTheWindowPointerRule_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("buttonHeld");
        QTest::addColumn<int>("after");

        QTest::newRow("hand becomes default") << int(PointerCustom) << false << int(PointerDefault);
        QTest::newRow("arrow becomes default") << int(PointerArrow) << false << int(PointerDefault);
        QTest::newRow("hourglass stays") << int(PointerBusy) << false << int(PointerBusy);
        QTest::newRow("hand becomes default while dragging")
            << int(PointerCustom) << true << int(PointerDefault);
        QTest::newRow("hourglass stays while dragging")
            << int(PointerBusy) << true << int(PointerBusy);
    }

    void movementAppliesTheWindowPointerRule() {
        QFETCH(int, before);
        QFETCH(bool, buttonHeld);
        QFETCH(int, after);
        test::WindowFixture f;
        f.window->imageList().append(letters("AB"));
        ListMouse mouse(f.c().listView1);
        if (buttonHeld)
            mouse.press(mouse.centreOf(0));
        f.window->setMousePointer(before);

        mouse.move(mouse.centreOf(1), buttonHeld ? Qt::LeftButton : Qt::NoButton);

        QCOMPARE(f.window->mousePointer(), after);
        QCOMPARE(f.window->imageList().entries(), buttonHeld ? letters("BA") : letters("AB"));
    }

    void autoScrollBands_data() {
        QTest::addColumn<int>("y"); // in the list's visible area, 0 at its top
        QTest::addColumn<int>("visibleHeight");
        QTest::addColumn<AutoScroll>("expected");

        QTest::newRow("top edge") << 0 << 145 << AutoScroll::EntryAbove;
        QTest::newRow("last row of the top quarter") << 35 << 145 << AutoScroll::EntryAbove;
        QTest::newRow("first row below the top quarter") << 36 << 145 << AutoScroll::None;
        QTest::newRow("middle") << 72 << 145 << AutoScroll::None;
        QTest::newRow("last row above the bottom quarter") << 108 << 145 << AutoScroll::None;
        QTest::newRow("first row of the bottom quarter") << 109 << 145 << AutoScroll::EntryBelow;
        QTest::newRow("bottom edge") << 144 << 145 << AutoScroll::EntryBelow;
        QTest::newRow("even height, top quarter ends") << 24 << 100 << AutoScroll::EntryAbove;
        QTest::newRow("even height, middle begins") << 25 << 100 << AutoScroll::None;
        QTest::newRow("even height, middle ends") << 74 << 100 << AutoScroll::None;
        QTest::newRow("even height, bottom quarter begins") << 75 << 100 << AutoScroll::EntryBelow;
        QTest::newRow("too short for bands") << 0 << 3 << AutoScroll::None;
    }

    void autoScrollBands() {
        QFETCH(int, y);
        QFETCH(int, visibleHeight);
        QFETCH(AutoScroll, expected);
        QCOMPARE(autoScrollFor(y, visibleHeight), expected);
    }

    // A list showing exactly two rows, 10 and 11 of 20. The pointer's band decides whether an
    // exchange brings the hidden row above or below into view, or neither.
    void exchangeScrollsByTheListsOwnBands_data() {
        // The pointer's row: "top" is the list's top edge, "top quarter" the first pixel below
        // the top quarter, "bottom quarter" the first pixel of the bottom quarter; plus offset.
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("pressedRow");
        QTest::addColumn<bool>("equalTexts");
        QTest::addColumn<int>("scrolledBy"); // rows; negative is up

        QTest::newRow("top edge shows the entry above") << "top" << 0 << 11 << false << -1;
        QTest::newRow("end of the top quarter shows the entry above")
            << "top quarter" << -1 << 11 << false << -1;
        QTest::newRow("just below the top quarter scrolls nothing")
            << "top quarter" << 0 << 11 << false << 0;
        QTest::newRow("just above the bottom quarter scrolls nothing")
            << "bottom quarter" << -1 << 10 << false << 0;
        QTest::newRow("start of the bottom quarter shows the entry below")
            << "bottom quarter" << 0 << 10 << false << 1;
        QTest::newRow("equal texts scroll nothing") << "top" << 0 << 11 << true << 0;
    }

    void exchangeScrollsByTheListsOwnBands() {
        QFETCH(QString, from);
        QFETCH(int, offset);
        QFETCH(int, pressedRow);
        QFETCH(bool, equalTexts);
        QFETCH(int, scrolledBy);
        test::WindowFixture f;
        ImageListView* list = f.c().listView1;
        QStringList texts;
        for (int i = 0; i < 20; ++i)
            texts << QStringLiteral("/p/%1.bmp").arg(i);
        if (equalTexts)
            texts[10] = texts[11];
        f.window->imageList().append(texts);
        ListMouse mouse(list);
        const int rowHeight = mouse.rectOf(0).height();
        list->setFixedHeight(list->height() - list->viewport()->height() + 2 * rowHeight);
        QCoreApplication::processEvents();
        QCOMPARE(list->viewport()->height(), 2 * rowHeight);
        list->scrollTo(list->model()->index(10, 0), QAbstractItemView::PositionAtTop);
        QCOMPARE(list->indexAt(QPoint(5, 1)).row(), 10);

        const int h = list->viewport()->height();
        const int quarter = h / 4;
        const int base = from == QLatin1String("top")           ? 0
                         : from == QLatin1String("top quarter") ? quarter
                                                                : h - quarter;
        const int pixel = base + offset;
        const int x = mouse.centreOf(10).x();
        mouse.press(mouse.centreOf(pressedRow));
        const int topBefore = list->indexAt(QPoint(x, 1)).row();

        mouse.move(QPoint(x, pixel));

        QCOMPARE(list->indexAt(QPoint(x, 1)).row(), topBefore + scrolledBy);
        QCOMPARE(f.window->imageList().text(pressedRow) == texts[pressedRow], equalTexts);
        mouse.release(QPoint(x, pixel));
    }
};

QTEST_MAIN(TestReorderDrag)
#include "tst_reorder_drag.moc"
