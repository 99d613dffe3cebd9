#include "app/mainwindow.h"
#include "app/splash.h"
#include "platform/clock.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QTimer>

using namespace qw;
using qw::test::TestPlatform;

namespace {

void writePicture(const QString& path, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

QWidget* visibleSplash() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("Splash") && widget->isVisible())
            return widget;
    return nullptr;
}

// What the user saw while the splash was up, captured at the first round of its wait.
struct SplashSeen {
    bool shown = false;
    QSize size;
    QRect checkBox;
    QList<QRect> lines;
    QPixmap picture;
    QString title;
    Qt::WindowFlags flags;
    QImage rendered;
    QPoint centreOffset;
};

SplashSeen showAndLook(TestPlatform& world, const std::function<void(QWidget*)>& duringWait = {}) {
    SplashSeen seen;
    // Runs at each round of the wait until the splash is up; gone with this call.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* splash = visibleSplash();
        if (!splash || seen.shown)
            return;
        seen.shown = true;
        seen.size = splash->size();
        seen.title = splash->windowTitle();
        seen.flags = splash->windowFlags();
        seen.checkBox = splash->findChild<QCheckBox*>(QStringLiteral("Check1"))->geometry();
        seen.picture = splash->findChild<QLabel*>(QStringLiteral("Image1"))->pixmap();
        for (const char* name : {"Line1", "Line2", "Line3", "Line4"})
            seen.lines << splash->findChild<QWidget*>(QLatin1String(name))->geometry();
        seen.rendered = splash->grab().toImage();
        const QRect screen = splash->screen()->geometry();
        seen.centreOffset = splash->frameGeometry().center() - screen.center();
        if (duringWait)
            duringWait(splash);
    });
    look.start(0);
    splashShow(world.platform);
    return seen;
}

QString storedShowAgain() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Marrowby"));
    return store.value(QStringLiteral("Quiltwell/ShowAgain")).toString();
}

} // namespace

class TestSplash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void geometryFollowsThePicture() {
        TestPlatform world;
        world.programDir.fill({QStringLiteral("Splash/")});
        writePicture(world.programDir.pathOf(QStringLiteral("Splash/logo.png")), {200, 133},
                     Qt::darkCyan);

        const SplashSeen seen = showAndLook(world);

        QVERIFY(seen.shown);
        QCOMPARE(seen.size, QSize(200, 153)); // 20 px (300 twips) below the picture
        QCOMPARE(seen.checkBox.top(), 127);   // 1905 twips
        QCOMPARE(seen.checkBox.left(), 8);    // 120 twips
        QCOMPARE(seen.checkBox.height(), 25); // 375 twips
        QCOMPARE(seen.picture.size(), QSize(200, 133));
        QCOMPARE(seen.lines.size(), 4);
        QCOMPARE(seen.lines[0], QRect(0, 0, 1, 153));   // left edge
        QCOMPARE(seen.lines[1], QRect(0, 0, 200, 1));   // top edge
        QCOMPARE(seen.lines[2], QRect(199, 0, 1, 153)); // the last column
        QCOMPARE(seen.lines[3], QRect(0, 152, 200, 1)); // the last row
        QCOMPARE(seen.title, QStringLiteral("Quiltwell"));
        QVERIFY(seen.flags & Qt::FramelessWindowHint);
        QCOMPARE(seen.flags & Qt::WindowType_Mask, Qt::SplashScreen);
        QVERIFY(seen.centreOffset.manhattanLength() <= 2);
    }

    void geometryArithmetic_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("checkTop");
        QTest::addColumn<int>("rightLine");
        QTest::addColumn<int>("bottomLine");
        QTest::newRow("200 x 133") << QSize(200, 133) << QSize(200, 153) << 127 << 199 << 152;
        QTest::newRow("1 x 1") << QSize(1, 1) << QSize(1, 21) << -5 << 0 << 20;
        QTest::newRow("640 x 480") << QSize(640, 480) << QSize(640, 500) << 474 << 639 << 499;
    }
    void geometryArithmetic() {
        QFETCH(QSize, picture);
        QFETCH(QSize, window);
        QFETCH(int, checkTop);
        QFETCH(int, rightLine);
        QFETCH(int, bottomLine);
        const SplashGeometry g = splashGeometry(picture);
        QCOMPARE(g.window, window);
        QCOMPARE(g.checkBox.top(), checkTop);
        QCOMPARE(g.rightLineX, rightLine);
        QCOMPARE(g.bottomLineY, bottomLine);
        QCOMPARE(g.image.topLeft(), QPoint(0, 0));
    }

    void framedInWindowTextOnWhite() {
        TestPlatform world;
        world.programDir.fill({QStringLiteral("Splash/")});
        writePicture(world.programDir.pathOf(QStringLiteral("Splash/a.png")), {200, 133},
                     QColor(200, 40, 40));

        const SplashSeen seen = showAndLook(world);

        QVERIFY(seen.shown);
        const QImage& shot = seen.rendered;
        QCOMPARE(shot.size(), QSize(200, 153));
        const QRgb ink = QApplication::palette().color(QPalette::WindowText).rgb();
        // The four edges, at the picture's level and below it.
        for (const QPoint p : {QPoint(0, 60), QPoint(199, 60), QPoint(100, 0), QPoint(100, 152),
                               QPoint(0, 145), QPoint(199, 145)})
            QCOMPARE(shot.pixel(p), ink);
        QCOMPARE(shot.pixel(100, 60), QColor(200, 40, 40).rgb()); // the picture
        QCOMPARE(shot.pixel(195, 140), QColor(Qt::white).rgb());  // the strip below it
    }

    void showAgainHidesTheSplash_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shown");
        QTest::newRow("1 hides") << QStringLiteral("1") << false;
        QTest::newRow("0 shows") << QStringLiteral("0") << true;
        QTest::newRow("other numbers hide") << QStringLiteral("7") << false;
        QTest::newRow("unreadable shows") << QStringLiteral("yes") << true;
        QTest::newRow("empty shows") << QString() << true;
    }
    void showAgainHidesTheSplash() {
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        TestPlatform world;
        world.programDir.fill({QStringLiteral("Splash/")});
        writePicture(world.programDir.pathOf(QStringLiteral("Splash/a.png")), {40, 30}, Qt::red);
        world.settings.write(QStringLiteral("ShowAgain"), stored);

        QCOMPARE(showAndLook(world).shown, shown);
        QVERIFY(!visibleSplash());
    }

    void firstFileByNameIgnoringCase() {
        TestPlatform world;
        world.programDir.fill({QStringLiteral("Splash/"), QStringLiteral("Splash/.hidden.png"),
                               QStringLiteral("Splash/Aardvark/")});
        writePicture(world.programDir.pathOf(QStringLiteral("Splash/.hidden.png")), {10, 10},
                     Qt::red);
        writePicture(world.programDir.pathOf(QStringLiteral("Splash/Zebra.png")), {30, 10},
                     Qt::red);
        writePicture(world.programDir.pathOf(QStringLiteral("Splash/banner.png")), {20, 10},
                     Qt::red);

        QCOMPARE(splashPicturePath(world.platform.programFolder),
                 world.programDir.pathOf(QStringLiteral("Splash/banner.png")));
        QCOMPARE(showAndLook(world).size, QSize(20, 30));
    }

    void nothingToShow_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("no folder") << QStringList{};
        QTest::newRow("empty folder") << QStringList{QStringLiteral("Splash/")};
        QTest::newRow("only folders and hidden files")
            << QStringList{QStringLiteral("Splash/inner/"), QStringLiteral("Splash/.keep")};
        QTest::newRow("first file is no picture")
            << QStringList{QStringLiteral("Splash/a-notes.txt")};
        QTest::newRow("truncated picture") << QStringList{QStringLiteral("Splash/cut.png")};
    }
    void nothingToShow() {
        QFETCH(QStringList, entries);
        TestPlatform world;
        world.programDir.fill(entries, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        QVERIFY(!showAndLook(world).shown);
    }

    void everyClickIsStoredAtOnce() {
        TestPlatform world;
        world.programDir.fill({QStringLiteral("Splash/")});
        writePicture(world.programDir.pathOf(QStringLiteral("Splash/a.png")), {300, 80}, Qt::red);
        QStringList storedAfterClicks;
        bool stillShown = false;

        showAndLook(world, [&](QWidget* splash) {
            auto* check = splash->findChild<QCheckBox*>(QStringLiteral("Check1"));
            QVERIFY(!check->isChecked());
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
            storedAfterClicks << storedShowAgain();
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
            storedAfterClicks << storedShowAgain();
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
            storedAfterClicks << storedShowAgain();
            stillShown = splash->isVisible();
        });

        QCOMPARE(storedAfterClicks,
                 (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")}));
        QVERIFY(stillShown);
        QVERIFY(!visibleSplash());
        // The next start shows nothing.
        QVERIFY(!showAndLook(world).shown);
    }

    void goneBeforeTheMainWindowAppears() {
        TestPlatform world;
        world.programDir.fill({QStringLiteral("Splash/")});
        writePicture(world.programDir.pathOf(QStringLiteral("Splash/a.png")), {60, 40}, Qt::red);
        MainWindow window(world.platform);
        bool windowShownDuringSplash = true;
        bool splashSeen = false;
        QTimer look;
        connect(&look, &QTimer::timeout, [&] {
            if (visibleSplash() && !splashSeen) {
                splashSeen = true;
                windowShownDuringSplash = window.isVisible();
            }
        });
        look.start(0);

        window.startUp();
        look.stop();
        window.show();

        QVERIFY(splashSeen);
        QVERIFY(!windowShownDuringSplash);
        QVERIFY(!visibleSplash());
    }

    void staysUpForItsWholeTime() {
        TestPlatform world;
        world.programDir.fill({QStringLiteral("Splash/")});
        writePicture(world.programDir.pathOf(QStringLiteral("Splash/a.png")), {30, 30}, Qt::red);
        const SteadyClock clock;
        const qint64 start = clock.nowMs();
        QVERIFY(showAndLook(world).shown);
        // A development run waits 0.4 s; only the lower bound is a property of the code.
        QVERIFY(clock.nowMs() - start >= 400);
        QVERIFY(!visibleSplash());
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
