/*
 * Runs the quiltwell-join program named by the QUILTWELL_CLI environment variable as a child
 * process, in a fresh sandbox folder. It checks the program's exit code, its standard-error lines,
 * its standard output and the files it leaves behind. runCli starts the program directly with a
 * list of arguments. runShell goes through /bin/sh with $Q set, for pipes, redirections and names
 * that are not UTF-8. exiftool() tags inputs before a run and reads the output's tags back as
 * JSON. Most tests call fillBox first, so each begins with the same pictures, a text file named
 * like a JPEG, a piece-like name and a list file. The data-driven tests cover layouts and sizes,
 * output formats, messages, pipes and metadata. Single tests cover piece naming, folder walks,
 * pipes among inputs and interruption.
 */
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

using namespace qw::test;

namespace {

// exitCode stays -1 unless the process ended normally, so a crash never matches an expected code.
struct CliRun {
    int exitCode = -1;
    QString out;
    QStringList errorLines;
};

// An unset variable gives an empty path, which initTestCase turns into a failure.
QString cliPath() {
    return QString::fromLocal8Bit(qgetenv("QUILTWELL_CLI"));
}

// Output is decoded as local 8-bit, the encoding the program writes names in.
CliRun runCli(const QStringList& arguments, const QString& workingFolder) {
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(cliPath(), arguments);
    // After 60 seconds qFatal ends the whole test run rather than letting a hung program stall it.
    if (!process.waitForFinished(60000))
        qFatal("quiltwell-join did not finish");
    CliRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Empty lines are dropped, so the line count equals the number of messages written.
    run.errorLines = QString::fromLocal8Bit(process.readAllStandardError())
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

// Runs a shell command line in the folder, with "$Q" standing for quiltwell-join: pipes and names
// that are not UTF-8 need the shell.
CliRun runShell(const QString& command, const QString& workingFolder) {
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Commands refer to the program as "$Q", quoted, so a build path with spaces still works.
    environment.insert(QStringLiteral("Q"), cliPath());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!process.waitForFinished(60000))
        qFatal("the shell did not finish");
    CliRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Decoded as UTF-8, unlike runCli; the expected messages are written in UTF-8 and spell
    // undecodable bytes as escapes.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.errorLines = QString::fromUtf8(process.readAllStandardError())
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

// exiftool's standard output for these arguments, run in the folder (files changed in place).
std::optional<QByteArray> exiftool(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    // -q keeps exiftool quiet, and -overwrite_original edits files in place without leaving backup
    // copies beside them.
    process.start(QStringLiteral("exiftool"), QStringList{"-q", "-overwrite_original"} + arguments);
    // A timeout or a non-zero exit is reported with exiftool's error text and gives nullopt, which
    // callers check with has_value().
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("exiftool %s: %s", qPrintable(arguments.join(' ')),
                 process.readAllStandardError().constData());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// a.bmp (30 x 30) and b.bmp (20 x 20) here, in pics/ (beside a text file) and in pics/sub/;
// notes.jpg holds words, list.txt names b.bmp twice.
void fillBox(SandBoxDir& box) {
    // pics/sub/ is made first so pictures can be saved into it.
    box.fill({QStringLiteral("pics/sub/")});
    // Each of the three folders gets the same two pictures, 30 x 30 and 20 x 20, drawn with
    // different patterns.
    for (const char* folder : {"", "pics", "pics/sub"}) {
        savePicture(box.pathOf(QLatin1String(folder)), "a.bmp", patterned(30, 30, 0), "bmp");
        savePicture(box.pathOf(QLatin1String(folder)), "b.bmp", patterned(20, 20, 1), "bmp");
    }
    saveBytes(box.pathOf(QStringLiteral("pics")), QStringLiteral("readme.txt"), "words");
    // A JPEG name holding text, so it cannot be read as a picture.
    saveBytes(box.path(), QStringLiteral("notes.jpg"), "not a picture");
    // Named like piece 1 of an output x.bmp.
    savePicture(box.path(), "x-1.bmp", patterned(20, 20, 2), "bmp");
    // The blank line between the two names shows how list files treat empty lines.
    saveBytes(box.path(), QStringLiteral("list.txt"), "b.bmp\n\nb.bmp\n");
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Without the program, every other test would fail for the same reason, so this stops them all
    // at once.
    void initTestCase() { QVERIFY2(QFile::exists(cliPath()), "QUILTWELL_CLI names no program"); }

    void helpAndVersion() {
        SandBoxDir box;
        const CliRun help = runCli({QStringLiteral("--help")}, box.path());
        QCOMPARE(help.exitCode, 0);
        // Every option and each example output name must appear in the help text.
        for (const char* word :
             {"--vertical", "--reduce PCT", "-o, --output", "--ext", "--from", "--list",
              "joined.jpg", "joined-1.jpg", "Exit status", "--format FORMAT", "--format bmp",
              "--quality Q", "--chroma", "--compression N", "--piece-width N"})
            QVERIFY2(help.out.contains(QLatin1String(word)), word);
        const CliRun version = runCli({QStringLiteral("--version")}, box.path());
        QCOMPARE(version.exitCode, 0);
        // Only the major version is fixed.
        QVERIFY2(version.out.startsWith(QStringLiteral("quiltwell-join 1.")),
                 qPrintable(version.out));
    }

    // Exit 1 whenever something failed, 2 for a usage error; each failure is one line on standard
    // error naming it. A run that writes nothing leaves the folder as it was.
    void joins_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("errors");
        // An empty output means the folder must be left exactly as it was; otherwise the named
        // file is read and sized.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QSize>("size");
        const QStringList none;
        // Across, the width is 30 + 20 and the height is the taller picture's 30.
        QTest::newRow("across by default, as the window's bitmap")
            << QStringList{"--format", "bmp", "a.bmp", "b.bmp"} << 0 << none << "joined.jpg"
            << QSize(50, 30);
        QTest::newRow("down") << QStringList{"--format", "bmp", "--vertical", "a.bmp", "b.bmp"} << 0
                              << none << "joined.jpg" << QSize(30, 50);
        // Half of 50 x 30 is 25 x 15.
        QTest::newRow("reduced") << QStringList{"--reduce", "50", "a.bmp", "b.bmp"} << 0 << none
                                 << "joined.jpg" << QSize(25, 15);
        QTest::newRow("named output") << QStringList{"-o", "pics/both.bmp", "a.bmp", "b.bmp"} << 0
                                      << none << "pics/both.bmp" << QSize(50, 30);
        QTest::newRow("a folder stands for its pictures, level by level")
            << QStringList{"--format", "bmp", "--ext", "bmp", "pics"} << 0 << none << "joined.jpg"
            << QSize(100, 30);
        QTest::newRow("a list file adds its lines")
            << QStringList{"--format", "bmp", "--from", "list.txt", "a.bmp"} << 0 << none
            << "joined.jpg" << QSize(70, 30);
        QTest::newRow("a grid with gaps on a named colour")
            << QStringList{"--format",     "bmp",    "--across", "2",     "--gap", "3",
                           "--background", "Tomato", "a.bmp",    "a.bmp", "a.bmp"}
            << 0 << none << "joined.jpg" << QSize(63, 63);
        QTest::newRow("plan writes nothing")
            << QStringList{"--plan", "--fit", "20", "a.bmp"} << 0 << none << "" << QSize();
        // Each bad picture gets one line, in the order given; the rest is still joined, with exit
        // status 1.
        QTest::newRow("bad pictures left out")
            << QStringList{"--format", "bmp", "a.bmp", "missing.gif", "notes.jpg"} << 1
            << QStringList{"missing.gif", "notes.jpg"} << "joined.jpg" << QSize(30, 30);
        QTest::newRow("nothing joinable")
            << QStringList{"missing.gif"} << 1 << QStringList{"missing.gif", "nothing was written"}
            << "" << QSize();
        // notes.jpg is a file, so no folder can be made under it.
        QTest::newRow("unwritable output")
            << QStringList{"-o", "notes.jpg/joined.jpg", "a.bmp"} << 1
            << QStringList{"Cannot write", "nothing was written"} << "" << QSize();
        // A usage error writes two lines: the problem, then a pointer to --help.
        const QStringList usage = {"quiltwell-join: ", "quiltwell-join --help"};
        QTest::newRow("no pictures") << QStringList{} << 2 << usage << "" << QSize();
        QTest::newRow("reduce 0") << QStringList{"--reduce", "0", "a.bmp"} << 2 << usage << ""
                                  << QSize();
        QTest::newRow("reduce 101")
            << QStringList{"--reduce", "101", "a.bmp"} << 2 << usage << "" << QSize();
        QTest::newRow("reduce by words")
            << QStringList{"--reduce", "half", "a.bmp"} << 2 << usage << "" << QSize();
        QTest::newRow("an unknown option")
            << QStringList{"--sideways", "a.bmp"} << 2 << usage << "" << QSize();
        QTest::newRow("output naming an input")
            << QStringList{"-o", "b.bmp", "a.bmp", "./b.bmp"} << 2 << usage << "" << QSize();
        // Found once the pieces are laid out, before any picture is decoded.
        QTest::newRow("a piece naming an input")
            << QStringList{"-o", "x.bmp", "--piece-width", "40", "x-1.bmp", "a.bmp", "a.bmp"} << 2
            << QStringList{"one of the pictures being joined", "nothing was written"} << ""
            << QSize();
        QTest::newRow("output is a folder")
            << QStringList{"-o", "pics", "a.bmp"} << 2 << usage << "" << QSize();
        // Each of these is a usage error: exit 2, the two usage lines, nothing written.
        const std::pair<const char*, QStringList> badOutput[] = {
            {"an extension of no format", {"-o", "joined.xyz", "a.bmp"}},
            {"no extension", {"-o", "joined", "a.bmp"}},
            {"a format of no writer", {"--format", "gif", "a.bmp"}},
            {"quality 0", {"--quality", "0", "a.bmp"}},
            {"quality 101", {"--quality", "101", "a.bmp"}},
            {"quality by words", {"--quality", "best", "a.bmp"}},
            {"chroma 422", {"--chroma", "422", "a.bmp"}},
            {"compression 10", {"-o", "j.png", "--compression", "10", "a.bmp"}},
            {"piece width 0", {"--piece-width", "0", "a.bmp"}},
            {"a JPEG piece past 65500", {"--piece-width", "65501", "a.bmp"}},
            {"across 0", {"--across", "0", "a.bmp"}},
            {"gap -1", {"--gap", "-1", "a.bmp"}},
            {"margin in words", {"--margin", "wide", "a.bmp"}},
            {"an unknown colour", {"--background", "blurple", "a.bmp"}},
            {"a colour with alpha", {"--background", "#80FF0000", "a.bmp"}},
            {"align middle", {"--align", "middle", "a.bmp"}},
            {"fit 0", {"--fit", "0", "a.bmp"}},
            {"fit past a JPEG", {"--fit=70000", "a.bmp"}}};
        for (const auto& [name, arguments] : badOutput)
            QTest::newRow(name) << arguments << 2 << usage << "" << QSize();
    }
    void joins() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, errors);
        QFETCH(QString, output);
        QFETCH(QSize, size);
        SandBoxDir box;
        fillBox(box);
        // Names taken before the run, to show a failed run created nothing.
        const QStringList before = allNames(box.path());
        const CliRun run = runCli(arguments, box.path());
        QCOMPARE(run.exitCode, exitCode);
        // The count must match exactly, so no extra message can go unseen.
        QCOMPARE(run.errorLines.size(), errors.size());
        for (int i = 0; i < errors.size(); ++i)
            QVERIFY2(run.errorLines[i].contains(errors[i]), qPrintable(run.errorLines[i]));
        if (output.isEmpty()) {
            QCOMPARE(allNames(box.path()), before);
            return;
        }
        const QImage joined = readJoined(box.pathOf(output));
        QCOMPARE(joined.size(), size);
        // Every row that writes without --reduce writes a BMP, so a.bmp must appear unchanged at
        // the top left. Reduced output is scaled and is not compared.
        if (!arguments.contains(QStringLiteral("--reduce")))
            QCOMPARE(firstDifference(joined.copy(0, 0, 30, 30), patterned(30, 30, 0)), QString());
    }

    // The format goes by the output's name unless --format says otherwise; pieces keep the name's
    // extension. `sampling` is the JPEG's first colour component's sampling byte.
    void formats_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QByteArray>("magic");
        QTest::addColumn<int>("sampling");
        // The TIFF magic holds a zero byte, so its length is given.
        const QByteArray jpeg("\xff\xd8\xff"), png("\x89PNG"), tiff("II*\0", 4), bmp("BM");
        // 0x22 is a luma sampling of 2 across and 2 down, i.e. 4:2:0; 0x11 is 4:4:4.
        QTest::newRow("joined.jpg by default, a real JPEG at 4:2:0")
            << QStringList{"a.bmp", "b.bmp"} << QStringList{"joined.jpg"} << jpeg << 0x22;
        QTest::newRow(".jpeg, at 4:4:4")
            << QStringList{"--chroma", "444", "-o", "j.jpeg", "a.bmp", "b.bmp"}
            << QStringList{"j.jpeg"} << jpeg << 0x11;
        QTest::newRow(".png") << QStringList{"-o", "j.png", "--compression", "9", "a.bmp"}
                              << QStringList{"j.png"} << png << 0;
        QTest::newRow(".TIF in capitals")
            << QStringList{"-o", "j.TIF", "a.bmp"} << QStringList{"j.TIF"} << tiff << 0;
        QTest::newRow(".tiff") << QStringList{"-o", "j.tiff", "a.bmp"} << QStringList{"j.tiff"}
                               << tiff << 0;
        QTest::newRow(".bmp") << QStringList{"-o", "j.bmp", "a.bmp"} << QStringList{"j.bmp"} << bmp
                              << 0;
        QTest::newRow("--format bmp under a .jpg name")
            << QStringList{"--format", "bmp", "a.bmp"} << QStringList{"joined.jpg"} << bmp << 0;
        QTest::newRow("--format png under any name")
            << QStringList{"--format", "png", "-o", "j.out", "a.bmp"} << QStringList{"j.out"} << png
            << 0;
        // A row 50 wide with a 49-pixel limit is cut in two, and the pieces take -1 and -2 before
        // the extension.
        QTest::newRow("--piece-width cuts narrower rows")
            << QStringList{"--piece-width", "49", "-o", "j.png", "a.bmp", "b.bmp"}
            << QStringList{"j-1.png", "j-2.png"} << png << 0;
    }
    void formats() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, outputs);
        QFETCH(QByteArray, magic);
        QFETCH(int, sampling);
        SandBoxDir box;
        fillBox(box);
        const QStringList before = allNames(box.path());
        const CliRun run = runCli(arguments, box.path());
        QCOMPARE(run.exitCode, 0);
        QStringList names = allNames(box.path());
        // Comparing sorted lists shows that exactly these files were added, with no temporaries
        // left over.
        QStringList expected = before + outputs;
        names.sort();
        expected.sort();
        QCOMPARE(names, expected);
        for (const QString& output : outputs) {
            QFile file(box.pathOf(output));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY2(bytes.startsWith(magic), qPrintable(output));
            if (sampling == 0)
                continue;
            // SOF0: length, precision, height, width, components, then the first one's id and
            // sampling factors.
            const qsizetype sof = bytes.indexOf(QByteArray("\xff\xc0", 2));
            // From the marker: 2 bytes of marker, then length 2, precision 1, height 2, width 2
            // and component count 1. The first component's id is at +10 and its sampling at +11.
            QVERIFY(sof > 0);
            QCOMPARE(uchar(bytes.at(sof + 11)), uchar(sampling));
        }
    }

    // A folder walk leaves out what the join writes, so a run repeated in one folder joins the
    // same pictures each time; a name that only looks like a piece stays.
    // A lone picture wider than the row goes under the piece name; a later join with fewer
    // pieces names the earlier ones it left beyond its own, and still succeeds.
    void piecesOfAnEarlierJoinAreNamed() {
        SandBoxDir box;
        fillBox(box);
        // 25-pixel pieces are narrower than a.bmp, so each picture gets a piece to itself.
        const QStringList cut = {"--piece-width", "25", "-o", "out/j.bmp"};
        QDir(box.path()).mkdir(QStringLiteral("out"));
        // A lone picture too wide for a piece still gets the piece name j-1.bmp, not j.bmp.
        CliRun run = runCli(cut + QStringList{"a.bmp"}, box.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(allNames(box.pathOf(QStringLiteral("out"))), QStringList{"j-1.bmp"});
        // Three pictures, three pieces.
        run = runCli(cut + QStringList{"a.bmp", "b.bmp", "a.bmp"}, box.path());
        QCOMPARE(run.errorLines, QStringList());
        QCOMPARE(allNames(box.pathOf(QStringLiteral("out"))).size(), 3);
        // Two pieces now: j-3.bmp is left from before and named in one note. j-2.bmp was
        // rewritten, so it is not named, and the run still exits 0.
        run = runCli(cut + QStringList{"b.bmp", "a.bmp"}, box.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines.size(), 1);
        QVERIFY2(run.errorLines[0].contains(QStringLiteral("j-3.bmp")) &&
                     !run.errorLines[0].contains(QStringLiteral("j-2.bmp")),
                 qPrintable(run.errorLines[0]));
        // j-1.bmp now holds b.bmp, the first of the new pictures.
        QCOMPARE(readJoined(box.pathOf(QStringLiteral("out/j-1.bmp"))).size(), QSize(20, 20));
        // Without --piece-width the join goes to j.bmp, and the note names all three earlier
        // pieces.
        run = runCli({"-o", "out/j.bmp", "b.bmp", "a.bmp"}, box.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines.size(), 1);
        for (const char* name : {"j-1.bmp", "j-2.bmp", "j-3.bmp"})
            QVERIFY2(run.errorLines[0].contains(QLatin1String(name)),
                     qPrintable(run.errorLines[0]));
        // --quiet leaves the note out: it is no error.
        run = runCli({"--quiet", "-o", "out/j.bmp", "b.bmp", "a.bmp"}, box.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines, QStringList());
    }

    void ownOutputIsLeftOutOfFolderWalks() {
        SandBoxDir box;
        // joined-2.jpg has the form of a piece of joined.jpg; joined-x.jpg does not.
        savePicture(box.path(), "a.bmp", patterned(30, 30, 0), "bmp");
        savePicture(box.path(), "joined-2.jpg", patterned(10, 10, 1), "bmp");
        savePicture(box.path(), "joined-x.jpg", patterned(10, 10, 2), "bmp");
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(runCli({QStringLiteral(".")}, box.path()).exitCode, 0);
            // 40 = a.bmp's 30 plus one 10-wide picture. The same size on the second run shows the
            // first run's joined.jpg was not taken in.
            QCOMPARE(readJoined(box.pathOf(QStringLiteral("joined.jpg"))).size(), QSize(40, 30));
        }
    }

    // --list prints what a join would take, as full paths, and writes nothing: a folder expands as
    // a drop does (every file but "~" names), or as a folder scan with --ext; files keep their
    // place.
    void listPrintsEntries_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("entries");
        // Dropped as is, the folder gives every file, readme.txt included, recursing into sub but
        // leaving out ~draft.bmp; a.bmp, given last, stays last.
        QTest::newRow("dropped folder, then a file")
            << QStringList{"--list", "pics", "a.bmp"}
            << QStringList{"pics/a.bmp",     "pics/b.bmp",     "pics/readme.txt",
                           "pics/sub/a.bmp", "pics/sub/b.bmp", "a.bmp"};
        // "BMP" matches the lowercase names. notes.jpg is given as a file, so it is kept whatever
        // its extension.
        QTest::newRow("scanned for an extension, any case")
            << QStringList{"--list", "--ext", "BMP", "notes.jpg", "pics"}
            << QStringList{"notes.jpg", "pics/a.bmp", "pics/b.bmp", "pics/sub/a.bmp",
                           "pics/sub/b.bmp"};
    }
    void listPrintsEntries() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, entries);
        SandBoxDir box;
        fillBox(box);
        // A "~" name inside pics, which neither way of expanding the folder may list.
        box.fill({QStringLiteral("pics/~draft.bmp")});
        const QStringList before = allNames(box.path());
        const CliRun run = runCli(arguments, box.path());
        QCOMPARE(run.exitCode, 0);
        QStringList expected;
        // The program prints full paths, so the expected entries are made full too.
        for (const QString& entry : entries)
            expected << box.pathOf(entry);
        QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
        QCOMPARE(allNames(box.path()), before);
    }

    // Each wrong command line is told in one line that names the option as typed, and what is
    // wrong with its value; nothing is written.
    void messages_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("a negative fit") << "\"$Q\" --fit -5 a.bmp" << 2
                                        << "--fit wants a whole number from 1 to 65500, not the "
                                           "negative number -5";
        QTest::newRow("a broken fit") << "\"$Q\" --fit 2.5 a.bmp" << 2
                                      << "--fit wants a whole number from 1 to 65500; '2.5' is "
                                         "not a whole number";
        QTest::newRow("a negative gap") << "\"$Q\" --gap -1 a.bmp" << 2
                                        << "--gap wants a whole number from 0 to 1048576, not the "
                                           "negative number -1";
        QTest::newRow("margin in words") << "\"$Q\" --margin=wide a.bmp" << 2
                                         << "--margin wants a whole number from 0 to 1048576; "
                                            "'wide' is not a whole number";
        QTest::newRow("a quality past 100") << "\"$Q\" --quality 101 a.bmp" << 2
                                            << "--quality wants a whole number from 1 to 100, not "
                                               "101";
        // Twenty digits overflow any int; the message must still quote the number as typed.
        QTest::newRow("a number past any int") << "\"$Q\" --across 99999999999999999999 a.bmp" << 2
                                               << "--across wants a whole number from 1 to "
                                                  "1048576, not 99999999999999999999";
        QTest::newRow("reduce negative") << "\"$Q\" --reduce -50 a.bmp" << 2
                                         << "--reduce wants a whole percentage from 1 to 100, not "
                                            "the negative number -50";
        QTest::newRow("an unknown long option, as typed")
            << "\"$Q\" --sideways a.bmp" << 2 << "unknown option '--sideways'";
        QTest::newRow("an unknown option with a value")
            << "\"$Q\" --sideways=3 a.bmp" << 2 << "unknown option '--sideways'";
        QTest::newRow("an unknown short option") << "\"$Q\" -x a.bmp" << 2 << "unknown option '-x'";
        QTest::newRow("a single-dash word")
            << "\"$Q\" -vertical a.bmp" << 2 << "unknown option '-vertical'";
        QTest::newRow("quiet and verbose")
            << "\"$Q\" --quiet --verbose a.bmp" << 2 << "--quiet and --verbose cannot go together";
        // The 40-pixel limit would cut the 50-pixel row into two pieces, which one standard output
        // cannot hold.
        QTest::newRow("standard output would be cut")
            << "\"$Q\" --piece-width 40 -o - a.bmp b.bmp >/dev/null" << 2
            << "-o - writes one picture, but this join would be cut into 2 pieces; write them to "
               "a file, or raise --piece-width";
        QTest::newRow("standard input twice") << "\"$Q\" - - < a.bmp" << 2
                                              << "standard input can be read once: give '-' once, "
                                                 "as a picture or as --from -";
        // /dev/null gives standard input with no bytes at all.
        QTest::newRow("an empty standard input")
            << "\"$Q\" -o j.bmp - < /dev/null" << 2 << "standard input holds no picture";
        // With --list, a missing path is a usage error (exit 2), not a picture left out.
        QTest::newRow("a missing path in a list")
            << "\"$Q\" --list missing.gif a.bmp" << 2 << "missing.gif does not exist";
        // printf's octal 351 is the single byte 0xE9, which on its own is not valid UTF-8.
        QTest::newRow("a name that is not UTF-8, given directly")
            << "\"$Q\" \"$(printf 'caf\\351.bmp')\"" << 2
            << "the name 'caf\\xe9.bmp' is not valid UTF-8, which is all quiltwell-join reads "
               "names in; rename it";
        QTest::newRow("a name that is not UTF-8, in a list")
            << "printf 'a.bmp\\ncaf\\351.bmp\\n' | \"$Q\" --from -" << 2
            << "the name 'caf\\xe9.bmp' is not valid UTF-8, which is all quiltwell-join reads "
               "names in; rename it";
    }
    void messages() {
        QFETCH(QString, command);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        SandBoxDir box;
        fillBox(box);
        // The picture under the name that is not UTF-8 exists: the message must not say otherwise.
        const std::string folder = QFile::encodeName(box.path()).toStdString();
        // std::filesystem works with the raw bytes of the name, which a QString path could not
        // carry.
        std::filesystem::copy_file(folder + "/a.bmp", folder + "/caf\xe9.bmp");
        // Qt cannot name it to remove it with the folder.
        const auto removeIt =
            qScopeGuard([&] { std::filesystem::remove(folder + "/caf\xe9.bmp"); });
        const QStringList before = allNames(box.path());
        const CliRun run = runShell(command, box.path());
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(!run.errorLines.isEmpty(), "no message");
        // The first line must be exactly the prefix and the message; any usage hint may follow it.
        QCOMPARE(run.errorLines.constFirst(), QStringLiteral("quiltwell-join: ") + message);
        QCOMPARE(allNames(box.path()), before);
    }

    // Pictures go through pipes both ways: `-` reads one from standard input, `-o -` writes the
    // join to standard output in --format (JPEG without it) and nothing else goes there.
    void pipes_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("magic");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("errorLines");
        const QByteArray jpeg("\xff\xd8\xff"), png("\x89PNG"), bmp("BM");
        // Piping the output through cat makes standard output a pipe rather than a file.
        QTest::newRow("two pipes, JPEG by default")
            << "cat a.bmp | \"$Q\" - b.bmp -o - | cat > out" << jpeg << QSize(50, 30) << 0;
        QTest::newRow("PNG to a pipe")
            << "\"$Q\" --format png -o - a.bmp | cat > out" << png << QSize(30, 30) << 0;
        QTest::newRow("-o- as one word, the window's bitmap, down")
            << "cat b.bmp | \"$Q\" --vertical --format bmp a.bmp - -o- > out" << bmp
            << QSize(30, 50) << 0;
        // The message goes to standard error only; out still starts with the JPEG magic and loads.
        QTest::newRow("a bad picture told on standard error only")
            << "\"$Q\" -o - a.bmp notes.jpg > out" << jpeg << QSize(30, 30) << 1;
        QTest::newRow("a bad picture from standard input, named as such")
            << "\"$Q\" -o - a.bmp - < notes.jpg 2>&1 >/dev/null | grep 'standard input' >&2;"
               " \"$Q\" -o - a.bmp > out"
            << jpeg << QSize(30, 30) << 1;
        QTest::newRow("verbose: the figures on standard error")
            << "\"$Q\" --verbose -o - a.bmp - < b.bmp > out 2> said;"
               " grep -q '^quiltwell-join: placed 1 of 2: .*/a.bmp$' said &&"
               " grep -q '^quiltwell-join: placed 2 of 2: standard input$' said &&"
               " grep -q '^quiltwell-join: wrote standard output: 50 x 30 pixels, 0.00 MP$' said &&"
               " grep '^quiltwell-join: pieces: 0; peak memory: [0-9]* MiB estimated, [0-9]* MiB"
               " taken$' said >&2"
            << jpeg << QSize(50, 30) << 1;
    }
    void pipes() {
        QFETCH(QString, command);
        QFETCH(QByteArray, magic);
        QFETCH(QSize, size);
        QFETCH(int, errorLines);
        SandBoxDir box;
        fillBox(box);
        const CliRun run = runShell(command, box.path());
        QCOMPARE(run.errorLines.size(), errorLines);
        QFile out(box.pathOf(QStringLiteral("out")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        QVERIFY2(bytes.startsWith(magic), bytes.left(16).toHex().constData());
        QImage joined;
        QVERIFY(joined.loadFromData(bytes));
        QCOMPARE(joined.size(), size);
        // JPEG is lossy, so only PNG and BMP output is compared pixel for pixel.
        if (magic != "\xff\xd8\xff")
            QCOMPARE(
                firstDifference(joined.convertToFormat(QImage::Format_RGB32).copy(0, 0, 30, 30),
                                patterned(30, 30, 0)),
                QString());
        // Nothing of the scratch copies is left behind.
        QVERIFY(allNames(box.path()).contains(QStringLiteral("out")));
        // With -o -, no joined.jpg is written in the folder.
        QVERIFY(!allNames(box.path()).contains(QStringLiteral("joined.jpg")));
    }

    // What the written file tells, as exiftool reads it: sRGB, the capture time of the picture
    // taken first (in UTC: the second one's clock reads earlier, in another zone), the common
    // resolution; never the first photo's GPS position, thumbnail or orientation. --strip writes
    // none of it.
    void metadata_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("dateTag");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("colourTag");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("resolutionTag");
        QTest::addColumn<double>("resolution");
        QTest::addColumn<QStringList>("retag"); // exiftool's arguments for a.jpg and b.jpg
        const QString exifDate = QStringLiteral("ExifIFD:DateTimeOriginal");
        const QString when = QStringLiteral("2024:05:06 07:08:09");
        const QString profile = QStringLiteral("ICC_Profile:ProfileDescription");
        const QString srgb = QStringLiteral("sRGB built-in");
        // In UTC, a.jpg was taken at 05:08:09 and b.jpg at 06:00:00, so a.jpg's time is used
        // although b.jpg's clock reads earlier.
        QTest::newRow("JPEG") << QStringList{"-o", "out.jpg", "a.jpg", "b.jpg"} << exifDate << when
                              << profile << srgb << "JFIF:XResolution" << 300.0 << QStringList();
        QTest::newRow("JPEG's EXIF resolution and offset")
            << QStringList{"-o", "out.jpg", "a.jpg", "b.jpg"} << "ExifIFD:OffsetTimeOriginal"
            << "+02:00" << profile << srgb << "IFD0:XResolution" << 300.0 << QStringList();
        // 300 dots per inch is 300 / 0.0254, about 11811 pixels per metre.
        QTest::newRow("PNG") << QStringList{"-o", "out.png", "a.jpg", "b.jpg"} << exifDate << when
                             << "PNG:SRGBRendering"
                             << "0"
                             << "PNG-pHYs:PixelsPerUnitX" << 11811.0 << QStringList();
        // TIFF carries the capture time in XMP, with a.jpg's offset appended.
        QTest::newRow("TIFF") << QStringList{"-o", "out.tif", "a.jpg", "b.jpg"}
                              << "XMP-exif:DateTimeOriginal"
                              << "2024:05:06 07:08:09+02:00" << profile << srgb
                              << "IFD0:XResolution" << 300.0 << QStringList();
        // c.jpg's 72 differs from the others' 300, so no resolution tag is written and the value
        // reads as 0.
        QTest::newRow("resolutions that differ")
            << QStringList{"-o", "out.jpg", "a.jpg", "b.jpg", "c.jpg"} << exifDate << when
            << profile << srgb << "IFD0:XResolution" << 0.0 << QStringList();
        // An empty string or 0 means the tag is absent from the output.
        QTest::newRow("JPEG, stripped") << QStringList{"--strip", "-o", "out.jpg", "a.jpg", "b.jpg"}
                                        << exifDate << "" << profile << ""
                                        << "IFD0:XResolution" << 0.0 << QStringList();
        QTest::newRow("PNG, stripped")
            << QStringList{"--strip", "-o", "out.png", "a.jpg", "b.jpg"} << exifDate << ""
            << "PNG:SRGBRendering"
            << ""
            << "PNG-pHYs:PixelsPerUnitX" << 0.0 << QStringList();
        QTest::newRow("TIFF, stripped")
            << QStringList{"--strip", "-o", "out.tif", "a.jpg"} << "XMP-exif:DateTimeOriginal"
            << "" << profile << ""
            << "IFD0:XResolution" << 0.0 << QStringList();
        // d.png's 2023 date is earlier than a.jpg's, so it wins. d.png has no resolution, so the
        // resolutions differ and none is written.
        QTest::newRow("a PNG's eXIf chunk, taken earlier")
            << QStringList{"-o", "out.jpg", "a.jpg", "d.png"} << exifDate << "2023:01:02 03:04:05"
            << profile << srgb << "IFD0:XResolution" << 0.0 << QStringList();
        // The JFIF segment is removed from both inputs, so the 240 must come from their EXIF
        // resolution.
        QTest::newRow("a camera's JPEGs: the resolution in EXIF, no JFIF segment")
            << QStringList{"-o", "out.jpg", "a.jpg", "b.jpg"} << exifDate << when << profile << srgb
            << "IFD0:XResolution" << 240.0
            << QStringList{"-JFIF:all=", "-XResolution=240", "-YResolution=240",
                           "-ResolutionUnit=inches"};
    }
    void metadata() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, dateTag);
        QFETCH(QString, date);
        QFETCH(QString, colourTag);
        QFETCH(QString, colour);
        QFETCH(QString, resolutionTag);
        QFETCH(double, resolution);
        QFETCH(QStringList, retag);
        SandBoxDir box;
        // a.jpg, taken first, lies on its side, has a GPS position and a thumbnail; c.jpg is the
        // one at 72 dots per inch.
        savePicture(box.path(), "a.jpg", patterned(40, 30, 0), "jpg");
        savePicture(box.path(), "b.jpg", patterned(30, 30, 1), "jpg");
        savePicture(box.path(), "c.jpg", patterned(30, 30, 2), "jpg");
        savePicture(box.path(), "thumb.jpg", patterned(8, 8, 3), "jpg");
        savePicture(box.path(), "d.png", patterned(30, 30, 4), "png");
        const QStringList resolution300 = {"-JFIF:XResolution=300", "-JFIF:YResolution=300",
                                           "-JFIF:ResolutionUnit=inches"};
        // "#" makes exiftool write Orientation as the raw number 6, a quarter turn. The thumbnail
        // is copied in from thumb.jpg.
        QVERIFY(exiftool(box.path(), QStringList{"-DateTimeOriginal=2024:05:06 07:08:09",
                                                 "-OffsetTimeOriginal=+02:00", "-GPSLatitude=51.5",
                                                 "-GPSLatitudeRef=N", "-Orientation#=6",
                                                 "-ThumbnailImage<=thumb.jpg", "a.jpg"} +
                                         resolution300)
                    .has_value());
        QVERIFY(exiftool(box.path(), QStringList{"-DateTimeOriginal=2024:05:06 06:00:00",
                                                 "-OffsetTimeOriginal=+00:00", "b.jpg"} +
                                         resolution300)
                    .has_value());
        QVERIFY(
            exiftool(box.path(), {"-DateTimeOriginal=2023:01:02 03:04:05", "d.png"}).has_value());
        QVERIFY(exiftool(box.path(), {"-JFIF:XResolution=72", "-JFIF:YResolution=72",
                                      "-JFIF:ResolutionUnit=inches", "c.jpg"})
                    .has_value());
        // Extra tags for a.jpg and b.jpg, applied after the others.
        if (!retag.isEmpty())
            QVERIFY(exiftool(box.path(), retag + QStringList{"a.jpg", "b.jpg"}).has_value());
        const CliRun run = runCli(arguments, box.path());
        QCOMPARE(run.errorLines, QStringList());
        QCOMPARE(run.exitCode, 0);
        const std::optional<QByteArray> json =
            exiftool(box.path(), {"-j", "-n", "-G1", "-a", arguments[arguments.indexOf("-o") + 1]});
        QVERIFY(json.has_value());
        const QJsonObject tags = QJsonDocument::fromJson(*json).array().at(0).toObject();
        // A missing tag reads as an empty string here, and as 0.0 for the resolution below.
        QCOMPARE(tags.value(dateTag).toVariant().toString(), date);
        QCOMPARE(tags.value(colourTag).toVariant().toString(), colour);
        QCOMPARE(tags.value(resolutionTag).toDouble(), resolution);
        // Every tag is scanned, so GPS, IFD1 (the thumbnail's directory), orientation, thumbnails
        // and maker notes cannot be carried over under any group.
        for (auto tag = tags.begin(); tag != tags.end(); ++tag) {
            const QString name = tag.key();
            QVERIFY2(!name.startsWith(QLatin1String("GPS")) &&
                         !name.startsWith(QLatin1String("IFD1")) &&
                         !name.contains(QLatin1String("Orientation")) &&
                         !name.contains(QLatin1String("Thumbnail")) &&
                         !name.startsWith(QLatin1String("MakerNotes")),
                     qPrintable(name));
        }
        // The picture on its side was turned upright, 30 wide and 40 high.
        QCOMPARE(readJoined(box.pathOf(arguments[arguments.indexOf("-o") + 1])).height(), 40);
    }

    // A pipe named like a picture is told at once, never waited on; the rest is joined.
    void aPipeAmongThePicturesIsToldNotWaitedOn() {
        SandBoxDir box;
        fillBox(box);
        // A named pipe with a picture's name: opening it for reading would block until a writer
        // appears.
        QCOMPARE(::mkfifo(QFile::encodeName(box.pathOf(QStringLiteral("x.jpg"))).constData(), 0600),
                 0);
        const CliRun run = runCli({QStringLiteral("a.bmp"), QStringLiteral("x.jpg")}, box.path());
        // Exit 1, one line naming x.jpg as a pipe, and a.bmp alone joined at 30 x 30; a wait on
        // the pipe would instead run into runCli's timeout.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errorLines.size(), 1);
        QVERIFY2(run.errorLines[0].contains("x.jpg") && run.errorLines[0].contains("pipe"),
                 qPrintable(run.errorLines[0]));
        QCOMPARE(readJoined(box.pathOf(QStringLiteral("joined.jpg"))).size(), QSize(30, 30));
    }

    void interruptingLeavesNoFile() {
        SandBoxDir box;
        box.fill({QStringLiteral("out/")});
        savePicture(box.path(), QStringLiteral("big.bmp"), patterned(1500, 1000, 1), "bmp");
        // One large picture listed 1000 times keeps the join busy long enough to be interrupted.
        saveBytes(box.path(), QStringLiteral("list.txt"), QByteArray("big.bmp\n").repeated(1000));
        QProcess process;
        process.setWorkingDirectory(box.path());
        process.start(cliPath(), {"--vertical", "--reduce", "1", "-o", "out/joined.jpg", "--from",
                                  "list.txt"});
        QVERIFY(process.waitForStarted());
        QTest::qWait(300);
        // Still running after 300 ms, so the signal lands in the middle of the join.
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        // After SIGINT, the program must end by itself within 30 seconds.
        QVERIFY(process.waitForFinished(30000));
        // 130 is 128 plus SIGINT's number 2, the usual status for a program ended by that signal.
        QCOMPARE(process.exitCode(), 130);
        // Neither the output nor any temporary file is left in out/.
        QCOMPARE(allNames(box.pathOf(QStringLiteral("out"))), QStringList());
    }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
