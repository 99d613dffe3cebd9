#include "imagelist/imagelistmodel.h"
#include "imagelist/ui/imagelistview.h"
#include "imagelist/ui/reorder.h"
#include "support/sandbox.h"

#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using namespace qw;
using qw::test::letters;

namespace {

// The real window with the given entries, its list driven as the user's mouse would.
struct Drag : test::WindowFixture {
    explicit Drag(const QStringList& entries) { window->imageList().append(entries); }

    ImageListView* list = c().listView1;
    QWidget* viewport = list->viewport();

    QStringList entries() const { return window->imageList().entries(); }
    QRect rectOf(int row) const { return list->visualRect(list->model()->index(row, 0)); }
    QPoint centreOf(int row) const { return rectOf(row).center(); }
    QPoint belowLastEntry() const {
        const QRect last = rectOf(list->model()->rowCount() - 1);
        return {last.center().x(), last.bottom() + last.height()};
    }
    void press(const QPoint& at) { QTest::mousePress(viewport, Qt::LeftButton, {}, at); }
    void release(const QPoint& at) { QTest::mouseRelease(viewport, Qt::LeftButton, {}, at); }
    // QTest's own move carries no button state, so the event is sent as the system would.
    void move(const QPoint& to, Qt::MouseButtons held = Qt::LeftButton) {
        QMouseEvent event(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }
    void click(int row) {
        press(centreOf(row));
        release(centreOf(row));
    }
};

} // namespace

class TestReorderDrag : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The pressed entry's text is exchanged with each entry the pointer enters. Any movement sets
    // the window pointer to the default unless it shows the hourglass.
    void draggedTextTravelsWithThePointer_data() {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<int>("pressed");     // -1: entry 0 clicked before, no button held
        QTest::addColumn<QString>("entered"); // rows, one digit each
        QTest::addColumn<int>("pointer");     // before the movement
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("selectedAfter");
        const auto row = [](const char* name, const char* entries, int pressed, const char* entered,
                            int pointer, const char* expected, int selectedAfter) {
            QTest::newRow(name) << QString(entries) << pressed << QString(entered) << pointer
                                << QString(expected) << selectedAfter;
        };
        row("into B, C and D in turn", "ABCD", 0, "123", PointerCustom, "BCDA", 3);
        row("straight into D, hourglass stays", "ABCD", 0, "3", PointerBusy, "DBCA", 3);
        row("up from the bottom", "ABCD", 3, "21", PointerArrow, "ADBC", 1);
        row("down and back again", "ABC", 0, "1210", PointerCustom, "ABC", 0);
        row("equal texts never exchange", "AAB", 0, "1", PointerCustom, "AAB", 0);
        row("past an equal text to another", "AAB", 0, "12", PointerCustom, "BAA", 2);
        row("no button held", "ABC", -1, "12", PointerCustom, "ABC", 0);
        row("no button held, hourglass stays", "ABC", -1, "12", PointerBusy, "ABC", 0);
    }

    void draggedTextTravelsWithThePointer() {
        QFETCH(QString, entries);
        QFETCH(int, pressed);
        QFETCH(QString, entered);
        QFETCH(int, pointer);
        QFETCH(QString, expected);
        QFETCH(int, selectedAfter);
        Drag d(letters(entries));
        if (pressed >= 0)
            d.press(d.centreOf(pressed));
        else
            d.click(0);
        d.window->setMousePointer(pointer);
        const Qt::MouseButtons held = pressed >= 0 ? Qt::LeftButton : Qt::NoButton;
        for (QChar digit : entered) {
            // Two events inside each entry: a second one there must change nothing more.
            d.move(d.centreOf(digit.digitValue()) - QPoint(0, 2), held);
            d.move(d.centreOf(digit.digitValue()) + QPoint(5, 2), held);
        }
        QCOMPARE(d.window->mousePointer(), pointer == PointerBusy ? pointer : int(PointerDefault));
        d.release(d.centreOf(entered.back().digitValue()));

        QCOMPARE(d.entries(), letters(expected));
        QCOMPARE(d.list->selectedRow(), selectedAfter);
        QVERIFY(d.world.messages.shown.isEmpty());
    }

    // B is clicked (dragged and selected) and the list changed; a later press on the empty area
    // keeps the old drag reference, and every entry is then entered in turn.
    void dragItemFollowsItsEntryOrTurnsStale_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing: the drag outlives the release") << "none" << letters("ACB");
        QTest::newRow("C moved up above B: B still dragged") << "other up" << letters("CAB");
        QTest::newRow("Clear List and new entries") << "clear" << letters("EFG");
        QTest::newRow("B moved up") << "up" << letters("BAC");
        QTest::newRow("B moved down") << "down" << letters("ACB");
        QTest::newRow("B removed") << "remove" << letters("AC");
    }

    void dragItemFollowsItsEntryOrTurnsStale() {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        Drag d(letters("ABC"));
        d.click(1);
        if (change == QLatin1String("other up")) {
            d.list->selectRow(2);
            QTest::mouseClick(d.c().pushButton3, Qt::LeftButton);
        } else if (change == QLatin1String("clear")) {
            QTest::mouseClick(d.c().pushButton6, Qt::LeftButton);
            d.window->imageList().append(letters("EFG"));
        } else if (change == QLatin1String("up")) {
            QTest::mouseClick(d.c().pushButton3, Qt::LeftButton);
        } else if (change == QLatin1String("down")) {
            QTest::mouseClick(d.c().pushButton5, Qt::LeftButton);
        } else if (change == QLatin1String("remove")) {
            d.window->listView1Remove();
        }
        d.press(d.belowLastEntry());
        for (int row = 0; row < d.window->imageList().count(); ++row)
            d.move(d.centreOf(row));
        d.release(d.belowLastEntry());
        QCOMPARE(d.entries(), expected);
    }

    // The pointer comes from drag.ico beside the program; without a usable one the normal pointer
    // shows and dragging works all the same. Files dropped after the drag still arrive.
    void dragPointerAndADropAfterwards_data() {
        QTest::addColumn<QString>("icon");
        QTest::newRow("the shipped drag.ico") << "shipped";
        QTest::newRow("drag.ico missing") << "missing";
        QTest::newRow("drag.ico not an icon") << "junk";
    }

    void dragPointerAndADropAfterwards() {
        QFETCH(QString, icon);
        Drag d(letters("AB"));
        const QString ico = d.world.programDir.pathOf(QStringLiteral("drag.ico"));
        if (icon == QLatin1String("shipped"))
            QVERIFY(QFile::copy(QStringLiteral(QUILTWELL_BUILD_DIR "/drag.ico"), ico));
        else if (icon == QLatin1String("junk"))
            d.world.programDir.fill({QStringLiteral("drag.ico")}, "not an icon");

        d.press(d.centreOf(0));
        d.move(d.centreOf(1));
        if (icon == QLatin1String("shipped")) {
            QCOMPARE(d.list->cursor().shape(), Qt::BitmapCursor);
            QCOMPARE(d.list->cursor().pixmap().size(), QSize(32, 32));
            QCOMPARE(d.list->cursor().hotSpot(), QPoint(16, 16));
        } else {
            QVERIFY(!d.list->testAttribute(Qt::WA_SetCursor));
        }
        d.release(d.centreOf(1));
        QCOMPARE(d.list->cursor().shape(), Qt::ArrowCursor);

        d.world.programDir.fill({QStringLiteral("a.jpg")});
        const QString file = d.world.programDir.pathOf(QStringLiteral("a.jpg"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(d.centreOf(0), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(d.viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(d.centreOf(0), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(d.viewport, &drop);
        QTRY_VERIFY(!d.window->isWalking());
        QCOMPARE(d.entries(), letters("BA") << file);
        QVERIFY(d.world.messages.shown.isEmpty());
    }

    void autoScrollBands_data() {
        QTest::addColumn<int>("y");             // in the list's visible area, 0 at its top
        QTest::addColumn<int>("visibleHeight"); // odd: the quarter is rounded down
        QTest::addColumn<AutoScroll>("expected");
        QTest::newRow("last row of the top quarter") << 35 << 145 << AutoScroll::EntryAbove;
        QTest::newRow("first row below the top quarter") << 36 << 145 << AutoScroll::None;
        QTest::newRow("last row above the bottom quarter") << 108 << 145 << AutoScroll::None;
        QTest::newRow("first row of the bottom quarter") << 109 << 145 << AutoScroll::EntryBelow;
        QTest::newRow("too short for bands") << 0 << 3 << AutoScroll::None;
    }

    void autoScrollBands() {
        QFETCH(int, y);
        QFETCH(int, visibleHeight);
        QFETCH(AutoScroll, expected);
        QCOMPARE(autoScrollFor(y, visibleHeight), expected);
    }

    // A list showing exactly two rows, 10 and 11 of 20; the other one is pressed. The pointer's
    // band on the list's own visible area decides whether an exchange brings the hidden row above
    // or below into view. Beyond the visible area the pointer enters none of the hidden rows.
    void exchangeScrollsByTheListsOwnBands_data() {
        QTest::addColumn<QString>("at");
        QTest::addColumn<bool>("equalTexts");
        QTest::addColumn<bool>("exchanged");
        QTest::addColumn<int>("scrolledBy"); // rows; negative is up
        QTest::newRow("top edge shows the entry above") << "top" << false << true << -1;
        QTest::newRow("below the top quarter scrolls nothing") << "middle" << false << true << 0;
        QTest::newRow("bottom quarter shows the entry below") << "bottom" << false << true << 1;
        QTest::newRow("equal texts scroll nothing") << "top" << true << false << 0;
        QTest::newRow("just above the list") << "above" << false << false << 0;
        QTest::newRow("just below the list") << "below" << false << false << 0;
    }

    void exchangeScrollsByTheListsOwnBands() {
        QFETCH(QString, at);
        QFETCH(bool, equalTexts);
        QFETCH(bool, exchanged);
        QFETCH(int, scrolledBy);
        QStringList texts;
        for (int i = 0; i < 20; ++i)
            texts << QStringLiteral("/p/%1.bmp").arg(i);
        if (equalTexts)
            texts[10] = texts[11];
        Drag d(texts);
        const int rowHeight = d.rectOf(0).height();
        d.list->setFixedHeight(d.list->height() - d.viewport->height() + 2 * rowHeight);
        QCoreApplication::processEvents();
        const int h = d.viewport->height();
        QCOMPARE(h, 2 * rowHeight);
        d.list->scrollTo(d.list->model()->index(10, 0), QAbstractItemView::PositionAtTop);
        const int x = d.centreOf(10).x();
        QCOMPARE(d.list->indexAt(QPoint(x, 1)).row(), 10);

        const QHash<QString, int> ys{
            {"top", 0}, {"middle", h / 4}, {"bottom", h - h / 4}, {"above", -3}, {"below", h + 2}};
        const int y = ys.value(at);
        const int pressed = y < h / 2 ? 11 : 10;
        d.press(d.centreOf(pressed));
        d.move(QPoint(x, y));

        QCOMPARE(d.list->indexAt(QPoint(x, 1)).row(), 10 + scrolledBy);
        QCOMPARE(d.entries() != texts, exchanged);
        d.release(QPoint(x, y));
    }
};

QTEST_MAIN(TestReorderDrag)
#include "tst_reorder_drag.moc"
