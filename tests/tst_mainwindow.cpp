/*
 * Checks the main window against its layout table and its design. Every named control must sit
 * where the table's twip coordinates put it once converted to pixels, and must carry the table's
 * caption. The window must also have its fixed size, title, list header and tab order. Each test
 * builds its own test::WindowFixture, whose window and MainControls give the widgets. Controls are
 * found by object name, so the table's names must match those objects, and the twip conversion is
 * also checked on its own, negative values included.
 */
#include "app/widgets.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/ui/imagelistview.h"
#include "support/sandbox.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

using namespace qw;

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every control where the layout table puts it, with its caption; a few positions worked out
    // by hand guard the table's conversion itself.
    void everyControlWhereTheTableSays() {
        test::WindowFixture f;
        // The count guards against a table that loses or gains rows; each row is then looked up by
        // name, and a missing widget fails with that name.
        QCOMPARE(controlPlaces().size(), 20u);
        for (const ControlPlace& place : controlPlaces()) {
            const QString name = QString::fromLatin1(place.name);
            auto* widget = f.window->findChild<QWidget*>(name);
            QVERIFY2(widget, qPrintable(name));
            const QRect designed(twipsToPixels(place.twips.left), twipsToPixels(place.twips.top),
                                 twipsToPixels(place.twips.width),
                                 twipsToPixels(place.twips.height));
            // pos() is relative to the parent widget, so the table's positions are within each
            // control's container, as for text1 inside frame3 below.
            QCOMPARE(widget->pos(), designed.topLeft());
            QCOMPARE(widget->height(), designed.height());
            // An option whose caption is longer than its place grows to it; nothing shrinks.
            QCOMPARE(widget->width(), qobject_cast<QRadioButton*>(widget)
                                          ? qMax(designed.width(), widget->sizeHint().width())
                                          : designed.width());
            auto* button = qobject_cast<QAbstractButton*>(widget);
            auto* box = qobject_cast<QGroupBox*>(widget);
            // Buttons are compared by text, group boxes by title and any other control against an
            // empty string, so only those two kinds may carry a caption in the table.
            QCOMPARE(button ? button->text()
                     : box  ? box->title()
                            : QString(),
                     QString::fromLatin1(place.caption));
        }
        const MainControls& c = f.c();
        // The trailing twip figures give 15 twips per pixel: 7080/15 = 472 and 1950/15 = 130;
        // 650/15 = 43.3 rounds to 43 and 8560/15 = 570.7 to 571.
        QCOMPARE(c.pushButton8->geometry(), QRect(8, 8, 520, 27));    // 120, 120, 7800, 405
        QCOMPARE(c.pushButton5->geometry(), QRect(472, 130, 56, 80)); // 7080, 1950, 840, 1200
        QCOMPARE(c.option7->geometry(), QRect(16, 43, 129, 17));      // 240, 650, 1935, 255
        QCOMPARE(c.progressBar1->geometry(), QRect(8, 571, 520, 27)); // 120, 8560, 7800, 405
        QCOMPARE(c.text1->parentWidget(), c.frame3);
    }

    void twipsRoundToTheNearestPixelOnBothSidesOfZero_data() {
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("pixels");
        // The rows fix 15 twips to a pixel, rounding to the nearest on both sides of zero: 7/15 =
        // 0.47 gives 0, 8/15 = 0.53 gives 1, and -8 gives -1.
        QTest::newRow("7 rounds down") << 7 << 0;
        QTest::newRow("8 rounds up") << 8 << 1;
        QTest::newRow("405") << 405 << 27;
        QTest::newRow("-7 rounds up") << -7 << 0;
        QTest::newRow("-8 rounds down") << -8 << -1;
        QTest::newRow("-80") << -80 << -5;
    }
    void twipsRoundToTheNearestPixelOnBothSidesOfZero() {
        QFETCH(int, twips);
        QFETCH(int, pixels);
        QCOMPARE(twipsToPixels(twips), pixels);
    }

    void windowAsDesigned() {
        test::WindowFixture f;
        MainWindow& w = *f.window;
        const MainControls& c = f.c();
        QCOMPARE(w.windowTitle(), QStringLiteral("Quiltwell"));
        QCOMPARE(w.size(), QSize(536, 606));
        // Equal minimum and maximum sizes keep the window at its designed 536 x 606; the flag
        // checks then drop maximize while keeping minimize and close.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(c.listView1->toolTip().startsWith(QStringLiteral("Drag and drop files here.")));
        QCOMPARE(c.listView1->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Image File(s)"));
        // 6500 twips is 433.3 pixels, so the section is expected at 433.
        QCOMPARE(c.listView1->header()->sectionSize(0), 433); // 6500 twips

        const QList<QWidget*> order = {c.listView1,   c.pushButton3, c.pushButton5, c.pushButton1,
                                       c.pushButton4, c.pushButton6, c.pushButton7, c.option1,
                                       c.option2,     c.option6,     c.option7,     c.slider2,
                                       c.text1,       c.pushButton9, c.pushButton2, c.pushButton8};
        // nextInFocusChain also passes through widgets whose policy is NoFocus, so those are
        // skipped before each expected neighbour in the tab order is compared.
        for (qsizetype i = 1; i < order.size(); ++i) {
            QWidget* next = order[i - 1]->nextInFocusChain();
            while (next && next->focusPolicy() == Qt::NoFocus)
                next = next->nextInFocusChain();
            QCOMPARE(next, order[i]);
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
