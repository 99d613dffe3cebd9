#include "app/errorreport.h"
#include "imagelist/imagelistmodel.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

using namespace qw;
using namespace qw::test;

namespace {

const QString kJoinLocation = QStringLiteral("Tessellon11/7/2013.modJoinImages.JoinImages");
const QString kCommandLocation = QStringLiteral("Tessellon11/7/2013.Form1.PushButton2_Click");

// The real window with an output folder of its own and pictures to join.
struct JoinWindow {
    WindowFixture f;
    SandBoxDir out;
    SandBoxDir pictures;
    const MainControls& c() const { return f.c(); }

    JoinWindow() { c().text1->setText(withSlash(out.path())); }
    static QString withSlash(const QString& path) { return path + QLatin1Char('/'); }

    QString add(const QString& name, const QImage& image) {
        const QString path = savePicture(pictures.path(), name, image, "bmp");
        f.window->imageList().append(path);
        return path;
    }
    QString output() const { return out.pathOf(QStringLiteral("joined.jpg")); }
    void start() { c().pushButton2->click(); }
    QList<ShownMessage>& shown() { return f.world.messages.shown; }
    QStringList texts() {
        QStringList all;
        for (const ShownMessage& m : shown())
            all << m.text;
        return all;
    }
    // Runs `act` at the join's first chance to process events, that is in the middle of it.
    void duringTheJoin(std::function<void()> act) { QTimer::singleShot(0, f.window.get(), act); }
    void checkIdle() {
        QVERIFY(c().pushButton2->isEnabled());
        QCOMPARE(f.window->mousePointer(), int(PointerDefault));
        QCOMPARE(c().progressBar1->value(), 0);
    }
};

} // namespace

class TestJoinCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anEmptyListSaysNoFilesAdded() {
        JoinWindow w;
        w.start();
        QCOMPARE(w.shown().size(), 1);
        QCOMPARE(w.shown()[0].title, QStringLiteral("Quiltwell"));
        QCOMPARE(w.shown()[0].text, QStringLiteral("No files added."));
        QCOMPARE(w.shown()[0].icon, MessageIcon::None);
        w.checkIdle();
        QCOMPARE(allNames(w.out.path()), QStringList());
    }

    void busyWhileJoiningDoneWhenWritten() {
        JoinWindow w;
        const QImage a = patterned(40, 30, 1);
        const QImage b = patterned(20, 50, 2);
        w.add(QStringLiteral("a.bmp"), a);
        w.add(QStringLiteral("b.bmp"), b);
        bool checkedDuring = false;
        w.duringTheJoin([&] {
            QVERIFY(!w.c().pushButton2->isEnabled());
            QCOMPARE(w.f.window->mousePointer(), int(PointerBusy));
            // Only the one button is disabled: the list and the options stay usable.
            QVERIFY(w.c().pushButton6->isEnabled() && w.c().slider2->isEnabled());
            checkedDuring = true;
        });
        bool checkedAtDone = false;
        w.f.world.messages.whileShown = [&](const ShownMessage& m) {
            QCOMPARE(m.text, QStringLiteral("Done."));
            QVERIFY(!w.c().pushButton2->isEnabled());
            QCOMPARE(w.f.window->mousePointer(), int(PointerBusy));
            QCOMPARE(w.c().progressBar1->value(), 100);
            checkedAtDone = true;
        };
        w.start();
        QVERIFY(checkedDuring);
        QVERIFY(checkedAtDone);
        QCOMPARE(w.texts(), QStringList{"Done."});
        QCOMPARE(w.shown()[0].title, QStringLiteral("Quiltwell"));
        QCOMPARE(w.shown()[0].icon, MessageIcon::None);
        w.checkIdle();
        QImage expected(60, 50, QImage::Format_RGB32);
        expected.fill(qRgb(0xF0, 0xF0, 0xF0));
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x)
                if (x < 40 && y < 30)
                    expected.setPixel(x, y, a.pixel(x, y));
                else if (x >= 40)
                    expected.setPixel(x, y, b.pixel(x - 40, y));
        QCOMPARE(firstDifference(readJoined(w.output()), expected), QString());
    }

    void theOutputFolderGetsExactlyOneSeparator_data() {
        QTest::addColumn<bool>("trailing");
        QTest::newRow("folder text ending in a separator") << true;
        QTest::newRow("folder text without one") << false;
    }
    void theOutputFolderGetsExactlyOneSeparator() {
        QFETCH(bool, trailing);
        JoinWindow w;
        const QString typed = trailing ? JoinWindow::withSlash(w.out.path()) : w.out.path();
        w.c().text1->setText(typed);
        w.add(QStringLiteral("a.bmp"), solid(3, 3, Qt::red));
        w.start();
        QCOMPARE(w.texts(), QStringList{"Done."});
        QCOMPARE(allNames(w.out.path()), QStringList{"joined.jpg"});
        QCOMPARE(w.c().text1->text(), typed); // the text stays as typed
    }

    void anEmptyOutputFolderIsReportedAndNothingJoined() {
        JoinWindow w;
        w.c().text1->setText(QString());
        w.add(QStringLiteral("a.bmp"), solid(3, 3, Qt::red));
        w.start();
        QCOMPARE(w.shown().size(), 1);
        QCOMPARE(w.shown()[0].title, QStringLiteral("Application Error"));
        QCOMPARE(w.shown()[0].icon, MessageIcon::Warning);
        QVERIFY2(w.shown()[0].text.contains(QStringLiteral("in ") + kCommandLocation +
                                            QStringLiteral(" at line 106")),
                 qPrintable(w.shown()[0].text));
        w.checkIdle();
        QCOMPARE(allNames(w.out.path()), QStringList());
    }

    void eachFailureIsOneReportAndTheJoinGoesOn_data() {
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<int>("line");
        QTest::newRow("full-sized") << false << 168;
        QTest::newRow("reduced-size") << true << 152;
    }
    void eachFailureIsOneReportAndTheJoinGoesOn() {
        QFETCH(bool, reduced);
        QFETCH(int, line);
        JoinWindow w;
        (reduced ? w.c().option7 : w.c().option6)->setChecked(true);
        w.c().slider2->setValue(50);
        w.add(QStringLiteral("a.bmp"), solid(40, 20, Qt::red));
        const QString missing = w.pictures.pathOf(QStringLiteral("removed-meanwhile.jpg"));
        w.f.window->imageList().append(missing);
        w.start();
        QCOMPARE(w.shown().size(), 2);
        const ShownMessage& report = w.shown()[0];
        QCOMPARE(report.title, QStringLiteral("Application Error"));
        QCOMPARE(report.icon, MessageIcon::Warning);
        QVERIFY2(report.text.contains(missing), qPrintable(report.text));
        QVERIFY2(report.text.contains(QStringLiteral("\nin ") + kJoinLocation +
                                      QStringLiteral(" at line ") + QString::number(line) +
                                      QStringLiteral("\n\nPlease email screenshot")),
                 qPrintable(report.text));
        QCOMPARE(w.shown()[1].text, QStringLiteral("Done."));
        QCOMPARE(readJoined(w.output()).size(), reduced ? QSize(20, 10) : QSize(40, 20));
        w.checkIdle();
    }

    void anUnwritableFolderIsReportedWithoutDone() {
        JoinWindow w;
        w.out.fill({QStringLiteral("not-a-folder")});
        w.c().text1->setText(w.out.pathOf(QStringLiteral("not-a-folder")));
        w.add(QStringLiteral("a.bmp"), solid(3, 3, Qt::red));
        w.start();
        QCOMPARE(w.shown().size(), 1);
        QVERIFY2(w.shown()[0].text.contains(kJoinLocation + QStringLiteral(" at line 210")),
                 qPrintable(w.shown()[0].text));
        QCOMPARE(allNames(w.out.path()), QStringList{"not-a-folder"});
        w.checkIdle();
    }

    void theJoinUsesWhatWasShownWhenStarted() {
        JoinWindow w;
        w.c().option1->setChecked(true);
        w.c().option6->setChecked(true);
        const QImage a = patterned(30, 20, 1);
        const QImage b = patterned(10, 20, 2);
        w.add(QStringLiteral("a.bmp"), a);
        w.add(QStringLiteral("b.bmp"), b);
        bool changed = false;
        bool changedBeforeDone = false;
        w.f.world.messages.whileShown = [&](const ShownMessage&) {
            changedBeforeDone = changed;
        };
        w.duringTheJoin([&] {
            changed = true;
            // The user changes everything while the join runs.
            w.f.window->imageList().remove(0);
            w.f.window->imageList().append(w.pictures.pathOf(QStringLiteral("a.bmp")));
            w.c().option2->setChecked(true);
            w.c().option7->setChecked(true);
            w.c().slider2->setValue(10);
        });
        w.start();
        QVERIFY(changedBeforeDone);
        QCOMPARE(w.texts(), QStringList{"Done."});
        QImage expected(40, 20, QImage::Format_RGB32);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                expected.setPixel(x, y, x < 30 ? a.pixel(x, y) : b.pixel(x - 30, y));
        QCOMPARE(firstDifference(readJoined(w.output()), expected), QString());
    }

    void verticalAndReducedFollowTheOptions() {
        JoinWindow w;
        w.c().option2->setChecked(true);
        w.c().option7->setChecked(true);
        w.c().slider2->setValue(50);
        w.add(QStringLiteral("a.bmp"), solid(1001, 667, Qt::red));
        w.add(QStringLiteral("b.bmp"), solid(100, 100, Qt::blue));
        w.start();
        QCOMPARE(readJoined(w.output()).size(), QSize(500, 334 + 50));
    }

    void closingTheWindowMidJoinLeavesNoFile() {
        JoinWindow w;
        saveBytes(w.out.path(), QStringLiteral("joined.jpg"), "the previous join");
        for (int i = 0; i < 3; ++i)
            w.add(QStringLiteral("p%1.bmp").arg(i), patterned(200, 100, i));
        // Closed once the first picture is under way.
        QObject::connect(w.c().progressBar1, &QProgressBar::valueChanged, w.f.window.get(),
                         [&](int value) {
                             if (value > 0)
                                 w.f.window->close();
                         });
        w.start();
        QVERIFY(!w.texts().contains(QStringLiteral("Done.")));
        QFile old(w.output());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the previous join"));
        QCOMPARE(allNames(w.out.path()), QStringList{"joined.jpg"});
    }
};

QTEST_MAIN(TestJoinCommand)
#include "tst_joincommand.moc"
