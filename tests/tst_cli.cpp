#include "support/pictures.h"
#include "support/sandbox.h"

#include <QProcess>
#include <QTest>

#include <csignal>

using namespace qw::test;

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QStringList errorLines;
};

QString cliPath() {
    return QString::fromLocal8Bit(qgetenv("QUILTWELL_CLI"));
}

CliRun runCli(const QStringList& arguments, const QString& workingFolder) {
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(cliPath(), arguments);
    if (!process.waitForFinished(60000))
        qFatal("quiltwell-join did not finish");
    CliRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.errorLines = QString::fromLocal8Bit(process.readAllStandardError())
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(cliPath()), "QUILTWELL_CLI names no program"); }

    void helpExplainsEveryOption() {
        SandBoxDir box;
        const CliRun run = runCli({QStringLiteral("--help")}, box.path());
        QCOMPARE(run.exitCode, 0);
        for (const char* word : {"--vertical", "--reduce PCT", "-o, --output", "--ext", "--list",
                                 "joined.jpg", "joined-1.jpg", "Exit status"})
            QVERIFY2(run.out.contains(QLatin1String(word)), word);
    }

    void versionComesFromTheProject() {
        SandBoxDir box;
        const CliRun run = runCli({QStringLiteral("--version")}, box.path());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QStringLiteral("quiltwell-join 1.")), qPrintable(run.out));
    }

    void usageErrorsExitWith2_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no pictures") << QStringList{};
        QTest::newRow("reduce 0") << QStringList{"--reduce", "0", "a.bmp"};
        QTest::newRow("reduce 101") << QStringList{"--reduce", "101", "a.bmp"};
        QTest::newRow("reduce by words") << QStringList{"--reduce", "half", "a.bmp"};
        QTest::newRow("reduce without a value") << QStringList{"a.bmp", "--reduce"};
        QTest::newRow("an unknown option") << QStringList{"--sideways", "a.bmp"};
        QTest::newRow("output is a folder") << QStringList{"-o", ".", "a.bmp"};
    }
    void usageErrorsExitWith2() {
        QFETCH(QStringList, arguments);
        SandBoxDir box;
        savePicture(box.path(), QStringLiteral("a.bmp"), solid(2, 2, Qt::red), "bmp");
        const CliRun run = runCli(arguments, box.path());
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!run.errorLines.isEmpty());
        QVERIFY2(run.errorLines[0].startsWith(QStringLiteral("quiltwell-join: ")),
                 qPrintable(run.errorLines[0]));
        QCOMPARE(allNames(box.path()), QStringList{"a.bmp"});
    }

    void joins_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QSize>("size");
        QTest::newRow("across by default") << QStringList{} << "joined.jpg" << QSize(50, 30);
        QTest::newRow("down") << QStringList{"--vertical"} << "joined.jpg" << QSize(30, 50);
        QTest::newRow("reduced") << QStringList{"--reduce", "50"} << "joined.jpg" << QSize(25, 15);
        QTest::newRow("named output")
            << QStringList{"-o", "out/both.bmp"} << "out/both.bmp" << QSize(50, 30);
    }
    void joins() {
        QFETCH(QStringList, options);
        QFETCH(QString, output);
        QFETCH(QSize, size);
        SandBoxDir box;
        box.fill({QStringLiteral("out/")});
        const QImage a = patterned(30, 30, 1);
        const QImage b = patterned(20, 20, 2);
        savePicture(box.path(), QStringLiteral("a.bmp"), a, "bmp");
        savePicture(box.path(), QStringLiteral("b.bmp"), b, "bmp");
        const CliRun run = runCli(options + QStringList{"a.bmp", "b.bmp"}, box.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines, QStringList());
        const QImage joined = readJoined(box.pathOf(output));
        QCOMPARE(joined.size(), size);
        if (options.isEmpty())
            QCOMPARE(firstDifference(joined.copy(0, 0, 30, 30), a), QString());
    }

    void aPictureThatFailsIsOneLineAndExit1() {
        SandBoxDir box;
        savePicture(box.path(), QStringLiteral("a.bmp"), solid(4, 3, Qt::red), "bmp");
        saveBytes(box.path(), QStringLiteral("notes.jpg"), "not a picture");
        const CliRun run = runCli({"a.bmp", "missing.gif", "notes.jpg"}, box.path());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errorLines.size(), 2);
        QVERIFY2(run.errorLines[0].contains(QStringLiteral("missing.gif")),
                 qPrintable(run.errorLines[0]));
        QVERIFY2(run.errorLines[1].contains(QStringLiteral("notes.jpg")),
                 qPrintable(run.errorLines[1]));
        QCOMPARE(readJoined(box.pathOf(QStringLiteral("joined.jpg"))).size(), QSize(4, 3));
    }

    void nothingJoinableWritesNothing() {
        SandBoxDir box;
        const CliRun run = runCli({"missing.gif"}, box.path());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(allNames(box.path()), QStringList());
    }

    void anUnwritableOutputIsExit1() {
        SandBoxDir box;
        savePicture(box.path(), QStringLiteral("a.bmp"), solid(4, 3, Qt::red), "bmp");
        box.fill({QStringLiteral("file")});
        const CliRun run = runCli({"-o", "file/joined.jpg", "a.bmp"}, box.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.errorLines.join(QLatin1Char('\n')).contains(QStringLiteral("Cannot write")));
        QCOMPARE(allNames(box.path()), QStringList({"a.bmp", "file"}));
    }

    void aFolderStandsForItsPictures() {
        SandBoxDir box;
        box.fill({QStringLiteral("pics/sub/")});
        savePicture(box.pathOf(QStringLiteral("pics")), QStringLiteral("a.bmp"),
                    solid(4, 3, Qt::red), "bmp");
        savePicture(box.pathOf(QStringLiteral("pics/sub")), QStringLiteral("b.bmp"),
                    solid(6, 3, Qt::blue), "bmp");
        saveBytes(box.pathOf(QStringLiteral("pics")), QStringLiteral("readme.txt"), "words");
        const CliRun run = runCli({"--ext", "bmp", "pics"}, box.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readJoined(box.pathOf(QStringLiteral("joined.jpg"))).size(), QSize(10, 3));
    }

    void aListFileAddsPaths() {
        SandBoxDir box;
        savePicture(box.path(), QStringLiteral("a.bmp"), solid(4, 3, Qt::red), "bmp");
        saveBytes(box.path(), QStringLiteral("list.txt"), "a.bmp\n\na.bmp\n");
        const CliRun run = runCli({"--list", "list.txt", "a.bmp"}, box.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readJoined(box.pathOf(QStringLiteral("joined.jpg"))).size(), QSize(12, 3));
    }

    void interruptingLeavesNoFile() {
        SandBoxDir box;
        box.fill({QStringLiteral("out/")});
        savePicture(box.path(), QStringLiteral("big.bmp"), patterned(1500, 1000, 1), "bmp");
        saveBytes(box.path(), QStringLiteral("list.txt"), QByteArray("big.bmp\n").repeated(1000));
        QProcess process;
        process.setWorkingDirectory(box.path());
        process.start(cliPath(), {"--vertical", "--reduce", "1", "-o", "out/joined.jpg", "--list",
                                  "list.txt"});
        QVERIFY(process.waitForStarted());
        QTest::qWait(300);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(allNames(box.pathOf(QStringLiteral("out"))), QStringList());
    }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
