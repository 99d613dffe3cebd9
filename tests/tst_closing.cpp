#include "app/joincontroller.h"
#include "app/startup.h"
#include "imagelist/imagelistmodel.h"
#include "platform/ui/qtplatform.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace qw;
using namespace qw::test;

namespace {

const char* const kCloseMidJoin = "--close-mid-join";

QMessageBox* shownBox() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
            return box;
    return nullptr;
}

// The child of closeMidJoin: the real window joining one large picture, closed by the user
// 50 ms into the join, and the program's own ending. Says "closing" with whether the join still
// ran, and "ended" only when the jobs ended within the grace time.
int closeMidJoin(int argc, char** argv) {
    QApplication app(argc, argv);
    ScriptedMessages messages;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    QtSettingsStore settings;
    SteadyClock clock;
    Platform platform{messages, dialogs, shell, settings, clock, QString::fromLocal8Bit(argv[2]),
                      true};
    MainWindow window(platform);
    window.startUp();
    window.show();
    window.controls().text1->setText(QString::fromLocal8Bit(argv[2]) + QLatin1Char('/'));
    window.controls().option7->setChecked(true); // decoded whole, then reduced
    window.imageList().append(QString::fromLocal8Bit(argv[3]));
    QTimer::singleShot(0, &window, [&] {
        window.controls().pushButton2->click();
        QTimer::singleShot(50, &window, [&] {
            std::printf("closing %d\n", int(window.isJoining()));
            std::fflush(stdout);
            window.close();
        });
    });
    const int status = endAfterClose(window, QApplication::exec(), 0);
    std::printf("ended\n");
    return status;
}

} // namespace

class TestClosing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first three failures of a join get a report each; the rest come in one list at its
    // end, before "Done.", naming each of them.
    void laterFailuresAreGathered_data() {
        QTest::addColumn<int>("broken");
        QTest::addColumn<QString>("gathered"); // the list's first line, "" for none
        QTest::addColumn<int>("listed");       // lines naming a file in the list's text
        QTest::newRow("2: each reported") << 2 << "" << 0;
        QTest::newRow("3: each reported") << 3 << "" << 0;
        QTest::newRow("4: one gathered") << 4 << "More errors in this join (1):" << 1;
        QTest::newRow("15: twelve gathered, ten shown")
            << 15 << "More errors in this join (12):" << 10;
    }
    void laterFailuresAreGathered() {
        QFETCH(int, broken);
        QFETCH(QString, gathered);
        QFETCH(int, listed);
        WindowFixture f;
        SandBoxDir box;
        f.c().text1->setText(box.path() + QLatin1Char('/'));
        QStringList names;
        for (int i = 0; i < broken; ++i) {
            names << QStringLiteral("broken-%1.bmp").arg(i, 2, 10, QLatin1Char('0'));
            f.window->imageList().append(saveBytes(box.path(), names.last(), "not a picture"));
        }
        f.window->imageList().append(
            savePicture(box.path(), "good.bmp", solid(3, 2, Qt::red), "bmp"));
        f.c().pushButton2->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->isJoining(), 30000);

        const QList<ShownMessage>& shown = f.world.messages.shown;
        const int oneByOne = qMin(broken, JoinController::kReportedOneByOne);
        QCOMPARE(shown.size(), oneByOne + (gathered.isEmpty() ? 0 : 1) + 1);
        for (int i = 0; i < oneByOne; ++i)
            QVERIFY2(shown[i].title == QLatin1String("Application Error") &&
                         shown[i].text.contains(names[i] + QStringLiteral("\": ")),
                     qPrintable(shown[i].text));
        if (!gathered.isEmpty()) {
            const ShownMessage& list = shown[oneByOne];
            QCOMPARE(list.text.section(QLatin1Char('\n'), 0, 0), gathered);
            const QStringList details = list.details.split(QLatin1Char('\n'));
            QCOMPARE(details.size(), broken - oneByOne);
            for (int i = oneByOne; i < broken; ++i) {
                QVERIFY(details[i - oneByOne].contains(names[i]));
                QCOMPARE(list.text.contains(names[i]), i - oneByOne < listed);
            }
        }
        QCOMPARE(shown.last().text, QStringLiteral("Done."));
    }

    // With a report up, the main window keeps its close button: no box is modal (Qt drops the
    // window manager's close of a window a modal box blocks); its input is held back instead.
    void closingWithAReportUpEndsTheProgram() {
        TestPlatform world;
        QtMessages boxes;
        Platform platform{boxes,       world.dialogs,           world.shell, world.settings,
                          world.clock, world.programDir.path(), true};
        MainWindow window(platform);
        boxes.setOwner(&window);
        window.startUp();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.controls().text1->setText(world.programDir.path() + QLatin1Char('/'));
        for (const char* name : {"a.jpg", "b.jpg"})
            window.imageList().append(saveBytes(world.programDir.path(), name, "not a picture"));
        QTimer::singleShot(0, &window, [&] { window.controls().pushButton2->click(); });
        QTimer::singleShot(10000, [] { QCoreApplication::exit(1); }); // a trapped user
        QTimer poll;
        connect(&poll, &QTimer::timeout, &window, [&] {
            if (!shownBox())
                return;
            QVERIFY(!QGuiApplication::modalWindow());
            QTest::mouseClick(window.controls().pushButton6, Qt::LeftButton); // "Clear List"
            QCOMPARE(window.imageList().count(), 2);
            window.close();
        });
        poll.start(20);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!window.isVisible());
    }

    // Closed while a join decodes a large picture: the process is gone within a second, with no
    // file (hidden temporary or joined.jpg) left in the output folder.
    void closingMidJoinEndsTheProcessAtOnce() {
        SandBoxDir out;
        SandBoxDir pictures;
        QTemporaryDir config;
        const QString big =
            savePicture(pictures.path(), "big.png", patterned(6000, 6000, 3), "png");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kCloseMidJoin), out.path(), big});
        QByteArray said;
        while (!said.contains('\n') && child.waitForReadyRead(30000))
            said += child.readAllStandardOutput();
        QElapsedTimer sinceClose;
        sinceClose.start();
        QVERIFY(child.waitForFinished(5000));
        const qint64 took = sinceClose.elapsed();
        said += child.readAllStandardOutput();
        // Still joining when closed; "ended" follows when the decode heeded the cancel within
        // the grace time, else the process ended without waiting for it: either way at once.
        QVERIFY2(said == "closing 1\n" || said == "closing 1\nended\n", said.constData());
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(allNames(out.path()), QStringList());
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], kCloseMidJoin) == 0)
        return closeMidJoin(argc, argv);
    QApplication app(argc, argv);
    TestClosing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_closing.moc"
