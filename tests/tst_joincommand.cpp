/*
 * Drives the main window's join command end to end through its real widgets. A JoinWindow fixture
 * points the output field at a sandbox folder, saves pictures as bmp files and appends them to the
 * image list. It then clicks the start button and polls until the window stops joining. Each test
 * slot checks the message boxes recorded by the fixture's world, the idle state of the button,
 * pointer and progress bar, and the files left in the output folder. Hooks on the recorded
 * messages and a zero-delay timer let tests inspect or change the window while a join runs or
 * while a box is open.
 */
#include "imagelist/imagelistmodel.h"
#include "platform/errorreport.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QDir>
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

// Report locations the error texts are expected to cite, matched by substring with " at line N"
// appended: the first for failures inside the join, the second for the button handler.
const QString kJoinLocation = QStringLiteral("Tessellon11/7/2013.modJoinImages.JoinImages");
const QString kCommandLocation = QStringLiteral("Tessellon11/7/2013.Form1.PushButton2_Click");

// The real window with an output folder of its own and pictures to join.
struct JoinWindow {
    WindowFixture f;
    SandBoxDir out;
    SandBoxDir pictures;
    const MainControls& c() const { return f.c(); }

    // The trailing separator makes tests that leave the field alone use the "OUT/" case by
    // default.
    JoinWindow() { c().text1->setText(out.path() + QLatin1Char('/')); }

    void add(const QString& name, const QImage& image) {
        // Pictures go to their own sandbox, so listings of the output folder hold only what the
        // join wrote.
        f.window->imageList().append(savePicture(pictures.path(), name, image, "bmp"));
    }
    QString output() const { return out.pathOf(QStringLiteral("joined.jpg")); }
    // Presses "Start Joining" and waits, as the user would, until the window is idle again.
    void start() {
        c().pushButton2->click();
        // The macro processes events while polling, so boxes and timers still fire; the test fails
        // if the join is still running after 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->isJoining(), 30000);
    }
    QList<ShownMessage>& shown() { return f.world.messages.shown; }
    // Runs `act` at the window's first turn of its event loop after the click, while the job
    // runs.
    void duringTheJoin(std::function<void()> act) { QTimer::singleShot(0, f.window.get(), act); }
    // The state every join that ends on its own must return to, whether it succeeded or reported
    // errors.
    void checkIdle() {
        QVERIFY(c().pushButton2->isEnabled());
        QCOMPARE(f.window->mousePointer(), int(PointerDefault));
        QCOMPARE(c().progressBar1->value(), 0);
    }
    void checkOnlyMessage(const QString& title, MessageIcon icon) {
        // Exactly one box, so a failure report followed by "Done." would not pass.
        QCOMPARE(shown().size(), 1);
        QCOMPARE(shown()[0].title, title);
        QCOMPARE(shown()[0].icon, icon);
    }
};

} // namespace

class TestJoinCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anEmptyListSaysNoFilesAdded() {
        JoinWindow w;
        w.start();
        w.checkOnlyMessage(QStringLiteral("Quiltwell"), MessageIcon::None);
        QCOMPARE(w.shown()[0].text, QStringLiteral("No files added."));
        w.checkIdle();
        // An empty list writes nothing at all.
        QCOMPARE(allNames(w.out.path()), QStringList());
    }

    // The join works on what was shown when it started, while the list and the options stay
    // usable: here the user changes them all mid-join.
    void busyWhileJoiningDoneWhenWrittenAsStarted() {
        JoinWindow w;
        w.c().option2->setChecked(true);
        w.c().option6->setChecked(true);
        const QImage a = patterned(40, 30, 1);
        const QImage b = patterned(20, 50, 2);
        w.add(QStringLiteral("a.bmp"), a);
        w.add(QStringLiteral("b.bmp"), b);
        bool checkedDuring = false;
        // Removes and re-appends a.bmp and flips the options mid-join; the output is still checked
        // against the list and options as they were at the click.
        w.duringTheJoin([&] {
            QVERIFY(!w.c().pushButton2->isEnabled());
            QCOMPARE(w.f.window->mousePointer(), int(PointerBusy));
            QVERIFY(w.c().pushButton6->isEnabled() && w.c().slider2->isEnabled());
            w.f.window->imageList().remove(0);
            w.f.window->imageList().append(w.pictures.pathOf(QStringLiteral("a.bmp")));
            w.c().option1->setChecked(true);
            w.c().option7->setChecked(true);
            w.c().slider2->setValue(10);
            checkedDuring = true;
        });
        bool checkedAtDone = false;
        // Runs while the "Done." box is open, so the busy pointer, disabled button and full
        // progress bar must still hold at that moment; checkIdle afterwards shows they reset only
        // after the box closes.
        w.f.world.messages.whileShown = [&](const ShownMessage&) {
            QVERIFY(checkedDuring && !w.c().pushButton2->isEnabled());
            QCOMPARE(w.f.window->mousePointer(), int(PointerBusy));
            QCOMPARE(w.c().progressBar1->value(), 100);
            checkedAtDone = true;
        };
        w.start();
        QVERIFY(checkedAtDone);
        w.checkOnlyMessage(QStringLiteral("Quiltwell"), MessageIcon::None);
        QCOMPARE(w.shown()[0].text, QStringLiteral("Done."));
        w.checkIdle();
        // a sits at the origin and b at y 30, so the canvas is the wider width, 40, by the summed
        // height, 30 + 50 = 80.
        QCOMPARE(
            firstDifference(readJoined(w.output()), canvas({40, 80}, {{{0, 0}, a}, {{0, 30}, b}})),
            QString());
    }

    // The folder as typed, with or without a separator, takes joined.jpg; a folder that cannot
    // is reported without "Done.", and nothing is written. The text stays as typed.
    void theOutputFolder_data() {
        QTest::addColumn<QString>("typed"); // OUT stands for the output folder
        QTest::addColumn<QString>("says");
        const QString done = QStringLiteral("Done.");
        QTest::newRow("ending in a separator") << "OUT/" << done;
        QTest::newRow("without one") << "OUT" << done;
        // An empty folder fails in the button handler, while a path naming a file fails inside the
        // join, each reported at its own line.
        QTest::newRow("empty") << "" << QStringLiteral("in %1 at line 106").arg(kCommandLocation);
        QTest::newRow("a file") << "OUT/not-a-folder"
                                << QStringLiteral("in %1 at line 210").arg(kJoinLocation);
    }
    void theOutputFolder() {
        QFETCH(QString, typed);
        QFETCH(QString, says);
        JoinWindow w;
        // Created before OUT is substituted, so the "a file" row points at an existing file rather
        // than at a folder.
        w.out.fill({QStringLiteral("not-a-folder")});
        typed.replace(QStringLiteral("OUT"), w.out.path());
        w.c().text1->setText(typed);
        w.add(QStringLiteral("a.bmp"), solid(3, 3, Qt::red));
        w.start();
        const bool done = says == QStringLiteral("Done.");
        w.checkOnlyMessage(done ? QStringLiteral("Quiltwell") : QStringLiteral("Application Error"),
                           done ? MessageIcon::None : MessageIcon::Warning);
        const QString& text = w.shown()[0].text;
        // "Done." must match exactly; an error only has to contain its location, since the rest of
        // the report varies.
        QVERIFY2(done ? text == says : text.contains(says), qPrintable(text));
        QCOMPARE(w.c().text1->text(), typed);
        QCOMPARE(allNames(w.out.path()),
                 done ? QStringList({"joined.jpg", "not-a-folder"}) : QStringList{"not-a-folder"});
        w.checkIdle();
    }

    void eachFailureIsOneReportAndTheJoinGoesOn_data() {
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<int>("line");
        // The report's line depends on whether the reduced-size option is chosen.
        QTest::newRow("full-sized") << false << 168;
        QTest::newRow("reduced-size") << true << 152;
    }
    void eachFailureIsOneReportAndTheJoinGoesOn() {
        QFETCH(bool, reduced);
        QFETCH(int, line);
        JoinWindow w;
        (reduced ? w.c().option7 : w.c().option6)->setChecked(true);
        // At 50 with the reduced option, the 40x20 picture becomes 20x10; full-sized keeps 40x20,
        // as checked below.
        w.c().slider2->setValue(50);
        w.add(QStringLiteral("a.bmp"), solid(40, 20, Qt::red));
        const QString missing = w.pictures.pathOf(QStringLiteral("removed-meanwhile.jpg"));
        // This path is never saved, so loading it fails partway through the join.
        w.f.window->imageList().append(missing);
        int mostOpen = 0;
        w.f.world.messages.whileShown = [&](const ShownMessage&) {
            // openBoxes is read while each box is shown, so a maximum of 1 means no box ever opens
            // over another.
            mostOpen = std::max(mostOpen, w.f.world.messages.openBoxes);
        };
        w.start();
        QCOMPARE(mostOpen, 1); // one box at a time
        // The report comes first and "Done." second, so the unreadable picture is skipped rather
        // than ending the join.
        QCOMPARE(w.shown().size(), 2);
        const ShownMessage& report = w.shown()[0];
        QCOMPARE(report.title, QStringLiteral("Application Error"));
        QCOMPARE(report.icon, MessageIcon::Warning);
        QVERIFY2(report.text.contains(missing), qPrintable(report.text));
        QVERIFY2(
            report.text.contains(QStringLiteral("\nin %1 at line %2\n\nPlease email screenshot")
                                     .arg(kJoinLocation)
                                     .arg(line)),
            qPrintable(report.text));
        QCOMPARE(w.shown()[1].text, QStringLiteral("Done."));
        QCOMPARE(readJoined(w.output()).size(), reduced ? QSize(20, 10) : QSize(40, 20));
        w.checkIdle();
    }

    void closingTheWindowMidJoinLeavesNoFile() {
        JoinWindow w;
        // An existing output file shows that an interrupted join neither overwrites it nor leaves
        // a partial file beside it.
        saveBytes(w.out.path(), QStringLiteral("joined.jpg"), "the previous join");
        // Large enough that the join is still under way when the window hears of its start.
        const QImage big = patterned(3000, 2000, 1);
        for (int i = 0; i < 4; ++i)
            w.add(QStringLiteral("p%1.bmp").arg(i), big);
        // Closed once the first picture is under way.
        QObject::connect(w.c().progressBar1, &QProgressBar::valueChanged, w.f.window.get(),
                         [&](int value) {
                             // Closes on the first positive progress value, i.e. once the first
                             // picture is under way.
                             if (value > 0)
                                 w.f.window->close();
                         });
        w.start();
        for (const ShownMessage& m : w.shown())
            QVERIFY(m.text != QStringLiteral("Done."));
        QFile old(w.output());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the previous join"));
        // Only the earlier file remains, so nothing temporary is left behind either.
        QCOMPARE(allNames(w.out.path()), QStringList{"joined.jpg"});
    }

    // A row past 16383 pixels goes under the piece names, even as one lone piece; the pieces an
    // earlier, longer join left beyond the new ones are named in a box before "Done.".
    void piecesAndThePiecesOfAnEarlierJoin() {
        JoinWindow w;
        // 16400 exceeds 16383, so even this single picture is written as joined-1.jpg rather than
        // joined.jpg.
        w.add(QStringLiteral("wide.bmp"), patterned(16400, 2, 1));
        w.start();
        QCOMPARE(allNames(w.out.path()), QStringList{QStringLiteral("joined-1.jpg")});
        QCOMPARE(readJoined(w.out.pathOf(QStringLiteral("joined-1.jpg"))).size(), QSize(16400, 2));

        // The next run makes two pieces, joined-1 and joined-2. joined-3 and joined-4 continue
        // that numbering and count as leftovers; joined-5 is absent, so joined-6 is outside the
        // run.
        saveBytes(w.out.path(), QStringLiteral("joined-3.jpg"), "earlier");
        saveBytes(w.out.path(), QStringLiteral("joined-4.jpg"), "earlier");
        saveBytes(w.out.path(), QStringLiteral("joined-6.jpg"), "not in the run");
        w.add(QStringLiteral("b.bmp"), patterned(20, 2, 2));
        w.shown().clear();
        w.start();
        QCOMPARE(w.shown().size(), 2);
        QCOMPARE(w.shown()[0].icon, MessageIcon::None);
        const QString note = w.shown()[0].text;
        for (const char* name : {"joined-3.jpg", "joined-4.jpg"})
            QVERIFY2(note.contains(QDir::toNativeSeparators(w.out.pathOf(QLatin1String(name)))),
                     qPrintable(note));
        QVERIFY2(!note.contains(QStringLiteral("joined-6")), qPrintable(note));
        QCOMPARE(w.shown()[1].text, QStringLiteral("Done."));
        QCOMPARE(readJoined(w.out.pathOf(QStringLiteral("joined-2.jpg"))).size(), QSize(20, 2));
        // Five files means joined-1, -2, -3, -4 and -6: the leftovers are named in the note but
        // not deleted.
        QCOMPARE(allNames(w.out.path()).size(), 5);
    }
};

// Builds the application object and runs every private slot above as a test.
QTEST_MAIN(TestJoinCommand)
#include "tst_joincommand.moc"
