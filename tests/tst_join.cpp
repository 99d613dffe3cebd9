#include "join/joinengine.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QtEndian>
#include <turbojpeg.h>

using namespace qw;
using namespace qw::test;

namespace {

struct Report {
    int statement;
    QString description;
};

// One join in a sandbox, with everything the engine told its observer.
struct JoinRun {
    SandBoxDir box;
    QString outputName = QStringLiteral("joined.jpg");
    QList<Report> reports;
    QList<int> progress;

    QString output() const { return box.pathOf(outputName); }
    QString save(const QString& name, const QImage& image, const char* format = "bmp") {
        return savePicture(box.path(), name, image, format, 95);
    }
    QString saveBytes(const QString& name, const QByteArray& bytes) {
        return qw::test::saveBytes(box.path(), name, bytes);
    }
    QString contentOf(const QString& name) const {
        QFile file(box.pathOf(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }
    JoinOutcome join(const QStringList& paths, Formation formation, int percent = 100,
                     bool reduced = false) {
        JoinObserver observer;
        observer.progress = [this](int p) {
            progress << p;
        };
        observer.failed = [this](int statement, const QString& text) {
            reports << Report{statement, text};
        };
        return joinPictures({paths, formation, reduced, percent, output()}, observer);
    }
};

QByteArray cmykJpeg(int width, int height, const uchar cmyk[4]) {
    std::vector<uchar> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = cmyk[i % 4];
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, pixels.data(), width, 0, height, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95,
                0);
    QByteArray bytes(reinterpret_cast<const char*>(jpeg), static_cast<qsizetype>(size));
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

// A JPEG whose header promises a 16384 x 16384 picture: enough to lay out a join, which reads
// no more than headers before it checks the layout. Six of them, one above the other, make more
// than 4 GiB.
QByteArray hugeJpeg() {
    return withClaimedSize(encode(solid(16, 16, Qt::red), "jpg"), QSize(16384, 16384));
}

} // namespace

class TestJoin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Odd widths leave padding at the end of every bitmap row. The BMPs are named .jpg: they load
    // by content. The JPEG goes to the file as it is decoded, yet the background beside or below
    // it is there. A previous output is replaced, and no temporary file is left.
    void geometry_data() {
        QTest::addColumn<Formation>("formation");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QList<QPoint>>("corners");
        QTest::newRow("across") << Formation::Horizontal << QSize(102, 50)
                                << QList<QPoint>{{0, 0}, {35, 0}, {51, 0}, {52, 0}};
        QTest::newRow("down") << Formation::Vertical << QSize(50, 106)
                              << QList<QPoint>{{0, 0}, {0, 39}, {0, 55}, {0, 105}};
    }
    void geometry() {
        QFETCH(Formation, formation);
        QFETCH(QSize, canvas);
        QFETCH(QList<QPoint>, corners);
        JoinRun run;
        run.saveBytes(QStringLiteral("joined.jpg"), "the previous join");
        const QList<QImage> pictures = {patterned(35, 39, 0), solid(16, 16, Qt::black),
                                        patterned(1, 50, 2), patterned(50, 1, 3)};
        QStringList paths;
        QList<std::pair<QPoint, QImage>> placed;
        for (int i = 0; i < pictures.size(); ++i) {
            paths << run.save(QStringLiteral("p%1.jpg").arg(i), pictures[i],
                              i == 1 ? "jpg" : "bmp");
            placed.append({corners[i], pictures[i]});
        }
        const JoinOutcome outcome = run.join(paths, formation);
        QCOMPARE(outcome.written, QStringList{run.output()});
        QCOMPARE(outcome.failures, 0);
        QCOMPARE(firstDifference(readJoined(run.output()), qw::test::canvas(canvas, placed)),
                 QString());
        QCOMPARE(allNames(run.box.path()),
                 QStringList({"joined.jpg", "p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"}));
    }

    void outputIsA24BitBottomUpBitmap() {
        JoinRun run;
        run.join({run.save(QStringLiteral("a.bmp"), solid(3, 2, Qt::red))}, Formation::Horizontal);
        QFile file(run.output());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const char* data = bytes.constData();
        QCOMPARE(bytes.size(), 54 + 12 * 2); // rows of 3 pixels of 3 bytes, padded to 4
        QCOMPARE(bytes.left(2), QByteArray("BM"));
        QCOMPARE(qFromLittleEndian<quint32>(data + 2), quint32(bytes.size()));
        QCOMPARE(qFromLittleEndian<qint32>(data + 18), 3);
        QCOMPARE(qFromLittleEndian<qint32>(data + 22), 2); // positive: bottom-up
        QCOMPARE(qFromLittleEndian<quint16>(data + 28), quint16(24));
        QCOMPARE(bytes.mid(54, 3), QByteArray("\x00\x00\xff", 3)); // blue, green, red
        QCOMPARE(bytes.mid(54 + 9, 3), QByteArray(3, '\0'));       // row padding
    }

    void aRowPast16383IsCutIntoPieces() {
        JoinRun run;
        const QImage wide = patterned(16000, 2, 1);
        const QImage next = patterned(384, 3, 2);
        const JoinOutcome outcome = run.join({run.save(QStringLiteral("wide.bmp"), wide),
                                              run.save(QStringLiteral("next.bmp"), next)},
                                             Formation::Horizontal);
        QCOMPARE(outcome.written, QStringList({run.box.pathOf(QStringLiteral("joined-1.jpg")),
                                               run.box.pathOf(QStringLiteral("joined-2.jpg"))}));
        QVERIFY(!QFile::exists(run.output()));
        QCOMPARE(firstDifference(readJoined(outcome.written[0]), wide), QString());
        QCOMPARE(firstDifference(readJoined(outcome.written[1]), next), QString());
    }

    // Reduced copies are made in memory, never in the temporary folder.
    void reduced_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("JPEG at 12% (the decoder shrinks by 1/8 first)")
            << "p.jpg" << QSize(1200, 800) << 12 << QSize(144, 96);
        QTest::newRow("JPEG at 100%") << "p.jpg" << QSize(1200, 800) << 100 << QSize(1200, 800);
        QTest::newRow("a side rounding to nothing keeps one pixel")
            << "p.bmp" << QSize(1, 50) << 1 << QSize(1, 1);
        QTest::newRow("52 megapixels, past what Qt reads by default")
            << "p.bmp" << QSize(8000, 6500) << 5 << QSize(400, 325);
    }
    void reduced() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(int, percent);
        QFETCH(QSize, expected);
        JoinRun run; // its own folder is made before the temporary folder moves
        SandBoxDir temp;
        const QByteArray oldTmpDir = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        const QColor colour(200, 60, 30);
        const QString a = run.save(name, solid(size.width(), size.height(), colour),
                                   name.endsWith(".jpg") ? "jpg" : "bmp");
        run.join({a}, Formation::Vertical, percent, true);
        qputenv("TMPDIR", oldTmpDir);
        QCOMPARE(run.reports.size(), 0);
        QCOMPARE(firstDifference(readJoined(run.output()),
                                 solid(expected.width(), expected.height(), colour), 4),
                 QString());
        QCOMPARE(allNames(temp.path()), QStringList());
        QCOMPARE(allNames(run.box.path()), QStringList({"joined.jpg", name}));
    }

    void reducingAveragesNeverPicksPixels() {
        // A one-pixel checkerboard halved: averaging gives grey, picking pixels black or white.
        QImage checker(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        JoinRun run;
        run.join({run.save(QStringLiteral("checker.bmp"), checker)}, Formation::Horizontal, 50,
                 true);
        QCOMPARE(firstDifference(readJoined(run.output()), solid(32, 32, QColor(128, 128, 128)), 2),
                 QString());
    }

    void decodes_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QImage>("expected");
        const QColor teal(30, 140, 150);
        const QColor grey(90, 90, 90);
        QTest::newRow("progressive JPEG")
            << encode(solid(64, 48, teal), "jpg", 95, true) << solid(64, 48, teal);
        QTest::newRow("grayscale JPEG")
            << encode(solid(64, 48, grey).convertToFormat(QImage::Format_Grayscale8), "jpg", 95)
            << solid(64, 48, grey);
        const uchar cmyk[4] = {255, 0, 255, 255}; // as stored: inverted, so pure magenta
        QTest::newRow("CMYK JPEG") << cmykJpeg(64, 48, cmyk) << solid(64, 48, QColor(255, 0, 255));
        // Qt writes no GIF; this one is 2 x 1, its second pixel transparent.
        QImage clear = solid(2, 1, kCanvasGrey);
        clear.setPixel(0, 0, qRgb(255, 0, 0));
        QTest::newRow("GIF: transparent pixels show the background")
            << QByteArray::fromHex("47494638396102000100f00000ff000000000021f90401000001002c0"
                                   "000000002000100000202440a003b")
            << clear;
        // Stored: left half white, right half black, split on a JPEG block edge.
        QImage stored = solid(32, 16, Qt::white);
        QPainter(&stored).fillRect(16, 0, 16, 16, Qt::black);
        for (const auto& [orientation, turn] : {std::pair{3, 180}, {6, 90}, {8, 270}})
            QTest::addRow("EXIF orientation %d", orientation)
                << withExifOrientation(encode(stored, "jpg", 100), orientation)
                << stored.transformed(QTransform().rotate(turn));
    }
    void decodes() {
        QFETCH(QByteArray, file);
        QFETCH(QImage, expected);
        JoinRun run;
        run.join({run.saveBytes(QStringLiteral("picture.jpg"), file)}, Formation::Horizontal);
        QCOMPARE(run.reports.size(), 0);
        QCOMPARE(firstDifference(readJoined(run.output()), expected, 4), QString());
    }

    // Each bad picture is one report naming it; nothing takes its place, and the one before it
    // is not placed twice.
    void badInputIsReportedAndLeftOut_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("reduced");
        const QByteArray jpeg = encode(patterned(64, 48, 5), "jpg", 90);
        QTest::newRow("truncated JPEG")
            << "160382_truncated.jpeg" << jpeg.left(jpeg.size() * 6 / 10) << "damaged" << false;
        const QByteArray bmp = encode(patterned(64, 48, 5), "bmp");
        QTest::newRow("truncated BMP")
            << "cut.bmp" << bmp.left(bmp.size() * 6 / 10) << "truncated" << false;
        const QByteArray gif = QByteArray::fromHex("47494638396102000100f00000ff00000000002c00"
                                                   "0000000200010000020244");
        QTest::newRow("truncated GIF, reduced") << "cut.gif" << gif << "damaged" << true;
        const QByteArray png = encode(patterned(64, 48, 5), "png");
        QTest::newRow("truncated PNG")
            << "cut.png" << png.left(png.size() * 6 / 10) << "PNG data is damaged" << false;
        QTest::newRow("JPEG with junk after its start marker, truncated")
            << "junk.jpg" << jpeg.left(2) + QByteArray("\x12\x34", 2) + jpeg.mid(2, jpeg.size() / 2)
            << "damaged" << false;
        QTest::newRow("JPEG cut inside its header")
            << "header-only.jpg" << jpeg.left(40) << "damaged" << false;
        QTest::newRow("text named .jpg")
            << "text-with-jpeg-extension.jpg" << QByteArray("just some words\n")
            << "not a JPEG, BMP or GIF" << false;
        QTest::newRow("empty file") << "empty.bmp" << QByteArray() << "empty" << false;
        QTest::newRow("missing file, reduced")
            << "missing.jpg" << QByteArray("-") << "does not exist" << true;
    }
    void badInputIsReportedAndLeftOut() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, says);
        QFETCH(bool, reduced);
        JoinRun run;
        const QImage first = patterned(30, 20, 1);
        const QImage last = patterned(25, 31, 2);
        const QString bad = content == "-" ? run.box.pathOf(name) : run.saveBytes(name, content);
        const JoinOutcome outcome = run.join({run.save(QStringLiteral("a.bmp"), first), bad,
                                              run.save(QStringLiteral("b.bmp"), last)},
                                             Formation::Horizontal, 100, reduced);
        QCOMPARE(run.reports.size(), 1);
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(run.reports[0].statement, int(reduced ? StatementLoadReduced : StatementLoad));
        const QString& text = run.reports[0].description;
        QVERIFY2(text.contains(bad) && text.contains(says), qPrintable(text));
        QCOMPARE(firstDifference(readJoined(run.output()),
                                 canvas({55, 31}, {{{0, 0}, first}, {{30, 0}, last}})),
                 QString());
    }

    // A join that cannot write says why, once, and leaves the folder as it was.
    void failedJoinWritesNothingAndKeepsTheOldFile_data() {
        QTest::addColumn<QStringList>("pictures");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("statement");
        QTest::addColumn<QString>("says");
        QTest::newRow("nothing loadable")
            << QStringList{"gone.jpg"} << "joined.jpg" << int(StatementLoad) << "does not exist";
        // Even root cannot write under a regular file.
        QTest::newRow("a folder that is a file") << QStringList{"a.bmp"} << "a.bmp/joined.jpg"
                                                 << int(StatementWriteOutput) << "a.bmp/joined.jpg";
        QTest::newRow("more than a bitmap can hold")
            << QStringList(6, "huge.jpg") << "joined.jpg" << int(StatementWriteOutput) << "4 GiB";
    }
    void failedJoinWritesNothingAndKeepsTheOldFile() {
        QFETCH(QStringList, pictures);
        QFETCH(QString, output);
        QFETCH(int, statement);
        QFETCH(QString, says);
        JoinRun run;
        run.saveBytes(QStringLiteral("joined.jpg"), "the previous join");
        run.saveBytes(QStringLiteral("huge.jpg"), hugeJpeg());
        run.save(QStringLiteral("a.bmp"), solid(4, 4, Qt::red));
        run.outputName = output;
        for (QString& picture : pictures)
            picture = run.box.pathOf(picture);
        QVERIFY(run.join(pictures, Formation::Vertical).written.isEmpty());
        QCOMPARE(run.reports.size(), 1);
        QCOMPARE(run.reports[0].statement, statement);
        QVERIFY2(run.reports[0].description.contains(says), qPrintable(run.reports[0].description));
        QCOMPARE(run.contentOf(QStringLiteral("joined.jpg")), QStringLiteral("the previous join"));
        QCOMPARE(allNames(run.box.path()), QStringList({"a.bmp", "huge.jpg", "joined.jpg"}));
    }

    void progressIsJOfN() {
        JoinRun run;
        QStringList paths;
        for (int i = 0; i < 4; ++i)
            paths << run.save(QStringLiteral("p%1.bmp").arg(i), solid(2, 2, Qt::red));
        paths.insert(2, run.box.pathOf(QStringLiteral("gone.bmp")));
        run.join(paths, Formation::Horizontal);
        QCOMPARE(run.progress, QList<int>({20, 40, 80, 100}));
    }

    void noFileHandleOutlivesAJoin() {
        const auto openHandles = [] {
            return QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                .size();
        };
        JoinRun run;
        const QByteArray jpeg = encode(patterned(64, 48, 5), "jpg", 90);
        const QStringList paths = {
            run.save(QStringLiteral("a.jpg"), patterned(40, 30, 1), "jpg"),
            run.saveBytes(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() / 2)),
            run.save(QStringLiteral("b.bmp"), patterned(30, 20, 2)),
            run.box.pathOf(QStringLiteral("missing.gif"))};
        run.join(paths, Formation::Vertical); // once, so that every plugin is loaded
        const qsizetype before = openHandles();
        for (int i = 0; i < 3; ++i)
            run.join(paths, i % 2 ? Formation::Vertical : Formation::Horizontal, 50, i == 2);
        QCOMPARE(openHandles(), before);
    }
};

QTEST_MAIN(TestJoin)
#include "tst_join.moc"
