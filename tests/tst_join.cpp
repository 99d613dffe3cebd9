#include "engine/joinengine.h"
#include "support/filesizelimit.h"
#include "support/pictures.h"
#include "support/readback.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <sys/stat.h>
#include <unistd.h>

using namespace qw;
using namespace qw::test;

namespace {

using Report = JoinFailure;

// The threads this process runs, from the kernel's own count.
int threadCount() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// One join in a sandbox, with everything the engine told its observer.
struct JoinRun {
    SandBoxDir box;
    QString outputName = QStringLiteral("joined.jpg");
    OutputFormat format = OutputFormat::Bmp;
    int pieceWidth = kMaxRowWidth;
    int across = 0;
    int margin = 0;
    // The most threads the process ran while the join told its progress.
    int mostThreads = 0;
    // Set when the first progress is told, when cancelAtProgress.
    bool cancelAtProgress = false;
    // Set when the last picture is in place, with nothing left before the rename.
    bool cancelAtEnd = false;
    std::atomic<bool> cancel = false;
    QList<Report> reports;
    QList<int> progress;

    QString output() const {
        if (outputName.isEmpty() || QDir::isAbsolutePath(outputName))
            return outputName;
        return box.pathOf(outputName);
    }
    QString save(const QString& name, const QImage& image, const char* type = "bmp") {
        return savePicture(box.path(), name, image, type, 95);
    }
    QString saveBytes(const QString& name, const QByteArray& bytes) {
        return qw::test::saveBytes(box.path(), name, bytes);
    }
    QString contentOf(const QString& name) const {
        QFile file(box.pathOf(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }
    JoinRequest request(const QStringList& paths, Formation formation, int percent = 100,
                        bool reduced = false) const {
        JoinRequest request;
        request.paths = paths;
        request.formation = formation;
        request.reduced = reduced;
        request.percent = percent;
        request.outputPath = output();
        request.format = format;
        request.pieceWidth = pieceWidth;
        request.across = across;
        request.margin = margin;
        return request;
    }
    JoinOutcome join(const QStringList& paths, Formation formation, int percent = 100,
                     bool reduced = false) {
        JoinObserver observer;
        observer.progress = [this](int p) {
            progress << p;
            mostThreads = std::max(mostThreads, threadCount());
            if (cancelAtProgress || (cancelAtEnd && p == 100))
                cancel = true;
        };
        observer.failed = [this](const JoinFailure& failure) {
            reports << failure;
        };
        observer.cancelled = &cancel;
        return joinPictures(request(paths, formation, percent, reduced), observer);
    }
    // The joined file as written, TIFF through libtiff, the others through Qt.
    QImage readBack(const QString& path) const {
        return format == OutputFormat::Tiff ? readTiff(path) : readJoined(path);
    }
};

// A JPEG decoded by libjpeg's own djpeg, not by the program (as a BMP: Qt reads no PPM past
// 32767 pixels a side).
QImage readWithDjpeg(const QString& path) {
    QProcess djpeg;
    // Without fancy upsampling, colour does not bleed across the blocks' edges.
    djpeg.start(QStringLiteral("djpeg"),
                {QStringLiteral("-bmp"), QStringLiteral("-nosmooth"), path});
    if (!djpeg.waitForFinished(60000) || djpeg.exitCode() != 0) {
        qWarning("djpeg: %s", djpeg.readAllStandardError().constData());
        return {};
    }
    return QImage::fromData(djpeg.readAllStandardOutput(), "bmp");
}

// A JPEG whose header promises a 16384 x 16384 picture: enough to lay out a join, which reads
// no more than headers before it checks the layout. Six of them, one above the other, make more
// than 4 GiB.
QByteArray hugeJpeg() {
    return withClaimedSize(encode(solid(16, 16, Qt::red), "jpg"), QSize(16384, 16384));
}

// Smooth and of muted colours like a photo, where a JPEG at quality 92 is expected to be
// faithful even across the hard edges between pictures.
QImage photoLike(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb(120 + x * 80 / width + seed * 5, 140 + y * 60 / height,
                                100 + (x + y) * 90 / (width + height) + seed * 4));
    return image;
}

// A JPEG, a progressive one, one to be turned upright and bitmaps, at odd sizes and 1 pixel
// thin: both decoding paths (bands and whole pictures) and every edge of the layout. For a JPEG
// output the thin ones are 17 pixels, as a picture of edges alone is no test of its fidelity.
QStringList mixedPictures(JoinRun& run, bool photo) {
    const auto picture = [photo](int width, int height, int seed) {
        return photo ? photoLike(width == 1 ? 17 : width, height == 1 ? 17 : height, seed)
                     : patterned(width, height, seed);
    };
    return {run.save(QStringLiteral("tall.jpg"), picture(157, 203, 1), "jpg"),
            run.save(QStringLiteral("odd.bmp"), picture(35, 39, 2)),
            run.saveBytes(QStringLiteral("progressive.jpg"),
                          encode(picture(67, 131, 3), "jpg", 95, true)),
            run.save(QStringLiteral("thin.bmp"), picture(1, 50, 4)),
            run.saveBytes(QStringLiteral("turned.jpg"),
                          withExifOrientation(encode(picture(45, 29, 5), "jpg", 95), 6)),
            run.save(QStringLiteral("flat.bmp"), picture(50, 1, 6))};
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
        QTest::newRow("CMYK JPEG")
            << cmykJpeg(64, 48, cmyk, 95) << solid(64, 48, QColor(255, 0, 255));
        // Qt writes no GIF; this one is 2 x 1, its second pixel transparent.
        QImage clear = solid(2, 1, kCanvasGrey);
        clear.setPixel(0, 0, qRgb(255, 0, 0));
        QTest::newRow("GIF: transparent pixels show the background")
            << QByteArray::fromHex("47494638396102000100f00000ff000000000021f90401000001002c0"
                                   "000000002000100000202440a003b")
            << clear;
        // Stored: white with one black block at the top right, on JPEG block edges, so that
        // every mirror and turn of it differs from every other.
        QImage stored = solid(32, 16, Qt::white);
        QPainter(&stored).fillRect(16, 0, 16, 8, Qt::black);
        for (const auto& [orientation, turn] : {std::pair{3, 180}, {6, 90}, {8, 270}})
            QTest::addRow("EXIF orientation %d", orientation)
                << withExifOrientation(encode(stored, "jpg", 100), orientation)
                << stored.transformed(QTransform().rotate(turn));
        // The mirrored ones, as EXIF defines them: 2 mirrors left to right, 4 top to bottom,
        // 5 is the transpose (a quarter turn clockwise, then mirrored left to right) and 7 the
        // transverse (the same turn, then mirrored top to bottom).
        const QImage turned = stored.transformed(QTransform().rotate(90));
        for (const auto& [orientation, expected] : {std::pair{2, stored.mirrored(true, false)},
                                                    {4, stored.mirrored(false, true)},
                                                    {5, turned.mirrored(true, false)},
                                                    {7, turned.mirrored(false, true)}})
            QTest::addRow("EXIF orientation %d", orientation)
                << withExifOrientation(encode(stored, "jpg", 100), orientation) << expected;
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
            << "not a JPEG, PNG, HEIF, TIFF, WebP, BMP or GIF" << false;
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
        QCOMPARE(run.reports[0].kind,
                 reduced ? JoinFailureKind::ReducedLoad : JoinFailureKind::Load);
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
        QTest::addColumn<JoinFailureKind>("kind");
        QTest::addColumn<QString>("says");
        QTest::addColumn<OutputFormat>("format");
        const auto bmp = OutputFormat::Bmp;
        QTest::newRow("nothing loadable") << QStringList{"gone.jpg"} << "joined.jpg"
                                          << JoinFailureKind::Load << "does not exist" << bmp;
        // Even root cannot write under a regular file.
        QTest::newRow("a folder that is a file")
            << QStringList{"a.bmp"} << "a.bmp/joined.jpg" << JoinFailureKind::OutputWrite
            << "a.bmp/joined.jpg" << bmp;
        QTest::newRow("more than a bitmap can hold")
            << QStringList(6, "huge.jpg") << "joined.jpg" << JoinFailureKind::OutputWrite << "4 GiB"
            << bmp;
        QTest::newRow("no output named")
            << QStringList{"a.bmp"} << "" << JoinFailureKind::NoOutput << "No output folder" << bmp;
        QTest::newRow("a PNG in a folder that is a file")
            << QStringList{"a.bmp"} << "a.bmp/joined.png" << JoinFailureKind::OutputWrite
            << "a.bmp/joined.png" << OutputFormat::Png;
        // Refused from the layout alone: the huge pictures hold no pixels to decode.
        QTest::newRow("a JPEG past 65500 pixels high")
            << QStringList(5, "huge.jpg") << "joined.jpg" << JoinFailureKind::OutputWrite
            << "PNG or TIFF" << OutputFormat::Jpeg;
    }
    void failedJoinWritesNothingAndKeepsTheOldFile() {
        QFETCH(QStringList, pictures);
        QFETCH(QString, output);
        QFETCH(JoinFailureKind, kind);
        QFETCH(QString, says);
        QFETCH(OutputFormat, format);
        JoinRun run;
        run.format = format;
        run.saveBytes(QStringLiteral("joined.jpg"), "the previous join");
        run.saveBytes(QStringLiteral("huge.jpg"), hugeJpeg());
        run.save(QStringLiteral("a.bmp"), solid(4, 4, Qt::red));
        run.outputName = output;
        for (QString& picture : pictures)
            picture = run.box.pathOf(picture);
        QVERIFY(run.join(pictures, Formation::Vertical).written.isEmpty());
        QCOMPARE(run.reports.size(), 1);
        QCOMPARE(run.reports[0].kind, kind);
        QVERIFY2(run.reports[0].description.contains(says), qPrintable(run.reports[0].description));
        QCOMPARE(run.contentOf(QStringLiteral("joined.jpg")), QStringLiteral("the previous join"));
        QCOMPARE(allNames(run.box.path()), QStringList({"a.bmp", "huge.jpg", "joined.jpg"}));
    }

    // Each format read back and compared with the bitmap join of the same list: lossless ones
    // exactly, JPEG by its signal to noise at quality 92. Pieces as the bitmap's.
    void formatsMatchTheBitmapJoin_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::addColumn<Formation>("formation");
        QTest::addColumn<int>("pieceWidth");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("large"); // with a JPEG large enough to be reduced band by band
        const auto across = Formation::Horizontal;
        const auto down = Formation::Vertical;
        for (const auto& [format, name] : {std::pair{OutputFormat::Png, "PNG"},
                                           {OutputFormat::Tiff, "TIFF"},
                                           {OutputFormat::Jpeg, "JPEG"}}) {
            QTest::addRow("%s across", name)
                << format << across << kMaxRowWidth << 100 << 1 << false;
            QTest::addRow("%s down", name) << format << down << kMaxRowWidth << 100 << 1 << false;
            QTest::addRow("%s across in pieces", name)
                << format << across << 100 << 100 << 4 << false;
            QTest::addRow("%s down at 43%%", name)
                << format << down << kMaxRowWidth << 43 << 1 << false;
            QTest::addRow("%s across at 43%%, a large JPEG reduced in bands", name)
                << format << across << kMaxRowWidth << 43 << 1 << true;
        }
    }
    void formatsMatchTheBitmapJoin() {
        QFETCH(OutputFormat, format);
        QFETCH(Formation, formation);
        QFETCH(int, pieceWidth);
        QFETCH(int, percent);
        QFETCH(int, pieces);
        QFETCH(bool, large);
        JoinRun bitmap;
        const bool jpeg = format == OutputFormat::Jpeg;
        QStringList paths = mixedPictures(bitmap, jpeg);
        if (large)
            paths << bitmap.save(QStringLiteral("large.jpg"), photoLike(2001, 1403, 7), "jpg");
        bitmap.pieceWidth = pieceWidth;
        const JoinOutcome expected = bitmap.join(paths, formation, percent, percent < 100);
        QCOMPARE(expected.written.size(), pieces);

        JoinRun run;
        run.outputName = QStringLiteral("joined.out");
        run.format = format;
        run.pieceWidth = pieceWidth;
        run.saveBytes(run.outputName, "the previous join");
        const JoinOutcome outcome = run.join(paths, formation, percent, percent < 100);
        QCOMPARE(run.reports.size(), 0);
        QCOMPARE(outcome.written.size(), pieces);
        for (int k = 0; k < pieces; ++k) {
            const QImage want = readJoined(expected.written[k]);
            const QImage got = run.readBack(outcome.written[k]);
            QVERIFY2(!got.isNull(), qPrintable(outcome.written[k]));
            if (!jpeg) {
                QCOMPARE(firstDifference(got, want), QString());
                continue;
            }
            QCOMPARE(got.size(), want.size());
            const double measured = psnr(got, want);
            QVERIFY2(measured >= 40, qPrintable(QStringLiteral("%1 dB").arg(measured)));
        }
        if (pieces > 1)
            QCOMPARE(run.contentOf(run.outputName), QStringLiteral("the previous join"));
        else
            QCOMPARE(outcome.written, QStringList{run.output()});
        QCOMPARE(allNames(run.box.path()).filter(QLatin1String(".joined")), QStringList());
    }

    // Pictures cut short, of every kind, are found from their bytes before anything is composed
    // and cost no restart; however many turn out damaged inside their coded data while they
    // decode, the join starts again once. Each is reported once, and the others are joined as
    // if they alone were listed.
    void damageCostsOneRestart_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::addColumn<Formation>("formation");
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("damagedInside");
        for (const auto& [format, name] :
             {std::pair{OutputFormat::Bmp, "bitmap"}, {OutputFormat::Png, "PNG"}}) {
            QTest::addRow("%s across, 9 cut", name) << format << Formation::Horizontal << 9 << 0;
            QTest::addRow("%s down, 9 cut", name) << format << Formation::Vertical << 9 << 0;
            QTest::addRow("%s across, 9 damaged inside", name)
                << format << Formation::Horizontal << 0 << 9;
            QTest::addRow("%s down, 9 damaged inside", name)
                << format << Formation::Vertical << 0 << 9;
            QTest::addRow("%s down, 9 cut and 9 damaged inside", name)
                << format << Formation::Vertical << 9 << 9;
            QTest::addRow("%s down, 1 damaged inside", name)
                << format << Formation::Vertical << 0 << 1;
            QTest::addRow("%s down, none damaged", name) << format << Formation::Vertical << 0 << 0;
        }
    }
    void damageCostsOneRestart() {
        QFETCH(OutputFormat, format);
        QFETCH(Formation, formation);
        QFETCH(int, cut);
        QFETCH(int, damagedInside);
        JoinRun run;
        run.format = format;
        QStringList all;
        QStringList good;
        QStringList expectedReports;
        for (int i = 0; i < 9; ++i) {
            good << run.save(QStringLiteral("good%1.bmp").arg(i), patterned(31 + i, 70 - i, i));
            all << good.last();
            if (i < cut) {
                // Every kind, cut at different depths.
                const QImage picture = patterned(90, 130, i);
                const char* types[] = {"jpg", "png", "bmp"};
                const QByteArray bytes = encode(picture, types[i % 3], 90, i % 2 == 0);
                all << run.saveBytes(QStringLiteral("cut%1.%2").arg(i).arg(types[i % 3]),
                                     bytes.left(bytes.size() * (3 + i % 6) / 10));
                expectedReports << all.last();
            }
            if (i < damagedInside) {
                // The same length and every marker in place, but a stretch of the coded data
                // zeroed: only the decoder can tell.
                QByteArray jpeg = encode(patterned(90, 130, i + 20), "jpg", 90);
                const qsizetype from = jpeg.size() * 4 / 10;
                jpeg.replace(from, jpeg.size() - 2 - from, QByteArray(jpeg.size() - 2 - from, 0));
                all << run.saveBytes(QStringLiteral("inside%1.jpg").arg(i), jpeg);
                expectedReports << all.last();
            }
        }
        const JoinOutcome outcome = run.join(all, formation);
        QStringList reported;
        for (const Report& report : run.reports) {
            QCOMPARE(report.kind, JoinFailureKind::Load);
            QVERIFY2(report.description.contains("damaged") ||
                         report.description.contains("truncated"),
                     qPrintable(report.description));
            reported << report.description.section(QLatin1Char('"'), 1, 1);
        }
        // Those cut are reported from the headers, those damaged inside after the restart.
        reported.sort();
        expectedReports.sort();
        QCOMPARE(reported, expectedReports);
        QCOMPARE(outcome.restarts, damagedInside > 0 ? 1 : 0);

        JoinRun alone;
        alone.join(good, formation);
        QCOMPARE(firstDifference(readJoined(outcome.written.value(0)), readJoined(alone.output())),
                 QString());
    }

    // A disk that fills while the rows go out: one report, the old output kept, nothing left.
    void fullDiskKeepsTheOldFile_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::addColumn<Formation>("formation");
        for (const auto& [format, name] : {std::pair{OutputFormat::Jpeg, "JPEG"},
                                           {OutputFormat::Png, "PNG"},
                                           {OutputFormat::Tiff, "TIFF"}}) {
            QTest::addRow("%s across", name) << format << Formation::Horizontal;
            QTest::addRow("%s down", name) << format << Formation::Vertical;
        }
    }
    void fullDiskKeepsTheOldFile() {
        QFETCH(OutputFormat, format);
        QFETCH(Formation, formation);
        JoinRun run;
        run.format = format;
        run.saveBytes(QStringLiteral("joined.jpg"), "the previous join");
        // Noise compresses to little, so each format's file passes the limit mid-way.
        QImage noise(301, 211, QImage::Format_RGB32);
        quint32 state = 7;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, (state = state * 1664525u + 1013904223u) >> 8);
        const QStringList paths = {run.save(QStringLiteral("a.bmp"), noise),
                                   run.save(QStringLiteral("b.bmp"), noise.mirrored())};
        const QStringList before = allNames(run.box.path());
        JoinOutcome outcome;
        {
            const FileSizeLimit full(64 * 1024);
            outcome = run.join(paths, formation);
        }
        QCOMPARE(outcome.written, QStringList());
        QCOMPARE(run.reports.size(), 1);
        QCOMPARE(run.reports[0].kind, JoinFailureKind::OutputWrite);
        QVERIFY2(run.reports[0].description.contains(run.output()),
                 qPrintable(run.reports[0].description));
        QCOMPARE(run.contentOf(QStringLiteral("joined.jpg")), QStringLiteral("the previous join"));
        QCOMPARE(allNames(run.box.path()), before);
    }

    // A cancelled join removes every file it had begun and keeps the old output.
    void cancelLeavesNothing_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::addColumn<Formation>("formation");
        QTest::addColumn<bool>("atEnd");
        for (const auto& [format, name] : {std::pair{OutputFormat::Bmp, "bitmap"},
                                           {OutputFormat::Jpeg, "JPEG"},
                                           {OutputFormat::Png, "PNG"},
                                           {OutputFormat::Tiff, "TIFF"}}) {
            QTest::addRow("%s across", name) << format << Formation::Horizontal << false;
            QTest::addRow("%s down", name) << format << Formation::Vertical << false;
            QTest::addRow("%s, just before the rename", name)
                << format << Formation::Horizontal << true;
        }
    }
    void cancelLeavesNothing() {
        QFETCH(OutputFormat, format);
        QFETCH(Formation, formation);
        QFETCH(bool, atEnd);
        JoinRun run;
        run.format = format;
        run.cancelAtProgress = !atEnd;
        run.cancelAtEnd = atEnd;
        run.saveBytes(QStringLiteral("joined.jpg"), "the previous join");
        const QStringList paths = {run.save(QStringLiteral("a.jpg"), patterned(40, 30, 1), "jpg"),
                                   run.save(QStringLiteral("b.bmp"), patterned(30, 300, 2)),
                                   run.save(QStringLiteral("c.jpg"), patterned(50, 200, 3), "jpg")};
        const QStringList before = allNames(run.box.path());
        const JoinOutcome outcome = run.join(paths, formation);
        QVERIFY(outcome.cancelled);
        QCOMPARE(outcome.written, QStringList());
        QCOMPARE(run.reports.size(), 0);
        QCOMPARE(run.contentOf(QStringLiteral("joined.jpg")), QStringLiteral("the previous join"));
        QCOMPARE(allNames(run.box.path()), before);
    }

    // However many pictures a band reaches, they decode on the join's fixed pool of threads:
    // small ones read whole, large upright ones band by band, none with a thread of its own.
    void manyPicturesDecodeOnAFixedPool_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("side"); // of each picture
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("across");
        QTest::addColumn<int>("pieceWidth");
        QTest::addColumn<QSize>("first"); // the first file written
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("tolerance"); // of each channel
        QTest::newRow("16383 one-pixel PNGs in a row, into a PNG")
            << OutputFormat::Png << 16383 << QSize(1, 1) << QByteArray("png") << 0 << kMaxRowWidth
            << QSize(16383, 1) << 1 << 0;
        QTest::newRow("40000 across, into a TIFF")
            << OutputFormat::Tiff << 40000 << QSize(1, 1) << QByteArray("png") << 40000
            << kMaxRowWidth << QSize(40000, 1) << 1 << 0;
        QTest::newRow("40000 in the window's bitmap, in pieces of 10000")
            << OutputFormat::Bmp << 40000 << QSize(1, 1) << QByteArray("png") << 0 << 10000
            << QSize(10000, 1) << 4 << 0;
        QTest::newRow("30 large BMPs in a row, read in bands, into a PNG")
            << OutputFormat::Png << 30 << QSize(700, 600) << QByteArray("bmp") << 0 << 30000
            << QSize(21000, 600) << 1 << 0;
        QTest::newRow("40 large JPEGs in a row, read in bands, into a TIFF")
            << OutputFormat::Tiff << 40 << QSize(640, 600) << QByteArray("jpg") << 0 << 30000
            << QSize(25600, 600) << 1 << 3;
    }
    void manyPicturesDecodeOnAFixedPool() {
        QFETCH(OutputFormat, format);
        QFETCH(int, count);
        QFETCH(QSize, side);
        QFETCH(QByteArray, type);
        QFETCH(int, across);
        QFETCH(int, pieceWidth);
        QFETCH(QSize, first);
        QFETCH(int, files);
        QFETCH(int, tolerance);
        JoinRun run;
        run.outputName = QStringLiteral("row.") + formatName(format).toLower();
        run.format = format;
        run.across = across;
        run.pieceWidth = pieceWidth;
        // Seven colours in turn: a picture out of its place shows.
        const auto colour = [](int c) {
            return QColor(c * 30, 255 - c * 30, c * 10);
        };
        QStringList colours;
        for (int c = 0; c < 7; ++c)
            colours << run.save(QStringLiteral("%1.%2").arg(c).arg(QString::fromLatin1(type)),
                                solid(side.width(), side.height(), colour(c)), type.constData());
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << colours[i % 7];
        const int before = threadCount();
        const JoinOutcome outcome = run.join(paths, Formation::Horizontal);
        QCOMPARE(run.reports.size(), 0);
        QCOMPARE(outcome.written.size(), files);
        // The two decoders, the writer's compressors and Qt's own pool for converting large
        // images: each at most one a core, however many pictures.
        const int cores = QThread::idealThreadCount();
        QVERIFY2(run.mostThreads <= before + 2 + 2 * cores,
                 qPrintable(QStringLiteral("%1 threads before, %2 during the join")
                                .arg(before)
                                .arg(run.mostThreads)));
        const QImage joined = run.readBack(outcome.written.first());
        QCOMPARE(joined.size(), first);
        for (int x = 0; x < first.width(); x += 997) {
            const QColor expected = colour(x / side.width() % 7);
            const QColor got = joined.pixelColor(x, first.height() - 1);
            QVERIFY2(
                qAbs(got.red() - expected.red()) <= tolerance &&
                    qAbs(got.green() - expected.green()) <= tolerance &&
                    qAbs(got.blue() - expected.blue()) <= tolerance,
                qPrintable(
                    QStringLiteral("at %1: %2, not %3").arg(x).arg(got.name(), expected.name())));
        }
    }

    // Every file a join would write is checked before anything is decoded: one that is an input,
    // by any name, or that is not a file a picture can replace, stops the join, and every file
    // stays as it was.
    void outputsThatMustNotBeReplaced_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        const QString input = QStringLiteral("one of the pictures being joined");
        QTest::newRow("an input named like piece 1") << "piece" << input;
        QTest::newRow("a hard link to an input") << "hard link" << input;
        QTest::newRow("a symbolic link to an input") << "symlink" << input;
        QTest::newRow("a named pipe") << "fifo"
                                      << "a named pipe (FIFO)";
        QTest::newRow("a folder") << "folder"
                                  << "a folder";
        QTest::newRow("a device") << "device"
                                  << "a device";
        QTest::newRow("a symbolic link to nothing") << "dangling"
                                                    << "which does not exist";
    }
    void outputsThatMustNotBeReplaced() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        JoinRun run;
        run.outputName = QStringLiteral("x.png");
        run.format = OutputFormat::Png;
        const QString wide = run.save(QStringLiteral("wide.bmp"), patterned(60, 5, 1));
        QStringList paths = {wide, wide};
        const QByteArray output = QFile::encodeName(run.output());
        if (kind == QLatin1String("piece")) {
            // Rows of 100: the input's picture and one wide one, then the other wide one.
            run.pieceWidth = 100;
            paths.prepend(run.save(QStringLiteral("x-1.png"), patterned(3, 5, 2), "png"));
        } else if (kind == QLatin1String("hard link")) {
            QCOMPARE(::link(QFile::encodeName(wide).constData(), output.constData()), 0);
        } else if (kind == QLatin1String("symlink")) {
            QVERIFY(QFile::link(wide, run.output()));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(output.constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(run.box.path()).mkdir(QStringLiteral("x.png")));
        } else if (kind == QLatin1String("device")) {
            run.outputName = QStringLiteral("/dev/null");
        } else {
            QVERIFY(QFile::link(run.box.pathOf(QStringLiteral("nowhere.png")), run.output()));
        }
        QMap<QString, QByteArray> inputs;
        for (const QString& path : paths) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            inputs[path] = file.readAll();
        }
        const QStringList before = allNames(run.box.path());
        const JoinOutcome outcome = run.join(paths, Formation::Horizontal);
        QCOMPARE(outcome.written, QStringList());
        QCOMPARE(run.reports.size(), 1);
        QCOMPARE(run.reports[0].kind, JoinFailureKind::UnsafeOutput);
        QVERIFY2(run.reports[0].description.contains(said), qPrintable(run.reports[0].description));
        QVERIFY(run.progress.isEmpty()); // nothing was decoded
        for (auto it = inputs.cbegin(); it != inputs.cend(); ++it) {
            QFile file(it.key());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == it.value(), qPrintable(it.key()));
        }
        QCOMPARE(allNames(run.box.path()), before);
        struct stat st {};
        if (kind == QLatin1String("fifo"))
            QVERIFY(::lstat(output.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }

    // An output that is a symbolic link stays one: the join replaces the file it points to,
    // with the same care as any output, beside that file.
    void aSymbolicLinkIsWrittenThrough() {
        JoinRun run;
        run.outputName = QStringLiteral("link.png");
        run.format = OutputFormat::Png;
        QVERIFY(QDir(run.box.path()).mkdir(QStringLiteral("real")));
        const QString target = run.saveBytes(QStringLiteral("real/target.png"), "the previous");
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::link(target, run.output()));
        const QImage picture = patterned(35, 39, 3);
        const JoinOutcome outcome =
            run.join({run.save(QStringLiteral("a.bmp"), picture)}, Formation::Horizontal);
        QCOMPARE(run.reports.size(), 0);
        QCOMPARE(outcome.written, QStringList{run.output()});
        QVERIFY(QFileInfo(run.output()).isSymLink());
        QCOMPARE(QFileInfo(run.output()).symLinkTarget(), target);
        QCOMPARE(firstDifference(readJoined(target), picture), QString());
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(allNames(run.box.pathOf(QStringLiteral("real"))), QStringList{"target.png"});
    }

    // A file the disk cannot take at its worst, or that the program could not open again, or a
    // picture its decoder would refuse, is refused before a byte is written, and --plan says so
    // in the same words.
    void sizesRefusedUpFront_data() {
        QTest::addColumn<OutputFormat>("format");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("said");
        QTest::newRow("a PNG wider than its reader opens")
            << OutputFormat::Png << 500000 << QSize(3, 3) << QByteArray("bmp")
            << "cannot be opened again";
        QTest::newRow("a TIFF larger than the free space")
            << OutputFormat::Tiff << 1000000 << QSize(3, 3) << QByteArray("bmp")
            << "MiB are free there";
        QTest::newRow("a 7000000 x 1 TIFF, more than its decoder may take")
            << OutputFormat::Bmp << 0 << QSize(7000000, 1) << QByteArray("tiff")
            << "MiB to decode, more than the 512 MiB allowed";
    }
    void sizesRefusedUpFront() {
        QFETCH(OutputFormat, format);
        QFETCH(int, margin);
        QFETCH(QSize, picture);
        QFETCH(QByteArray, type);
        QFETCH(QString, said);
        JoinRun run;
        run.outputName = QStringLiteral("huge.") + formatName(format).toLower();
        run.format = format;
        run.margin = margin;
        run.saveBytes(run.outputName, "the previous join");
        const QStringList paths = {run.save(QStringLiteral("a.") + QString::fromLatin1(type),
                                            patterned(picture.width(), picture.height(), 1),
                                            type.constData())};
        const QStringList before = allNames(run.box.path());
        const JoinPlan plan = planJoin(run.request(paths, Formation::Horizontal));
        const JoinOutcome outcome = run.join(paths, Formation::Horizontal);
        QCOMPARE(outcome.written, QStringList());
        QCOMPARE(run.reports.size(), 1);
        QVERIFY2(run.reports[0].description.contains(said), qPrintable(run.reports[0].description));
        QVERIFY2(plan.refusal == run.reports[0].description ||
                     plan.unusable.contains(run.reports[0].description),
                 qPrintable(plan.refusal + plan.unusable.join(QLatin1Char(' '))));
        QCOMPARE(run.contentOf(run.outputName), QStringLiteral("the previous join"));
        QCOMPARE(allNames(run.box.path()), before);
    }

    // A grid too tall for one JPEG is cut between rows, each piece with its own margin all
    // round, and each piece a JPEG that libjpeg's own decoder reads.
    void aJpegGridWithAMarginIsCutIntoPieces() {
        JoinRun run;
        run.outputName = QStringLiteral("grid.jpg");
        run.format = OutputFormat::Jpeg;
        run.across = 2;
        run.margin = 16; // edges on the JPEG's blocks, so each cell's colour stays clean
        const QColor colours[3] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200)};
        QStringList paths;
        for (int i = 0; i < 6; ++i)
            paths << run.save(QStringLiteral("%1.bmp").arg(i % 3),
                              solid(32, 30000, colours[i % 3]));
        const JoinOutcome outcome = run.join(paths, Formation::Horizontal);
        QCOMPARE(run.reports.size(), 0);
        QCOMPARE(outcome.written, QStringList({run.box.pathOf(QStringLiteral("grid-1.jpg")),
                                               run.box.pathOf(QStringLiteral("grid-2.jpg"))}));
        // Two rows of 30000 fit in 65500 with their margins; a third would not.
        const QSize sizes[2] = {QSize(96, 16 + 60000 + 16), QSize(96, 16 + 30000 + 16)};
        for (int k = 0; k < 2; ++k) {
            const QImage piece = readWithDjpeg(outcome.written[k]);
            QCOMPARE(piece.size(), sizes[k]);
            QImage expected(sizes[k], QImage::Format_RGB32);
            expected.fill(QColor(kCanvasGrey));
            QPainter painter(&expected);
            for (int cell = 0; cell < (k == 0 ? 4 : 2); ++cell)
                painter.fillRect(16 + 32 * (cell % 2), 16 + 30000 * (cell / 2), 32, 30000,
                                 colours[(k * 4 + cell) % 3]);
            painter.end();
            QCOMPARE(firstDifference(piece, expected, 12), QString());
        }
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
