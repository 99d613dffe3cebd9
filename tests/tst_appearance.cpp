/*
 * Checks how the main window looks: which colour its background and frames take with and without a
 * skin sheet, whether a hand cursor file in the program folder is used, and which mouse pointer
 * each area sets when the mouse rests on it. Each test fills a TestPlatform's program folder with
 * chosen files, then starts a MainWindow on it through start(). It then compares palettes, grabbed
 * pixels or cursors. shipped() supplies the real skin and cursor from the build folder. shownAt()
 * and restingPoint() sample a widget where no child covers it.
 */
#include "app/appearance.h"
#include "app/mainwindow.h"
#include "imagelist/ui/imagelistview.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>

using namespace qw;
using qw::test::TestPlatform;

namespace {

// Reads a file from QUILTWELL_BUILD_DIR. A missing or unreadable file gives an empty array, which
// the data rows treat as "no file".
QByteArray shipped(const char* name) {
    QFile file(QDir(QStringLiteral(QUILTWELL_BUILD_DIR)).filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// startUp runs before show, so the window is shown in its started state. The returned pointer owns
// the window, which is deleted when the test function ends.
std::unique_ptr<MainWindow> start(TestPlatform& world) {
    auto window = std::make_unique<MainWindow>(world.platform);
    window->startUp();
    window->show();
    return window;
}

// The colour the user sees at a point of a widget that no child covers.
QColor shownAt(QWidget* widget, QPoint point) {
    // Only a 1 x 1 rectangle is grabbed, so the colour is what the widget and any sheet paint at
    // that point.
    return widget->grab(QRect(point, QSize(1, 1))).toImage().pixelColor(0, 0);
}

// A point of each area where the mouse is over that area itself and not over a child: a frame's
// corner away from its title, an option button's far right end.
QPoint restingPoint(QWidget* area, bool forColour = false) {
    // "Form1" is the window itself (pointerRule maps that name to it), and (3, 3) lies on its bare
    // background.
    if (area->objectName() == QLatin1String("Form1"))
        return {3, 3};
    // For a frame, the colour is sampled near the top right corner and the mouse rests 5 pixels in
    // from the bottom right. Both points stay clear of the title and of children.
    if (qobject_cast<QGroupBox*>(area))
        return forColour ? QPoint(area->width() - 3, 2)
                         : QPoint(area->width() - 5, area->height() - 5);
    // For other areas, the colour is taken 3 pixels from the right end, halfway down, and the
    // mouse goes to the centre.
    return forColour ? QPoint(area->width() - 3, area->height() / 2) : area->rect().center();
}

} // namespace

class TestAppearance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void skinTakesTheButtonFaceThenTheSheet_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QByteArray>("sheet");
        // The shipped skin's row is false: only its palette is compared, not the grabbed pixels.
        QTest::addColumn<bool>("looked"); // the colours shown are checked too
        const QStringList skin{QStringLiteral("x/o.cjs")};
        QTest::newRow("no skin") << QStringList{} << QByteArray() << true;
        // A trailing "/" makes the skin's path a folder, so no sheet can be read from it.
        QTest::newRow("skin path is a folder")
            << QStringList{QStringLiteral("x/o.cjs/")} << QByteArray() << true;
        QTest::newRow("a sheet that styles nothing") << skin << QByteArray("/* plain */\n") << true;
        QTest::newRow("the shipped skin") << skin << shipped("x/o.cjs") << false;
    }
    void skinTakesTheButtonFaceThenTheSheet() {
        QFETCH(QStringList, entries);
        QFETCH(QByteArray, sheet);
        QFETCH(bool, looked);
        // Guards the table: a sheet is given only when the skin file is among the entries. An
        // empty sheet therefore always means the skin is missing or a folder.
        QVERIFY(sheet.isEmpty() == !entries.contains(QStringLiteral("x/o.cjs")));
        TestPlatform world;
        world.programDir.fill(entries, sheet);
        const QColor buttonFace = QApplication::palette().color(QPalette::Button);
        // If the button face were white, the skinned and unskinned outcomes could not be told
        // apart.
        QVERIFY(buttonFace != QColor(Qt::white));
        const QColor expected = sheet.isEmpty() ? QColor(Qt::white) : buttonFace;

        const auto window = start(world);
        const MainControls& c = window->controls();

        // The window's style sheet is the file's text decoded as UTF-8, and empty when there is
        // none.
        QCOMPARE(window->styleSheet(), QString::fromUtf8(sheet));
        QCOMPARE(window->palette().color(QPalette::Window), expected);
        if (looked)
            QCOMPARE(shownAt(window.get(), {3, 3}), expected);
        // The same colour must reach the three frames and the four option buttons listed.
        for (QWidget* w : QList<QWidget*>{c.frame1, c.frame2, c.frame3, c.option1, c.option2,
                                          c.option6, c.option7}) {
            QCOMPARE(w->palette().color(QPalette::Window), expected);
            if (looked)
                QCOMPARE(shownAt(w, restingPoint(w, true)), expected);
        }
    }

    void handCursorIsLoadedWhenUsable_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<bool>("usable");
        QTest::newRow("the shipped hand") << shipped("HAND-M.CUR") << true;
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("not a cursor") << QByteArray("hello, world") << false;
        // The first 300 bytes of the real cursor: the header still looks right, but the picture is
        // cut short.
        QTest::newRow("truncated cursor") << shipped("HAND-M.CUR").left(300) << false;
    }
    void handCursorIsLoadedWhenUsable() {
        QFETCH(QByteArray, content);
        QFETCH(bool, usable);
        TestPlatform world;
        // An empty content means the file is not created at all, rather than created empty.
        if (!content.isEmpty())
            world.programDir.fill({QStringLiteral("HAND-M.CUR")}, content);
        const auto window = start(world);

        // hasMouseIcon tells whether the file could be read as a cursor.
        QCOMPARE(window->hasMouseIcon(), usable);
        window->setMousePointer(PointerCustom);
        // Asking for the custom pointer gives a bitmap cursor only when the hand loaded; otherwise
        // the window falls back to the arrow.
        QCOMPARE(window->cursor().shape(), usable ? Qt::BitmapCursor : Qt::ArrowCursor);
        if (usable) {
            // The shipped hand's hot spot and size, as the cursor file holds them.
            QCOMPARE(window->cursor().hotSpot(), QPoint(7, 1));
            QCOMPARE(window->cursor().pixmap().size(), QSize(32, 32));
        }
    }

    void pointerRule_data() {
        QTest::addColumn<int>("before");
        // A step such as "Frame1:0" names the area the mouse rests on and the mousePointer() value
        // expected afterwards.
        QTest::addColumn<QString>("steps"); // each area the mouse moves over, and the pointer then
        // Buttons alternate with the areas that reset the pointer, so each reset is seen after a
        // button has just set the hand.
        QTest::newRow("buttons show the hand; the background, Frame1, Frame2 and the list reset it")
            << 0
            << QStringLiteral("PushButton1:99 Form1:0 PushButton2:99 Frame1:0 PushButton3:99 "
                              "Frame2:0 PushButton4:99 ListView1:0 PushButton5:99 Form1:0 "
                              "PushButton6:99 Form1:0 PushButton7:99 Form1:0 PushButton8:99 "
                              "Form1:0 PushButton9:99");
        // After a button has set 99, these areas change nothing.
        QTest::newRow("other areas leave the hand")
            << 0
            << QStringLiteral("PushButton9:99 Frame3:99 Text1:99 PushButton8:99 Option1:99 "
                              "Slider2:99 ProgressBar1:99");
        // Starting from 1, these areas keep it.
        QTest::newRow("other areas leave the arrow") << 1 << QStringLiteral("Frame3:1 Option7:1");
        // Starting from 11, neither buttons nor resetting areas change the pointer.
        QTest::newRow("the hourglass stays everywhere")
            << 11
            << QStringLiteral("PushButton2:11 PushButton8:11 Form1:11 Frame1:11 Frame2:11 "
                              "ListView1:11");
    }
    void pointerRule() {
        QFETCH(int, before);
        QFETCH(QString, steps);
        TestPlatform world;
        // The real hand is put in place, so the custom pointer is a bitmap cursor rather than the
        // arrow fallback.
        world.programDir.fill({QStringLiteral("HAND-M.CUR")}, shipped("HAND-M.CUR"));
        const auto window = start(world);
        // Mouse moves reach the widgets only once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Away from where any row ends: a move to the same place again would not be seen.
        QTest::mouseMove(window.get(), {1, 1});
        // Set after the first move, so that move cannot change the starting value.
        window->setMousePointer(before);

        for (const QString& step : steps.split(QLatin1Char(' '))) {
            // Everything before the colon is the object name; the rest is the expected number.
            const QString name = step.section(QLatin1Char(':'), 0, 0);
            const int expected = step.section(QLatin1Char(':'), 1).toInt();
            // Other names are found among the window's descendants by object name.
            QWidget* area =
                name == QLatin1String("Form1") ? window.get() : window->findChild<QWidget*>(name);
            QVERIFY2(area, qPrintable(name));
            // For the list, the mouse must be over its viewport, the child that takes the moves.
            if (auto* list = qobject_cast<ImageListView*>(area))
                area = list->viewport();
            QTest::mouseMove(area, restingPoint(area));
            // Delivers the enter and move events before the pointer is read.
            QApplication::processEvents();
            // Pairing the value with the name makes a failure show which step it was.
            QCOMPARE(std::pair(name, window->mousePointer()), std::pair(name, expected));
            // The shape must match the value: custom gives the bitmap, busy gives the wait cursor,
            // and any other value gives the arrow.
            QCOMPARE(window->cursor().shape(), expected == PointerCustom ? Qt::BitmapCursor
                                               : expected == PointerBusy ? Qt::WaitCursor
                                                                         : Qt::ArrowCursor);
        }
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
