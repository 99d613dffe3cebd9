#include "support/sandbox.h"
#include "version.h"

#include <QIcon>
#include <QImage>
#include <QTest>

using namespace qw;

namespace {
QString firstDifference(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("first difference at %1,%2: %3 shown, %4 installed")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(b.pixel(x, y), 8, 16, QLatin1Char('0'));
    return QStringLiteral("formats %1 and %2").arg(a.format()).arg(b.format());
}
} // namespace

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
        const QIcon icon = f.window->windowIcon();
        QVERIFY(!icon.isNull());
        // Each size is a rendering of its own; a picture scaled by Qt would differ from it.
        // A pixmap keeps premultiplied pixels, so both sides are compared in that form.
        const QImage shown = icon.pixmap(QSize(side, side), 1.0)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QString path = QStringLiteral(QUILTWELL_ICON_DIR "/hicolor/%1x%1/apps/%2.png")
                                 .arg(side)
                                 .arg(QStringLiteral(QUILTWELL_APP_ID));
        const QImage installed = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY2(!installed.isNull(), qPrintable(path));
        QCOMPARE(shown.size(), QSize(side, side));
        QVERIFY2(shown == installed, qPrintable(firstDifference(shown, installed)));
    }
};

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
