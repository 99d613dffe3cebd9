// Lossless JPEG joins: which joins are assembled from the sources' coded data, the first reason
// for the others, and that an assembled join holds every source's coefficients unchanged and
// decodes (through djpeg) to each source's own pixels away from the seams.
#include "engine/joinengine.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

using namespace qw;
using namespace qw::test;

namespace {

// A source picture: its size and how cjpeg codes it.
struct Source {
    int width;
    int height;
    QStringList cjpeg; // beyond the quality
    int orientation = 1;
};
using Sources = QList<Source>;

QString makeJpeg(const QString& folder, int index, const Source& source) {
    const QString ppm = folder + QStringLiteral("/s%1.ppm").arg(index);
    const QString jpg = folder + QStringLiteral("/s%1.jpg").arg(index);
    patterned(source.width, source.height, index).convertToFormat(QImage::Format_RGB888).save(ppm);
    QProcess cjpeg;
    cjpeg.start(QStringLiteral("cjpeg"),
                source.cjpeg + QStringList{QStringLiteral("-outfile"), jpg, ppm});
    if (!cjpeg.waitForFinished() || cjpeg.exitCode() != 0)
        return {};
    if (source.orientation != 1) {
        QFile file(jpg);
        file.open(QIODevice::ReadOnly);
        const QByteArray turned = withExifOrientation(file.readAll(), source.orientation);
        file.close();
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(turned);
    }
    return jpg;
}

// Every component's quantised coefficients, read through libjpeg's own coefficient reader.
struct Coefficients {
    std::vector<std::vector<JCOEF>> planes; // 64 per block, rows of blocks
    std::vector<int> blocksAcross, blocksDown;
    QString error;
};

struct ErrorJump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

Coefficients readCoefficients(const QString& path) {
    Coefficients result;
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file) {
        result.error = QStringLiteral("cannot open");
        return result;
    }
    jpeg_decompress_struct cinfo{};
    ErrorJump errors{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1);
    };
    if (setjmp(errors.jump)) {
        result.error = QStringLiteral("libjpeg failed");
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return result;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const int across = int(comp.width_in_blocks), down = int(comp.height_in_blocks);
        std::vector<JCOEF> plane(size_t(across) * size_t(down) * 64);
        for (int y = 0; y < down; ++y) {
            JBLOCKARRAY row = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo),
                                                            arrays[c], JDIMENSION(y), 1, FALSE);
            std::memcpy(plane.data() + size_t(y) * size_t(across) * 64, row[0],
                        size_t(across) * sizeof(JBLOCK));
        }
        result.planes.push_back(std::move(plane));
        result.blocksAcross.push_back(across);
        result.blocksDown.push_back(down);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return result;
}

QImage djpeg(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("djpeg"), {path});
    process.waitForFinished();
    QImage image;
    image.loadFromData(process.readAllStandardOutput(), "PPM");
    return image.convertToFormat(QImage::Format_RGB888);
}

} // namespace

class LosslessTest : public QObject {
    Q_OBJECT

private slots:
    void join_data();
    void join();
    void requiredIsRefusedWithTheReason();
};

void LosslessTest::join_data() {
    QTest::addColumn<Sources>("sources");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("reduce");
    QTest::addColumn<QString>("output");
    // Empty: assembled losslessly; else a part of the reason --plan gives.
    QTest::addColumn<QString>("reason");
    const QStringList q90{QStringLiteral("-quality"), QStringLiteral("90")};
    const QStringList q80{QStringLiteral("-quality"), QStringLiteral("80")};
    const QStringList rows = q90 + QStringList{QStringLiteral("-restart"), QStringLiteral("1")};
    const QStringList grey = q90 + QStringList{QStringLiteral("-grayscale")};
    const QStringList full = q90 + QStringList{QStringLiteral("-sample"), QStringLiteral("1x1")};
    const QStringList optimised = q90 + QStringList{QStringLiteral("-optimize")};
    const QStringList progressive = q90 + QStringList{QStringLiteral("-progressive")};
    const QString jpg = QStringLiteral("out.jpg");
    QTest::newRow("column, last one shorter")
        << Sources{{64, 48, q90}, {64, 48, q90}, {64, 37, q90}} << true << 100 << jpg << QString();
    QTest::newRow("one picture") << Sources{{50, 30, q90}} << true << 100 << jpg << QString();
    QTest::newRow("odd width, own restart markers")
        << Sources{{70, 32, rows}, {70, 48, rows}, {70, 20, rows}} << true << 100 << jpg
        << QString();
    QTest::newRow("grey, 8-pixel blocks") << Sources{{40, 24, grey}, {40, 24, grey}, {40, 8, grey}}
                                          << true << 100 << jpg << QString();
    QTest::newRow("4:4:4") << Sources{{48, 40, full}, {48, 40, full}} << true << 100 << jpg
                           << QString();
    QTest::newRow("other quantisation tables")
        << Sources{{64, 48, q90}, {64, 48, q80}} << true << 100 << jpg
        << QStringLiteral("\"s1.jpg\" has other quantisation tables");
    QTest::newRow("other Huffman tables")
        << Sources{{64, 48, q90}, {64, 48, optimised}} << true << 100 << jpg
        << QStringLiteral("\"s1.jpg\" has other Huffman tables");
    QTest::newRow("other sampling") << Sources{{64, 48, q90}, {64, 48, full}} << true << 100 << jpg
                                    << QStringLiteral("\"s1.jpg\" has other components");
    QTest::newRow("progressive") << Sources{{64, 48, q90}, {64, 48, progressive}} << true << 100
                                 << jpg << QStringLiteral("\"s1.jpg\" is progressive");
    QTest::newRow("side by side") << Sources{{64, 48, q90}, {64, 48, q90}} << false << 100 << jpg
                                  << QStringLiteral("not one column");
    QTest::newRow("widths differ") << Sources{{64, 48, q90}, {48, 48, q90}} << true << 100 << jpg
                                   << QStringLiteral("not one column");
    QTest::newRow("inner picture off the block grid")
        << Sources{{64, 40, q90}, {64, 48, q90}} << true << 100 << jpg
        << QStringLiteral("\"s0.jpg\" is not a whole number of 16-pixel blocks high");
    QTest::newRow("no interval fits")
        << Sources{{64, 32, q90}, {64, 48, q90}, {64, 16, q90}} << true << 100 << jpg
        << QStringLiteral("\"s1.jpg\" does not end where a restart interval does");
    QTest::newRow("reduced") << Sources{{64, 48, q90}, {64, 48, q90}} << true << 50 << jpg
                             << QStringLiteral("\"s0.jpg\" is scaled");
    QTest::newRow("PNG output") << Sources{{64, 48, q90}} << true << 100 << QStringLiteral("o.png")
                                << QStringLiteral("the output is not JPEG");
    for (int orientation = 2; orientation <= 8; ++orientation)
        QTest::addRow("EXIF orientation %d", orientation)
            << Sources{{64, 48, q90}, {64, 48, q90, orientation}} << true << 100 << jpg
            << QStringLiteral("\"s1.jpg\" is turned by its EXIF orientation");
}

void LosslessTest::join() {
    QFETCH(Sources, sources);
    QFETCH(bool, vertical);
    QFETCH(int, reduce);
    QFETCH(QString, output);
    QFETCH(QString, reason);
    QTemporaryDir box;
    JoinRequest request;
    for (int i = 0; i < sources.size(); ++i) {
        request.paths << makeJpeg(box.path(), i, sources[i]);
        QVERIFY2(!request.paths.last().isEmpty(), "cjpeg failed");
    }
    request.formation = vertical ? Formation::Vertical : Formation::Horizontal;
    request.reduced = reduce != 100;
    request.percent = reduce;
    request.outputPath = box.filePath(output);
    request.format =
        output.endsWith(QLatin1String(".png")) ? OutputFormat::Png : OutputFormat::Jpeg;
    const JoinPlan plan = planJoin(request);
    QCOMPARE(plan.lossless, reason.isEmpty());
    QVERIFY2(plan.notLossless.contains(reason), qPrintable(plan.notLossless));
    const JoinOutcome outcome = joinPictures(request, {});
    QCOMPARE(outcome.failures, 0);
    QCOMPARE(outcome.written, QStringList{request.outputPath});
    if (!reason.isEmpty())
        return;

    // Block for block: each source's coefficients where it lies in the join.
    const Coefficients joined = readCoefficients(request.outputPath);
    QVERIFY2(joined.error.isEmpty(), qPrintable(joined.error));
    const QImage joinedPixels = djpeg(request.outputPath);
    int blockRow = 0; // of the first component, whose blocks are the finest
    int top = 0;
    for (int i = 0; i < sources.size(); ++i) {
        const Coefficients own = readCoefficients(request.paths[i]);
        QVERIFY2(own.error.isEmpty(), qPrintable(own.error));
        QCOMPARE(own.planes.size(), joined.planes.size());
        const int ratio = own.blocksDown[0] > 0 && own.planes.size() > 1
                              ? (own.blocksDown[0] + own.blocksDown[1] - 1) / own.blocksDown[1]
                              : 1;
        for (size_t c = 0; c < own.planes.size(); ++c) {
            QCOMPARE(own.blocksAcross[c], joined.blocksAcross[c]);
            const int firstRow = c == 0 ? blockRow : blockRow / ratio;
            // A last picture off the grid has fewer block rows than its MCUs pad it to.
            const size_t count = std::min(own.planes[c].size(),
                                          joined.planes[c].size() -
                                              size_t(firstRow) * size_t(own.blocksAcross[c]) * 64);
            QVERIFY2(std::equal(own.planes[c].begin(), own.planes[c].begin() + qsizetype(count),
                                joined.planes[c].begin() +
                                    qsizetype(firstRow) * own.blocksAcross[c] * 64),
                     qPrintable(QStringLiteral("picture %1, component %2").arg(i).arg(c)));
        }
        blockRow += own.blocksDown[0];
        // Pixel for pixel against djpeg of the original, but for the row beside an inner seam
        // where subsampled colour is interpolated across it.
        const QImage pixels = djpeg(request.paths[i]);
        const int h = pixels.height();
        const int from = i > 0 ? 1 : 0;
        const int to = i + 1 < sources.size() ? h - 1 : h;
        QCOMPARE(firstDifference(joinedPixels.copy(0, top + from, pixels.width(), to - from),
                                 pixels.copy(0, from, pixels.width(), to - from)),
                 QString());
        top += h;
    }
    QCOMPARE(joinedPixels.height(), top);
}

void LosslessTest::requiredIsRefusedWithTheReason() {
    QTemporaryDir box;
    const QStringList q90{QStringLiteral("-quality"), QStringLiteral("90")};
    const QString a = makeJpeg(box.path(), 0, {64, 48, q90});
    const QString b = makeJpeg(box.path(), 1, {64, 48, q90});
    QProcess cli;
    cli.setWorkingDirectory(box.path());
    const QString program = QString::fromLocal8Bit(qgetenv("QUILTWELL_CLI"));
    cli.start(program, {QStringLiteral("--lossless"), QStringLiteral("-o"),
                        QStringLiteral("row.jpg"), a, b});
    QVERIFY(cli.waitForFinished());
    QCOMPARE(cli.exitCode(), 2);
    QVERIFY2(cli.readAllStandardError().contains("not one column"), "no reason given");
    QVERIFY(!QFile::exists(box.filePath(QStringLiteral("row.jpg"))));
    cli.start(program, {QStringLiteral("--lossless"), QStringLiteral("--vertical"),
                        QStringLiteral("-o"), QStringLiteral("col.jpg"), a, b});
    QVERIFY(cli.waitForFinished());
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(QFile::exists(box.filePath(QStringLiteral("col.jpg"))));
}

QTEST_GUILESS_MAIN(LosslessTest)
#include "tst_lossless.moc"
