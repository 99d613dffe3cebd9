#include "support/sandbox.h"
#include "version.h"

#include <QIcon>
#include <QImage>
#include <QTest>

using namespace qw;

// The window's icon is the one the menu entry shows: the renderings of desktop/quiltwell.svg
// that are installed into the hicolor theme.
class TestAppIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowIconIsTheInstalledIcon_data() {
        QTest::addColumn<int>("side");
        for (const int side : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%dx%d", side, side) << side;
    }
    void windowIconIsTheInstalledIcon() {
        QFETCH(int, side);
        test::WindowFixture f;
        // Each size is a rendering of its own; a picture scaled by Qt would differ from it. A
        // pixmap keeps premultiplied pixels, so both sides are compared in that form.
        const auto premultiplied = QImage::Format_ARGB32_Premultiplied;
        const QImage shown = f.window->windowIcon()
                                 .pixmap(QSize(side, side), 1.0)
                                 .toImage()
                                 .convertToFormat(premultiplied);
        const QString path = QStringLiteral(QUILTWELL_ICON_DIR "/hicolor/%1x%1/apps/%2.png")
                                 .arg(side)
                                 .arg(QStringLiteral(QUILTWELL_APP_ID));
        const QImage installed = QImage(path).convertToFormat(premultiplied);
        QVERIFY2(installed.size() == QSize(side, side), qPrintable(path));
        QCOMPARE(shown.size(), QSize(side, side));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (shown.pixel(x, y) != installed.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("(%1, %2): %3 shown, %4 installed")
                                         .arg(x)
                                         .arg(y)
                                         .arg(shown.pixel(x, y), 8, 16, QLatin1Char('0'))
                                         .arg(installed.pixel(x, y), 8, 16, QLatin1Char('0'))));
    }
};

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
