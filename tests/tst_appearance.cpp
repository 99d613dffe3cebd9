#include "app/appearance.h"
#include "app/cursorfile.h"
#include "app/mainwindow.h"
#include "imagelist/imagelistview.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace qw;
using qw::test::TestPlatform;

namespace {

const QString kShippedSkin = QStringLiteral(QUILTWELL_BUILD_DIR "/x/o.cjs");
const QString kShippedHand = QStringLiteral(QUILTWELL_BUILD_DIR "/HAND-M.CUR");

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<MainWindow> start(TestPlatform& world) {
    auto window = std::make_unique<MainWindow>(world.platform);
    window->startUp();
    window->show();
    return window;
}

QList<QWidget*> framesAndOptions(const MainControls& c) {
    return {c.frame1, c.frame2, c.frame3, c.option1, c.option2, c.option6, c.option7};
}

// The colour the user sees at a point of a widget that no child covers.
QColor shownAt(QWidget* widget, QPoint point) {
    return widget->grab(QRect(point, QSize(1, 1))).toImage().pixelColor(0, 0);
}

// The background of a frame or option button, away from its caption, border and children: a
// frame's top corner beside its title, an option button's far right end.
QColor backgroundOf(QWidget* widget) {
    if (qobject_cast<QGroupBox*>(widget))
        return shownAt(widget, {widget->width() - 3, 2});
    return shownAt(widget, {widget->width() - 3, widget->height() / 2});
}

// A point of each area where the mouse is over that area itself and not over a child.
QPoint restingPoint(QWidget* area) {
    if (area->objectName() == QLatin1String("Form1"))
        return {3, 3};
    if (qobject_cast<QGroupBox*>(area))
        return {area->width() - 5, area->height() - 5};
    return area->rect().center();
}

} // namespace

class TestAppearance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutSkinTheWindowStaysWhite() {
        TestPlatform world;
        const auto window = start(world);
        const MainControls& c = window->controls();

        QVERIFY(window->styleSheet().isEmpty());
        QCOMPARE(shownAt(window.get(), {3, 3}), QColor(Qt::white));
        for (QWidget* w : framesAndOptions(c))
            QCOMPARE(backgroundOf(w), QColor(Qt::white));
    }

    void skinTakesTheButtonFaceThenTheSheet_data() {
        QTest::addColumn<QByteArray>("sheet");
        QTest::newRow("a sheet that styles nothing") << QByteArray("/* plain */\n");
        QTest::newRow("the shipped skin") << contentOf(kShippedSkin);
    }
    void skinTakesTheButtonFaceThenTheSheet() {
        QFETCH(QByteArray, sheet);
        QVERIFY(!sheet.isEmpty());
        TestPlatform world;
        world.programDir.fill({QStringLiteral("x/o.cjs")}, sheet);
        const QColor buttonFace = QApplication::palette().color(QPalette::Button);
        QVERIFY(buttonFace != QColor(Qt::white));

        const auto window = start(world);
        const MainControls& c = window->controls();

        QCOMPARE(window->styleSheet(), QString::fromUtf8(sheet));
        QCOMPARE(window->palette().color(QPalette::Window), buttonFace);
        for (QWidget* w : framesAndOptions(c))
            QCOMPARE(w->palette().color(QPalette::Window), buttonFace);
        if (sheet.startsWith("/* plain */")) {
            QCOMPARE(shownAt(window.get(), {3, 3}), buttonFace);
            for (QWidget* w : framesAndOptions(c))
                QCOMPARE(backgroundOf(w), buttonFace);
        }
    }

    void skinPathThatIsAFolderCountsAsAbsent() {
        TestPlatform world;
        world.programDir.fill({QStringLiteral("x/o.cjs/")});
        const auto window = start(world);
        QVERIFY(window->styleSheet().isEmpty());
        QCOMPARE(window->palette().color(QPalette::Window), QColor(Qt::white));
    }

    void handCursorIsLoadedWithItsHotSpot() {
        TestPlatform world;
        QVERIFY(QFile::copy(kShippedHand, world.programDir.pathOf(QStringLiteral("HAND-M.CUR"))));
        const auto window = start(world);

        QVERIFY(window->hasMouseIcon());
        window->setMousePointer(PointerCustom);
        QCOMPARE(window->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(window->cursor().hotSpot(), QPoint(7, 1));
        QCOMPARE(window->cursor().pixmap().size(), QSize(32, 32));
    }

    void withoutAUsableCursorTheHandShowsTheDefault_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("not a cursor") << QByteArray("hello, world");
        QTest::newRow("truncated cursor") << contentOf(kShippedHand).left(300);
    }
    void withoutAUsableCursorTheHandShowsTheDefault() {
        QFETCH(QByteArray, content);
        TestPlatform world;
        if (!content.isEmpty())
            world.programDir.fill({QStringLiteral("HAND-M.CUR")}, content);
        const auto window = start(world);

        QVERIFY(!window->hasMouseIcon());
        window->setMousePointer(PointerCustom);
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    }

    void pointerRule_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<QStringList>("path"); // object names the mouse moves over, in turn
        QTest::addColumn<int>("after");
        const auto names = [](std::initializer_list<const char*> list) {
            QStringList out;
            for (const char* name : list)
                out << QString::fromLatin1(name);
            return out;
        };
        QTest::newRow("over a button") << 0 << names({"PushButton8"}) << 99;
        QTest::newRow("over every button")
            << 0
            << names({"PushButton1", "Form1", "PushButton2", "Form1", "PushButton3", "Form1",
                      "PushButton4", "Form1", "PushButton5", "Form1", "PushButton6", "Form1",
                      "PushButton7", "Form1", "PushButton9"})
            << 99;
        QTest::newRow("Help, then the background") << 0 << names({"PushButton8", "Form1"}) << 0;
        QTest::newRow("Help, then Frame1") << 0 << names({"PushButton8", "Frame1"}) << 0;
        QTest::newRow("Help, then Frame2") << 0 << names({"PushButton8", "Frame2"}) << 0;
        QTest::newRow("Help, then the list") << 0 << names({"PushButton8", "ListView1"}) << 0;
        QTest::newRow("\"...\", then Frame3") << 0 << names({"PushButton9", "Frame3"}) << 99;
        QTest::newRow("\"...\", then the text box") << 0 << names({"PushButton9", "Text1"}) << 99;
        QTest::newRow("Help, then an option") << 0 << names({"PushButton8", "Option1"}) << 99;
        QTest::newRow("Help, then the slider") << 0 << names({"PushButton8", "Slider2"}) << 99;
        QTest::newRow("Help, then the progress bar")
            << 0 << names({"PushButton8", "ProgressBar1"}) << 99;
        QTest::newRow("arrow stays over other areas") << 1 << names({"Frame3", "Option7"}) << 1;
        QTest::newRow("hourglass over a button") << 11 << names({"PushButton2"}) << 11;
        QTest::newRow("hourglass over the background")
            << 11 << names({"PushButton8", "Form1", "Frame1", "Frame2"}) << 11;
        QTest::newRow("hourglass over the list") << 11 << names({"ListView1"}) << 11;
    }
    void pointerRule() {
        QFETCH(int, before);
        QFETCH(QStringList, path);
        QFETCH(int, after);
        TestPlatform world;
        QVERIFY(QFile::copy(kShippedHand, world.programDir.pathOf(QStringLiteral("HAND-M.CUR"))));
        const auto window = start(world);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->setMousePointer(before);

        for (const QString& name : path) {
            QWidget* area =
                name == QLatin1String("Form1") ? window.get() : window->findChild<QWidget*>(name);
            QVERIFY2(area, qPrintable(name));
            if (auto* list = qobject_cast<ImageListView*>(area))
                area = list->viewport();
            QTest::mouseMove(area, restingPoint(area));
            QApplication::processEvents();
        }

        QCOMPARE(window->mousePointer(), after);
    }

    void buttonShowsTheHandCursor() {
        TestPlatform world;
        QVERIFY(QFile::copy(kShippedHand, world.programDir.pathOf(QStringLiteral("HAND-M.CUR"))));
        const auto window = start(world);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseMove(window->controls().pushButton8);
        QApplication::processEvents();
        QCOMPARE(window->cursor().shape(), Qt::BitmapCursor);
        QTest::mouseMove(window.get(), {3, 3});
        QApplication::processEvents();
        QCOMPARE(window->mousePointer(), 0);
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
