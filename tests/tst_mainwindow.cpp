#include "app/widgets.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/imagelistview.h"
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
    void controlInventory_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        auto row = [](const char* name, const char* caption, int l, int t, int w, int h) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption)
                                << QRect(l, t, w, h);
        };
        row("PushButton8", "Help", 120, 120, 7800, 405);
        row("ListView1", "", 120, 630, 6855, 2535);
        row("PushButton3", "Move Up", 7080, 630, 840, 1200);
        row("PushButton5", "Move Down", 7080, 1950, 840, 1200);
        row("PushButton1", "Add Image File(s)", 120, 3260, 3840, 405);
        row("PushButton4", "Add All Image File(s) In Folder", 4080, 3260, 3840, 405);
        row("PushButton6", "Clear List", 120, 3770, 3840, 405);
        row("PushButton7", "Load Sample/Example Files", 4080, 3770, 3840, 405);
        row("Frame2", "Picture Formation", 120, 4250, 7800, 1065);
        row("Option1", "Left and right (horizontal)", 240, 300, 3495, 255);
        row("Option2", "Up and down (vertical)", 240, 650, 2295, 255);
        row("Frame1", "Join Images As..", 120, 5380, 7800, 1635);
        row("Option6", "Full-sized", 240, 300, 1335, 255);
        row("Option7", "Reduced-size:", 240, 650, 1935, 255);
        row("Slider2", "", 240, 960, 7335, 495);
        row("Frame3", "Save Results To This Folder", 120, 7090, 7800, 810);
        row("Text1", "", 240, 300, 6495, 345);
        row("PushButton9", "...", 6840, 300, 720, 345);
        row("PushButton2", "Start Joining", 120, 8040, 7800, 405);
        row("ProgressBar1", "", 120, 8560, 7800, 405);
    }

    void controlInventory() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        test::WindowFixture f;
        auto* widget = f.window->findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->geometry(),
                 QRect(twipsToPixels(twips.x()), twipsToPixels(twips.y()),
                       twipsToPixels(twips.width()), twipsToPixels(twips.height())));
        auto* button = qobject_cast<QAbstractButton*>(widget);
        auto* box = qobject_cast<QGroupBox*>(widget);
        QCOMPARE(button ? button->text() : box ? box->title() : QString(), caption);
    }

    void windowAsDesigned() {
        test::WindowFixture f;
        MainWindow& w = *f.window;
        const MainControls& c = f.c();
        QCOMPARE(w.windowTitle(), QStringLiteral("Quiltwell"));
        QCOMPARE(w.size(), QSize(536, 606));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(c.listView1->toolTip().startsWith(QStringLiteral("Drag and drop files here.")));
        QCOMPARE(c.listView1->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Image File(s)"));
        QCOMPARE(c.listView1->header()->sectionSize(0), 433); // 6500 twips

        const QList<QWidget*> order = {c.listView1,   c.pushButton3, c.pushButton5, c.pushButton1,
                                       c.pushButton4, c.pushButton6, c.pushButton7, c.option1,
                                       c.option2,     c.option6,     c.option7,     c.slider2,
                                       c.text1,       c.pushButton9, c.pushButton2, c.pushButton8};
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
