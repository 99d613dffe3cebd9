/*
 * Tests the start-up splash. addSplash puts a generated picture into the sandbox's Splash folder.
 * showAndLook runs a start-up step while a zero-interval timer fires during the splash's wait; it
 * hands the visible splash to a checking function once and reports whether a splash appeared. The
 * tests cover the splash's look and layout, when it is shown, which file it picks, and how its
 * check box stores ShowAgain.
 */
#include "app/mainwindow.h"
#include "app/splash.h"
#include "platform/clock.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace qw;
using qw::test::TestPlatform;

namespace {

// Makes the Splash folder and saves a solid-colour PNG of the given size there; a failed save
// fails the test, but QVERIFY returns only from this helper.
void addSplash(TestPlatform& world, QSize size, QColor colour = Qt::red,
               const QString& name = QStringLiteral("a.png")) {
    world.programDir.fill({QStringLiteral("Splash/")});
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(world.programDir.pathOf(QStringLiteral("Splash/") + name)));
}

// Matched by object name among top-level widgets and only while visible, so null means no splash
// is showing.
QWidget* visibleSplash() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("Splash") && widget->isVisible())
            return widget;
    return nullptr;
}

// Runs the start-up step (the splash on its own unless told otherwise); duringWait looks at the
// splash at the first round of its wait. True when a splash was shown.
bool showAndLook(TestPlatform& world, const std::function<void(QWidget*)>& duringWait = {},
                 const std::function<void()>& run = {}) {
    bool shown = false;
    // A zero-interval timer fires whenever the event loop runs, so checks happen only if the
    // splash's wait processes events; the timer ends with this function.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* splash = visibleSplash();
        // std::exchange sets shown on the first sighting and returns the old value, so duringWait
        // runs once however many rounds the wait lasts.
        if (splash && !std::exchange(shown, true) && duringWait)
            duringWait(splash);
    });
    look.start(0);
    // A given run, such as a whole startUp of a main window, replaces the plain splashShow call.
    run ? run() : splashShow(world.platform);
    return shown;
}

} // namespace

class TestSplash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shownAsDesignedForItsWholeTimeBeforeTheMainWindow() {
        TestPlatform world;
        addSplash(world, {200, 133}, QColor(200, 40, 40));
        MainWindow window(world.platform);
        const SteadyClock clock;
        const qint64 start = clock.nowMs();
        QImage shot;

        const auto look = [&](QWidget* splash) {
            // The main window must stay hidden until the splash has gone.
            QVERIFY(!window.isVisible());
            QCOMPARE(splash->windowTitle(), QStringLiteral("Quiltwell"));
            QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
            QCOMPARE(splash->windowFlags() & Qt::WindowType_Mask, Qt::SplashScreen);
            const QPoint offset =
                splash->frameGeometry().center() - splash->screen()->geometry().center();
            // Centred on its screen to within 2 px counted as |dx| + |dy|.
            QVERIFY(offset.manhattanLength() <= 2);
            QCOMPARE(splash->findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().size(),
                     QSize(200, 133));
            const auto* check = splash->findChild<QCheckBox*>(QStringLiteral("Check1"));
            QCOMPARE(check->text(), QStringLiteral("Hide this at next startup"));
            // 20 px (300 twips) below the picture; the check box at 120, 1905 twips, 375 high.
            QCOMPARE(check->geometry(), QRect(8, 127, 281, 25));
            shot = splash->grab().toImage();
        };
        // The splash is shown from inside startUp, so the window's state can be checked while the
        // splash waits.
        QVERIFY(showAndLook(world, look, [&] { window.startUp(); }));

        // A development run waits 0.4 s; only the lower bound is a property of the code.
        QVERIFY(clock.nowMs() - start >= 400);
        QVERIFY(!visibleSplash());
        // 133 rows of picture plus the 20 px strip give a grab of 200 by 153.
        QCOMPARE(shot.size(), QSize(200, 153));
        // A frame in the window-text colour on all four edges, at the picture's level and below.
        const QRgb ink = QApplication::palette().color(QPalette::WindowText).rgb();
        // x 0 and 199 and y 0 and 152 are the outer edges; rows 60 and 145 lie beside the picture
        // and beside the strip.
        for (const QPoint p : {QPoint(0, 60), QPoint(199, 60), QPoint(100, 0), QPoint(100, 152),
                               QPoint(0, 145), QPoint(199, 145)})
            QCOMPARE(shot.pixel(p), ink);
        QCOMPARE(shot.pixel(100, 60), QColor(200, 40, 40).rgb()); // the picture
        QCOMPARE(shot.pixel(195, 140), QColor(Qt::white).rgb());  // the strip below it
    }

    void shownOnlyWhenDue_data() {
        QTest::addColumn<QStringList>("entries"); // files hold a cut-off PNG
        QTest::addColumn<bool>("picture");        // a real picture "b.png" as well
        QTest::addColumn<QString>("showAgain");   // null: not stored
        QTest::addColumn<bool>("shown");
        const auto row = [](const char* tag, QStringList entries, bool picture,
                            const char* showAgain, bool shown) {
            QTest::newRow(tag) << entries << picture << QString::fromLatin1(showAgain) << shown;
        };
        // Absent, 0, empty and unreadable values show the splash; 1 and 7 hide it.
        row("nothing stored shows", {}, true, nullptr, true);
        row("0 shows", {}, true, "0", true);
        // fromLatin1 makes a null string from nullptr but an empty non-null one from "", which
        // keeps "nothing stored" and "empty" apart.
        row("empty shows", {}, true, "", true);
        row("unreadable shows", {}, true, "yes", true);
        row("1 hides", {}, true, "1", false);
        row("other numbers hide", {}, true, "7", false);
        row("no folder", {}, false, nullptr, false);
        row("empty folder", {QStringLiteral("Splash/")}, false, nullptr, false);
        row("only folders and hidden files",
            {QStringLiteral("Splash/inner/"), QStringLiteral("Splash/.keep")}, false, nullptr,
            false);
        // "a-notes.txt" sorts before "b.png", so the first file is no picture and nothing is shown
        // although a picture exists.
        row("first file is no picture", {QStringLiteral("Splash/a-notes.txt")}, true, nullptr,
            false);
        row("truncated picture", {QStringLiteral("Splash/cut.png")}, false, nullptr, false);
    }
    void shownOnlyWhenDue() {
        QFETCH(QStringList, entries);
        QFETCH(bool, picture);
        QFETCH(QString, showAgain);
        QFETCH(bool, shown);
        TestPlatform world;
        // Every listed file gets these same bytes; the size is given because the literal holds
        // zero bytes that would otherwise end it.
        world.programDir.fill(entries, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        if (picture)
            addSplash(world, {40, 30}, Qt::red, QStringLiteral("b.png"));
        // Only a non-null value is written, so null rows leave the key absent.
        if (!showAgain.isNull())
            world.settings.write(QStringLiteral("ShowAgain"), showAgain);
        QCOMPARE(showAndLook(world), shown);
        QVERIFY(!visibleSplash());
    }

    void firstFileByNameIgnoringCase() {
        TestPlatform world;
        world.programDir.fill({QStringLiteral("Splash/Aardvark/")});
        // The folder and the hidden file are skipped. Ignoring case, "banner" comes before
        // "Zebra", though in plain character order the capital Z sorts first.
        addSplash(world, {10, 10}, Qt::red, QStringLiteral(".hidden.png"));
        addSplash(world, {30, 10}, Qt::red, QStringLiteral("Zebra.png"));
        addSplash(world, {20, 10}, Qt::red, QStringLiteral("banner.png"));

        QCOMPARE(splashPicturePath(world.platform.programFolder),
                 world.programDir.pathOf(QStringLiteral("Splash/banner.png")));
        QSize size;
        QVERIFY(showAndLook(world, [&](QWidget* splash) { size = splash->size(); }));
        // 20 wide; 10 rows of picture plus the 20 px strip give 30.
        QCOMPARE(size, QSize(20, 30));
    }

    void everyClickIsStoredAtOnce() {
        TestPlatform world;
        addSplash(world, {300, 80});
        QStringList storedAfterClicks;
        bool stillShown = false;

        showAndLook(
            world, [&](QWidget* splash) {
                auto* check = splash->findChild<QCheckBox*>(QStringLiteral("Check1"));
                QVERIFY(!check->isChecked());
                for (int i = 0; i < 3; ++i) {
                    // Clicked 6 px from its left edge at mid-height, so each click lands on the
                    // box and toggles it.
                    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
                    // Read straight after each click, so each value proves the click was stored at
                    // once.
                    storedAfterClicks
                        << world.settings.read(QStringLiteral("ShowAgain")).value_or(QString());
                }
                stillShown = splash->isVisible();
            });

        QCOMPARE(storedAfterClicks,
                 (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")}));
        // Clicking does not close the splash; it stays until its wait ends.
        QVERIFY(stillShown);
        QVERIFY(!visibleSplash());
        // The last click left ShowAgain at 1, so the next start-up shows no splash.
        QVERIFY(!showAndLook(world)); // the next start shows nothing
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
