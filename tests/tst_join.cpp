#include "join/joinengine.h"
#include "platform/eventpump.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTest>
#include <QtEndian>
#include <turbojpeg.h>

using namespace qw;
using namespace qw::test;

namespace {

// The canvas colour the user sees, written out here rather than taken from the engine.
const QRgb kCanvasGrey = qRgb(0xF0, 0xF0, 0xF0);

struct Report {
    int statement;
    QString description;
};

// One join in a sandbox, with everything the engine told its observer.
struct JoinRun {
    SandBoxDir box;
    QList<Report> reports;
    QList<int> progress;
    std::function<void()> onYield;

    QString output() const { return box.pathOf(QStringLiteral("joined.jpg")); }

    JoinOutcome join(const QStringList& paths, Formation formation, int percent = 100,
                     bool reduced = false) {
        JoinRequest request{paths, formation, reduced, percent, output()};
        JoinObserver observer;
        observer.progress = [this](int p) {
            progress << p;
        };
        observer.yield = [this] {
            if (onYield)
                onYield();
        };
        observer.failed = [this](int statement, const QString& text) {
            reports << Report{statement, text};
        };
        return joinPictures(request, observer);
    }
};

// What a join must produce: the background, the pictures at the given corners.
QImage expectedCanvas(QSize size, const QList<std::pair<QPoint, QImage>>& pictures) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(kCanvasGrey);
    QPainter painter(&canvas);
    for (const auto& [at, picture] : pictures)
        painter.drawImage(at, picture);
    return canvas;
}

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

// A 24-bit BMP header that promises a picture but holds no pixels: enough to lay out a join.
QByteArray bmpHeaderOnly(qint32 width, qint32 height) {
    QByteArray bytes(54, '\0');
    char* p = bytes.data();
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(54, p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(width, p + 18);
    qToLittleEndian<qint32>(height, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(24, p + 28);
    return bytes;
}

} // namespace

class TestJoin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void geometry_data() {
        QTest::addColumn<Formation>("formation");
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QList<QPoint>>("corners");
        const QList<QSize> three = {{400, 300}, {200, 500}, {100, 100}};
        QTest::newRow("across 400x300, 200x500, 100x100")
            << Formation::Horizontal << three << QSize(700, 500)
            << QList<QPoint>{{0, 0}, {400, 0}, {600, 0}};
        QTest::newRow("down 400x300, 200x500, 100x100")
            << Formation::Vertical << three << QSize(400, 900)
            << QList<QPoint>{{0, 0}, {0, 300}, {0, 800}};
        // Odd widths leave padding at the end of every bitmap row.
        QTest::newRow("across odd sizes")
            << Formation::Horizontal << QList<QSize>{{35, 39}, {1, 50}, {50, 1}} << QSize(86, 50)
            << QList<QPoint>{{0, 0}, {35, 0}, {36, 0}};
        QTest::newRow("down odd sizes")
            << Formation::Vertical << QList<QSize>{{35, 39}, {1, 50}, {50, 1}} << QSize(50, 90)
            << QList<QPoint>{{0, 0}, {0, 39}, {0, 89}};
    }
    void geometry() {
        QFETCH(Formation, formation);
        QFETCH(QList<QSize>, sizes);
        QFETCH(QSize, canvas);
        QFETCH(QList<QPoint>, corners);
        JoinRun run;
        QStringList paths;
        QList<std::pair<QPoint, QImage>> placed;
        for (int i = 0; i < sizes.size(); ++i) {
            const QImage picture = patterned(sizes[i].width(), sizes[i].height(), i);
            paths << savePicture(run.box.path(), QStringLiteral("p%1.bmp").arg(i), picture, "bmp");
            placed.append({corners[i], picture});
        }
        const JoinOutcome outcome = run.join(paths, formation);
        QCOMPARE(outcome.written, QStringList{run.output()});
        QCOMPARE(outcome.failures, 0);
        const QString difference =
            firstDifference(readJoined(run.output()), expectedCanvas(canvas, placed));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void outputIsA24BitBottomUpBitmap() {
        JoinRun run;
        const QString a =
            savePicture(run.box.path(), QStringLiteral("a.bmp"), solid(3, 2, Qt::red), "bmp");
        run.join({a}, Formation::Horizontal);
        QFile file(run.output());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const int stride = 12; // 3 pixels of 3 bytes, padded to 4
        QCOMPARE(bytes.size(), 54 + stride * 2);
        QCOMPARE(bytes.left(2), QByteArray("BM"));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 2), quint32(bytes.size()));
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 18), 3);
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 22), 2); // positive: bottom-up
        QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 28), quint16(24));
        QCOMPARE(bytes.mid(54, 3), QByteArray("\x00\x00\xff", 3)); // blue, green, red
        QCOMPARE(bytes.mid(54 + 9, 3), QByteArray(3, '\0'));       // row padding
    }

    void rowOf16383FitsOneMoreCutsAPiece_data() {
        QTest::addColumn<int>("second");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("16000 + 383") << 383 << QStringList{"joined.jpg"};
        QTest::newRow("16000 + 384") << 384 << QStringList{"joined-1.jpg", "joined-2.jpg"};
    }
    void rowOf16383FitsOneMoreCutsAPiece() {
        QFETCH(int, second);
        QFETCH(QStringList, files);
        JoinRun run;
        const QImage wide = patterned(16000, 2, 1);
        const QImage next = patterned(second, 3, 2);
        const QString a = savePicture(run.box.path(), QStringLiteral("wide.bmp"), wide, "bmp");
        const QString b = savePicture(run.box.path(), QStringLiteral("next.bmp"), next, "bmp");
        const JoinOutcome outcome = run.join({a, b}, Formation::Horizontal);
        QCOMPARE(outcome.written.size(), files.size());
        for (const QString& name : files)
            QVERIFY2(QFile::exists(run.box.pathOf(name)), qPrintable(name));
        if (files.size() == 1) {
            const QImage expected =
                expectedCanvas(QSize(16000 + second, 3), {{{0, 0}, wide}, {{16000, 0}, next}});
            QCOMPARE(firstDifference(readJoined(run.output()), expected), QString());
        } else {
            QVERIFY(!QFile::exists(run.output()));
            QCOMPARE(firstDifference(readJoined(run.box.pathOf(files[0])), wide), QString());
            QCOMPARE(firstDifference(readJoined(run.box.pathOf(files[1])), next), QString());
        }
    }

    void reducedHalfOf1001x667Is500x334() {
        JoinRun run;
        const QString a = savePicture(run.box.path(), QStringLiteral("a.bmp"),
                                      solid(1001, 667, QColor(10, 120, 200)), "bmp");
        run.join({a}, Formation::Horizontal, 50, true);
        const QImage joined = readJoined(run.output());
        QCOMPARE(joined.size(), QSize(500, 334));
        QCOMPARE(firstDifference(joined, solid(500, 334, QColor(10, 120, 200))), QString());
    }

    void reducingAveragesNeverPicksPixels() {
        // A one-pixel checkerboard halved: averaging gives grey, picking pixels black or white.
        QImage checker(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        JoinRun run;
        const QString a =
            savePicture(run.box.path(), QStringLiteral("checker.bmp"), checker, "bmp");
        run.join({a}, Formation::Horizontal, 50, true);
        const QImage joined = readJoined(run.output());
        QCOMPARE(joined.size(), QSize(32, 32));
        QCOMPARE(firstDifference(joined, solid(32, 32, QColor(128, 128, 128)), 2), QString());
    }

    void reducedJpegUsesItsExactReducedSize_data() {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("40%") << 40 << QSize(480, 320);
        QTest::newRow("12% (the decoder shrinks by 1/8 first)") << 12 << QSize(144, 96);
        QTest::newRow("1% of 1200 x 800") << 1 << QSize(12, 8);
        QTest::newRow("100%") << 100 << QSize(1200, 800);
    }
    void reducedJpegUsesItsExactReducedSize() {
        QFETCH(int, percent);
        QFETCH(QSize, expected);
        JoinRun run;
        const QColor colour(200, 60, 30);
        const QString a = savePicture(run.box.path(), QStringLiteral("photo.jpg"),
                                      solid(1200, 800, colour), "jpg", 95);
        run.join({a}, Formation::Vertical, percent, true);
        const QImage joined = readJoined(run.output());
        QCOMPARE(firstDifference(joined, solid(expected.width(), expected.height(), colour), 4),
                 QString());
    }

    void aSideRoundingToNothingKeepsOnePixel() {
        JoinRun run;
        const QString a =
            savePicture(run.box.path(), QStringLiteral("dot.bmp"), solid(1, 50, Qt::red), "bmp");
        run.join({a}, Formation::Horizontal, 1, true);
        QCOMPARE(readJoined(run.output()).size(), QSize(1, 1));
    }

    void transparentGifPixelsShowTheBackground() {
        // Qt writes no GIF; this one is 2 x 1, its second pixel transparent.
        const QByteArray gif = QByteArray::fromHex("47494638396102000100f00000ff000000000021f904010"
                                                   "00001002c0000000002000100000202440a003b");
        JoinRun run;
        const QString a = saveBytes(run.box.path(), QStringLiteral("clear.gif"), gif);
        run.join({a}, Formation::Horizontal);
        QImage expected(2, 1, QImage::Format_RGB32);
        expected.setPixel(0, 0, qRgb(255, 0, 0));
        expected.setPixel(1, 0, kCanvasGrey);
        QCOMPARE(firstDifference(readJoined(run.output()), expected), QString());
    }

    void loadsByContentNotByName() {
        JoinRun run;
        const QImage picture = patterned(35, 39, 3);
        const QString a = savePicture(run.box.path(), QStringLiteral("bmp-with-jpeg-extension.jpg"),
                                      picture, "bmp");
        run.join({a}, Formation::Horizontal);
        QCOMPARE(firstDifference(readJoined(run.output()), picture), QString());
    }

    void exifOrientationIsHonoured_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("upright");
        QTest::addColumn<QColor>("topLeft");
        QTest::addColumn<QColor>("bottomRight");
        // Stored: 40 x 20, left half red, right half blue.
        QTest::newRow("1 as stored") << 1 << QSize(40, 20) << QColor(Qt::red) << QColor(Qt::blue);
        QTest::newRow("3 half a turn") << 3 << QSize(40, 20) << QColor(Qt::blue) << QColor(Qt::red);
        QTest::newRow("6 a quarter clockwise")
            << 6 << QSize(20, 40) << QColor(Qt::red) << QColor(Qt::blue);
        QTest::newRow("8 a quarter anticlockwise")
            << 8 << QSize(20, 40) << QColor(Qt::blue) << QColor(Qt::red);
    }
    void exifOrientationIsHonoured() {
        QFETCH(int, orientation);
        QFETCH(QSize, upright);
        QFETCH(QColor, topLeft);
        QFETCH(QColor, bottomRight);
        QImage stored = solid(40, 20, Qt::red);
        QPainter(&stored).fillRect(20, 0, 20, 20, Qt::blue);
        JoinRun run;
        const QString a = saveBytes(run.box.path(), QStringLiteral("turned.jpg"),
                                    withExifOrientation(encode(stored, "jpg", 100), orientation));
        run.join({a}, Formation::Horizontal);
        const QImage joined = readJoined(run.output());
        QCOMPARE(joined.size(), upright);
        QCOMPARE(firstDifference(joined.copy(0, 0, 4, 4), solid(4, 4, topLeft), 8), QString());
        QCOMPARE(firstDifference(joined.copy(upright.width() - 4, upright.height() - 4, 4, 4),
                                 solid(4, 4, bottomRight), 8),
                 QString());
    }

    void jpegVariantsDecode_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QColor>("colour");
        const QColor teal(30, 140, 150);
        QByteArray progressive;
        {
            QBuffer buffer(&progressive);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpg");
            writer.setProgressiveScanWrite(true);
            writer.setQuality(95);
            writer.write(solid(64, 48, teal));
        }
        QTest::newRow("progressive") << progressive << teal;
        QTest::newRow("grayscale")
            << encode(solid(64, 48, QColor(90, 90, 90)).convertToFormat(QImage::Format_Grayscale8),
                      "jpg", 95)
            << QColor(90, 90, 90);
        const uchar cmyk[4] = {255, 0, 255, 255}; // as stored: inverted, so pure magenta
        QTest::newRow("CMYK") << cmykJpeg(64, 48, cmyk) << QColor(255, 0, 255);
    }
    void jpegVariantsDecode() {
        QFETCH(QByteArray, jpeg);
        QFETCH(QColor, colour);
        JoinRun run;
        const QString a = saveBytes(run.box.path(), QStringLiteral("variant.jpg"), jpeg);
        run.join({a}, Formation::Horizontal);
        QCOMPARE(run.reports.size(), 0);
        const QImage joined = readJoined(run.output());
        QCOMPARE(firstDifference(joined, solid(64, 48, colour), 4), QString());
        // Qt's own reader agrees, CMYK conventions included.
        QCOMPARE(firstDifference(joined, QImage::fromData(jpeg), 4), QString());
    }

    void jpegRowsMeetTheBackground_data() {
        QTest::addColumn<Formation>("formation");
        // A JPEG at its own size goes to the file as it is decoded; the background beside or
        // below it must still be there.
        QTest::newRow("across, below a JPEG shorter than its neighbours") << Formation::Horizontal;
        QTest::newRow("down, beside a JPEG narrower than its neighbours") << Formation::Vertical;
    }
    void jpegRowsMeetTheBackground() {
        QFETCH(Formation, formation);
        const bool across = formation == Formation::Horizontal;
        JoinRun run;
        const QImage other = across ? patterned(10, 90, 1) : patterned(60, 2, 2);
        const QColor teal(30, 140, 150);
        const QString a = savePicture(run.box.path(), QStringLiteral("a.bmp"), other, "bmp");
        const QString b =
            savePicture(run.box.path(), QStringLiteral("b.jpg"), solid(40, 40, teal), "jpg", 95);
        run.join({a, b, a}, formation);
        const QImage expected = across
                                    ? expectedCanvas(QSize(60, 90), {{{0, 0}, other},
                                                                     {{10, 0}, solid(40, 40, teal)},
                                                                     {{50, 0}, other}})
                                    : expectedCanvas(QSize(60, 44), {{{0, 0}, other},
                                                                     {{0, 2}, solid(40, 40, teal)},
                                                                     {{0, 42}, other}});
        QCOMPARE(firstDifference(readJoined(run.output()), expected, 4), QString());
    }

    void badInputIsReportedAndLeftOut_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("says");
        const QByteArray jpeg = encode(patterned(64, 48, 5), "jpg", 90);
        QTest::newRow("truncated JPEG")
            << "160382_truncated.jpeg" << jpeg.left(jpeg.size() * 6 / 10) << "damaged";
        QTest::newRow("JPEG cut inside its header")
            << "header-only.jpg" << jpeg.left(40) << "damaged";
        QTest::newRow("text named .jpg")
            << "text-with-jpeg-extension.jpg" << QByteArray("just some words\n")
            << "not a JPEG, BMP or GIF";
        QTest::newRow("empty file") << "empty.bmp" << QByteArray() << "empty";
        QTest::newRow("missing file") << "missing.jpg" << QByteArray("-") << "does not exist";
    }
    void badInputIsReportedAndLeftOut() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, says);
        JoinRun run;
        const QImage first = patterned(30, 20, 1);
        const QImage last = patterned(25, 31, 2);
        const QString a = savePicture(run.box.path(), QStringLiteral("a.bmp"), first, "bmp");
        const QString bad =
            content == "-" ? run.box.pathOf(name) : saveBytes(run.box.path(), name, content);
        const QString b = savePicture(run.box.path(), QStringLiteral("b.bmp"), last, "bmp");
        const JoinOutcome outcome = run.join({a, bad, b}, Formation::Horizontal);
        QCOMPARE(run.reports.size(), 1);
        QCOMPARE(run.reports[0].statement, int(StatementLoad));
        QVERIFY2(run.reports[0].description.contains(bad), qPrintable(run.reports[0].description));
        QVERIFY2(run.reports[0].description.contains(says), qPrintable(run.reports[0].description));
        QCOMPARE(outcome.failures, 1);
        // Nothing takes the bad picture's place, and the one before it is not placed twice.
        const QImage expected = expectedCanvas(QSize(55, 31), {{{0, 0}, first}, {{30, 0}, last}});
        QCOMPARE(firstDifference(readJoined(run.output()), expected), QString());
    }

    void reducedModeReportsLoadingUnderItsOwnStatement() {
        JoinRun run;
        const QString a =
            savePicture(run.box.path(), QStringLiteral("a.bmp"), solid(4, 4, Qt::red), "bmp");
        run.join({run.box.pathOf(QStringLiteral("gone.jpg")), a}, Formation::Vertical, 50, true);
        QCOMPARE(run.reports.size(), 1);
        QCOMPARE(run.reports[0].statement, int(StatementLoadReduced));
    }

    void nothingLoadableWritesNothing() {
        JoinRun run;
        const JoinOutcome outcome =
            run.join({run.box.pathOf(QStringLiteral("gone.jpg"))}, Formation::Horizontal);
        QVERIFY(outcome.written.isEmpty());
        QCOMPARE(allNames(run.box.path()), QStringList());
    }

    void unwritableFolderIsReportedAndLeavesNoFile() {
        JoinRun run;
        run.box.fill({QStringLiteral("plain-file")});
        const QString a =
            savePicture(run.box.path(), QStringLiteral("a.bmp"), solid(4, 4, Qt::red), "bmp");
        // A path under a regular file cannot be written, even by root.
        JoinRequest request{{a},
                            Formation::Horizontal,
                            false,
                            100,
                            run.box.pathOf(QStringLiteral("plain-file/joined.jpg"))};
        QList<Report> reports;
        JoinObserver observer;
        observer.failed = [&](int statement, const QString& text) {
            reports << Report{statement, text};
        };
        const JoinOutcome outcome = joinPictures(request, observer);
        QVERIFY(outcome.written.isEmpty());
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].statement, int(StatementWriteOutput));
        QVERIFY2(reports[0].description.contains(request.outputPath),
                 qPrintable(reports[0].description));
        QCOMPARE(allNames(run.box.path()), QStringList({"a.bmp", "plain-file"}));
    }

    void anOutputNoBitmapCanHoldIsRefusedAndTheOldOneKept() {
        JoinRun run;
        saveBytes(run.box.path(), QStringLiteral("joined.jpg"), "the previous join");
        // Six of the largest bitmaps Qt reads, one above the other, make more than 4 GiB.
        const QString huge = saveBytes(run.box.path(), QStringLiteral("16384x16384.bmp"),
                                       bmpHeaderOnly(16384, 16384));
        const JoinOutcome outcome = run.join(QStringList(6, huge), Formation::Vertical);
        QVERIFY(outcome.written.isEmpty());
        QCOMPARE(run.reports.size(), 1);
        QCOMPARE(run.reports[0].statement, int(StatementWriteOutput));
        QVERIFY2(run.reports[0].description.contains(QStringLiteral("4 GiB")),
                 qPrintable(run.reports[0].description));
        QFile old(run.output());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the previous join"));
        QCOMPARE(allNames(run.box.path()), QStringList({"16384x16384.bmp", "joined.jpg"}));
    }

    void anExistingOutputIsReplaced() {
        JoinRun run;
        saveBytes(run.box.path(), QStringLiteral("joined.jpg"), "the previous join");
        const QImage picture = patterned(7, 5, 1);
        const QString a = savePicture(run.box.path(), QStringLiteral("a.bmp"), picture, "bmp");
        run.join({a}, Formation::Horizontal);
        QCOMPARE(firstDifference(readJoined(run.output()), picture), QString());
        QCOMPARE(allNames(run.box.path()), QStringList({"a.bmp", "joined.jpg"}));
    }

    void anInterruptedJoinLeavesNoFileAndKeepsTheOldOne() {
        JoinRun run;
        saveBytes(run.box.path(), QStringLiteral("joined.jpg"), "the previous join");
        QStringList paths;
        for (int i = 0; i < 4; ++i)
            paths << savePicture(run.box.path(), QStringLiteral("p%1.bmp").arg(i),
                                 patterned(300, 200, i), "bmp");
        int yields = 0;
        // Past the headers and into the writing of the pictures.
        run.onYield = [&] {
            if (++yields == 7)
                throw Interrupted{};
        };
        bool interrupted = false;
        try {
            run.join(paths, Formation::Vertical);
        } catch (const Interrupted&) {
            interrupted = true;
        }
        QVERIFY(interrupted);
        QVERIFY(!run.progress.isEmpty());
        QFile old(run.output());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the previous join"));
        QCOMPARE(allNames(run.box.path()),
                 QStringList({"joined.jpg", "p0.bmp", "p1.bmp", "p2.bmp", "p3.bmp"}));
    }

    void progressIsJOfN() {
        JoinRun run;
        QStringList paths;
        for (int i = 0; i < 4; ++i)
            paths << savePicture(run.box.path(), QStringLiteral("p%1.bmp").arg(i),
                                 solid(2, 2, Qt::red), "bmp");
        paths.insert(2, run.box.pathOf(QStringLiteral("gone.bmp")));
        run.join(paths, Formation::Horizontal);
        QCOMPARE(run.progress, QList<int>({20, 40, 80, 100}));
    }

    void reducedCopiesStayInMemory() {
        JoinRun run; // its own folder is made before the temporary folder moves
        SandBoxDir temp;
        const QByteArray oldTemp = qgetenv("TEMP");
        const QByteArray oldTmpDir = qgetenv("TMPDIR");
        qputenv("TEMP", temp.path().toLocal8Bit());
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        const QString a =
            savePicture(run.box.path(), QStringLiteral("a.jpg"), patterned(90, 60, 1), "jpg");
        const QString b =
            savePicture(run.box.path(), QStringLiteral("b.bmp"), patterned(30, 20, 2), "bmp");
        run.join({a, b}, Formation::Horizontal, 50, true);
        qputenv("TEMP", oldTemp);
        qputenv("TMPDIR", oldTmpDir);
        QCOMPARE(readJoined(run.output()).size(), QSize(60, 30));
        QCOMPARE(allNames(temp.path()), QStringList());
        QCOMPARE(allNames(run.box.path()), QStringList({"a.jpg", "b.bmp", "joined.jpg"}));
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
            savePicture(run.box.path(), QStringLiteral("a.jpg"), patterned(40, 30, 1), "jpg"),
            saveBytes(run.box.path(), QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() / 2)),
            savePicture(run.box.path(), QStringLiteral("b.bmp"), patterned(30, 20, 2), "bmp"),
            run.box.pathOf(QStringLiteral("missing.gif"))};
        run.join(paths, Formation::Vertical); // once, so that every plugin is loaded
        const qsizetype before = openHandles();
        for (int i = 0; i < 3; ++i)
            run.join(paths, i % 2 ? Formation::Vertical : Formation::Horizontal, 50, i == 2);
        QCOMPARE(openHandles(), before);
    }

    void aFiftyMegapixelPictureLoads() {
        // Qt's reader refuses anything above 128 MB of pixels unless told otherwise.
        JoinRun run;
        const QString big = savePicture(run.box.path(), QStringLiteral("52-megapixels.bmp"),
                                        solid(8000, 6500, QColor(40, 80, 120)), "bmp");
        run.join({big}, Formation::Horizontal, 5, true);
        QCOMPARE(run.reports.size(), 0);
        QCOMPARE(firstDifference(readJoined(run.output()), solid(400, 325, QColor(40, 80, 120))),
                 QString());
    }
};

QTEST_MAIN(TestJoin)
#include "tst_join.moc"
