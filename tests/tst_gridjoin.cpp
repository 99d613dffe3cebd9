// Grids, gaps, margins, the background, fitting and the plan, from the engine's files back.
#include "engine/joinengine.h"
#include "support/pictures.h"
#include "support/readback.h"

#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {

// Opaque red as ARGB. Requests take it without the alpha byte (kRed & 0xFFFFFF), while pixels read
// back are compared against the full value.
constexpr QRgb kRed = 0xFFFF0000;

// Collects each failure's description when a list is given; with null, failures are dropped, and
// callers check written instead.
JoinOutcome join(JoinRequest request, QStringList* failures = nullptr) {
    JoinObserver observer;
    observer.failed = [failures](const JoinFailure& failure) {
        if (failures)
            *failures << failure.description;
    };
    return joinPictures(request, observer);
}

// The background of the given colour with the pictures at their corners, built by hand.
QImage expected(QSize size, QRgb background, const QList<std::pair<QPoint, QImage>>& pictures) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    for (const auto& [at, picture] : pictures)
        painter.drawImage(at, picture);
    return image;
}

// Empty when QUILTWELL_CLI is unset, and then QProcess has no program to start.
QString cli() {
    return QString::fromLocal8Bit(qgetenv("QUILTWELL_CLI"));
}

} // namespace

class TestGridJoin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Three pictures in a grid two across, 4 px gaps, a 3 px margin, centred in their cells on
    // red: every format writes the same pixels (JPEG within its loss).
    void gridOnTheBackground_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("bitmap") << "grid.bmp" << 0;
        QTest::newRow("PNG") << "grid.png" << 0;
        QTest::newRow("TIFF") << "grid.tif" << 0;
        QTest::newRow("JPEG") << "grid.jpg" << 40;
    }
    void gridOnTheBackground() {
        QFETCH(QString, name);
        QFETCH(int, tolerance);
        QTemporaryDir dir;
        const QImage a = patterned(10, 10, 1), b = patterned(20, 5, 2), c = patterned(5, 20, 3);
        JoinRequest request;
        request.paths = {savePicture(dir.path(), "a.bmp", a, "BMP"),
                         savePicture(dir.path(), "b.bmp", b, "BMP"),
                         savePicture(dir.path(), "c.bmp", c, "BMP")};
        request.outputPath = dir.filePath(name);
        bool known = false;
        request.format = formatForPath(name, &known);
        // Full chroma and quality 100 keep the JPEG row within its tolerance of 40.
        request.writerOptions.chroma444 = true;
        request.writerOptions.quality = 100;
        request.across = 2;
        request.gap = 4;
        request.margin = 3;
        request.align = Align::Centre;
        request.background = kRed & 0xFFFFFF;
        QStringList failures;
        const JoinOutcome outcome = join(request, &failures);
        QCOMPARE(failures, QStringList());
        QCOMPARE(outcome.written, QStringList{request.outputPath});
        // TIFF is read back with readTiff, the other formats with readJoined.
        const QImage got =
            name.endsWith(".tif") ? readTiff(request.outputPath) : readJoined(request.outputPath);
        // Column widths are 10 (a, c) and 20 (b), and row heights 10 and 20, so the canvas is 3 +
        // 10 + 4 + 20 + 3 = 40 each way. Centred, b sits at (17, 3 + (10 − 5) / 2 = 5) and c at (3
        // + (10 − 5) / 2 = 5, 17).
        const QImage want = expected({40, 40}, kRed, {{{3, 3}, a}, {{17, 5}, b}, {{5, 17}, c}});
        const QString difference = firstDifference(got, want, tolerance);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A half-transparent picture shows the chosen background through it, also when fitted.
    void transparentPixelsOverTheBackground_data() {
        QTest::addColumn<bool>("fit");
        QTest::newRow("own size") << false;
        QTest::newRow("fitted down") << true;
    }
    void transparentPixelsOverTheBackground() {
        QFETCH(bool, fit);
        QTemporaryDir dir;
        QImage glass(16, 16, QImage::Format_ARGB32);
        glass.fill(qRgba(0, 0, 255, 128));
        JoinRequest request;
        request.paths = {savePicture(dir.path(), "glass.png", glass, "PNG"),
                         savePicture(dir.path(), "small.bmp", solid(8, 8, Qt::white), "BMP")};
        request.outputPath = dir.filePath("out.png");
        request.format = OutputFormat::Png;
        request.gap = 2;
        request.fit = fit;
        request.background = 0xFF0000;
        QCOMPARE(join(request).written.size(), 1);
        const QImage got = readJoined(request.outputPath);
        // At their own sizes the pictures give 16 + 2 + 8 = 26 by 16. Fitted, both are 8 high,
        // giving 8 + 2 + 8 = 18 by 8.
        QCOMPARE(got.size(), fit ? QSize(18, 8) : QSize(26, 16));
        // Blue at half over red, and the gap and the area below the small one red.
        const QColor mixed = got.pixelColor(3, 3);
        // Alpha 128 blends blue over red to about 127 red and 128 blue, with 2 of slack for
        // rounding.
        QVERIFY2(std::abs(mixed.red() - 127) <= 2 && mixed.green() == 0 &&
                     std::abs(mixed.blue() - 128) <= 2,
                 qPrintable(mixed.name()));
        // Column 16 (8 when fitted) is the first gap column after the glass.
        QCOMPARE(got.pixel(fit ? 8 : 16, 0), kRed);
        // The small picture is only 8 high, so (20, 12) lies below it in its cell and shows the
        // background.
        if (!fit)
            QCOMPARE(got.pixel(20, 12), kRed);
    }

    // Columns side by side, each picture fitted to one width; a smaller one is enlarged.
    void verticalFittedGridEnlargesTheSmall() {
        QTemporaryDir dir;
        JoinRequest request;
        request.paths = {savePicture(dir.path(), "a.bmp", solid(40, 20, Qt::green), "BMP"),
                         savePicture(dir.path(), "b.bmp", solid(10, 10, Qt::blue), "BMP"),
                         savePicture(dir.path(), "c.bmp", solid(20, 40, Qt::white), "BMP")};
        request.outputPath = dir.filePath("out.bmp");
        request.formation = Formation::Vertical;
        request.across = 2;
        request.fit = true;
        request.fitLength = 30;
        QCOMPARE(join(request).written.size(), 1);
        const QImage got = readJoined(request.outputPath);
        // Column one: 30 x 15 and 30 x 30; column two: 30 x 60.
        QCOMPARE(got.size(), QSize(60, 60));
        // a fitted to 30 × 15 ends at (29, 14). b, enlarged to 30 × 30, starts right below it and
        // ends at row 44.
        QCOMPARE(got.pixel(29, 14), 0xFF00FF00u);
        QCOMPARE(got.pixel(0, 15), 0xFF0000FFu);
        QCOMPARE(got.pixel(29, 44), 0xFF0000FFu);
        // Column one ends at row 45, and with no background set the space below it shows
        // kCanvasGrey.
        QCOMPARE(got.pixel(15, 50), kCanvasGrey);
        // c fitted to 30 × 60 fills column two down to the last row.
        QCOMPARE(got.pixel(45, 59), 0xFFFFFFFFu);
    }

    // What --plan prints is what the join then writes: names, sizes and a bitmap's bytes.
    void planMatchesTheJoin() {
        QTemporaryDir dir;
        QStringList inputs;
        for (int i = 0; i < 5; ++i)
            inputs << savePicture(dir.path(), QStringLiteral("p%1.bmp").arg(i),
                                  patterned(13 + 7 * i, 29 - 3 * i, i), "BMP");
        const QString output = dir.filePath("out.bmp");
        const QStringList common = QStringList{"--across", "3",     "--gap",     "5",  "--margin",
                                               "7",        "--fit", "--justify", "-o", output} +
                                   inputs;
        QProcess plan;
        plan.start(cli(), QStringList{"--plan"} + common);
        QVERIFY(plan.waitForFinished(30000));
        QCOMPARE(plan.exitCode(), 0);
        const QString printed = QString::fromLocal8Bit(plan.readAllStandardOutput());
        // --plan must print its plan without writing the output.
        QVERIFY(!QFile::exists(output));
        // Each file line holds the path, the size as width x height, the megapixels and the byte
        // count. A bitmap's byte count is exact, so it can be checked against the written file.
        const QRegularExpression line(QStringLiteral("^(.+)  (\\d+) x (\\d+)  [0-9.]+ MP  (\\d+) "
                                                     "bytes$"),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(printed);
        QVERIFY2(match.hasMatch(), qPrintable(printed));
        QVERIFY2(printed.contains("pieces: 0") && printed.contains("estimated peak memory: "),
                 qPrintable(printed));

        // The same arguments without --plan write the file the plan named, with the printed size
        // and bytes.
        QProcess joined;
        joined.start(cli(), common);
        QVERIFY(joined.waitForFinished(30000));
        QCOMPARE(joined.exitCode(), 0);
        QCOMPARE(match.captured(1), output);
        const QImage got = readJoined(output);
        QCOMPARE(got.width(), match.captured(2).toInt());
        QCOMPARE(got.height(), match.captured(3).toInt());
        QCOMPARE(QFileInfo(output).size(), match.captured(4).toLongLong());
    }

    // A grid longer than a JPEG can be is cut between rows; the plan names each piece.
    void tallGridIsCutBetweenRows() {
        QTemporaryDir dir;
        JoinRequest request;
        for (int i = 0; i < 3; ++i)
            request.paths << savePicture(dir.path(), QStringLiteral("t%1.bmp").arg(i),
                                         solid(2, 30000, Qt::black), "BMP");
        request.outputPath = dir.filePath("tall.jpg");
        request.format = OutputFormat::Jpeg;
        request.across = 1;
        request.gap = 10;
        // Stacked, the three would be 3 × 30000 + 2 × 10 = 90020 high, past a JPEG's 65535 limit.
        // Two rows and their gap make 60010, and the third goes alone to a second file, without
        // the gap at the cut.
        const JoinPlan plan = planJoin(request);
        QCOMPARE(plan.refusal, QString());
        QCOMPARE(plan.files.size(), size_t(2));
        QCOMPARE(plan.files[0].height, 60010);
        QCOMPARE(plan.files[1].height, 30000);
        const JoinOutcome outcome = join(request);
        // The join writes exactly the files the plan names, in the same order.
        QCOMPARE(outcome.written, (QStringList{plan.files[0].path, plan.files[1].path}));
        QCOMPARE(readJoined(outcome.written[0]).size(), QSize(2, 60010));
    }

    // A layout the format cannot hold is refused before anything is written, with the figure.
    void refusedUpFrontWithTheFigure() {
        QTemporaryDir dir;
        JoinRequest request;
        // Side by side the two are 40000 + 40000 = 80000 wide, beyond the piece width and what a
        // JPEG holds; the refusal quotes that width.
        request.paths << savePicture(dir.path(), "w.bmp", solid(40000, 1, Qt::black), "BMP")
                      << savePicture(dir.path(), "v.bmp", solid(40000, 1, Qt::black), "BMP");
        request.outputPath = dir.filePath("wide.jpg");
        request.format = OutputFormat::Jpeg;
        request.pieceWidth = 65500;
        request.across = 2;
        const JoinPlan plan = planJoin(request);
        QVERIFY2(plan.refusal.contains("80000"), qPrintable(plan.refusal));
        QStringList failures;
        QVERIFY(join(request, &failures).written.isEmpty());
        // The join's only failure is the plan's refusal text.
        QCOMPARE(failures, QStringList{plan.refusal});
        // Only the two inputs remain in the folder, so nothing was written.
        QCOMPARE(allNames(dir.path()), (QStringList{"v.bmp", "w.bmp"}));
    }
};

QTEST_GUILESS_MAIN(TestGridJoin)
#include "tst_gridjoin.moc"
