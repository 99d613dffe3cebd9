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

// What is done to a source after cjpeg, keeping its markers: its coded data's second half cut
// away (the end-of-image marker put back), its second restart marker renumbered, or its Huffman
// tables taken out (decoders then use the standard ones cjpeg coded it with).
enum class Edit { None, CutShort, RestartOutOfTurn, WithoutHuffmanTables };

// A source picture: its size and how cjpeg codes it.
struct Source {
    int width;
    int height;
    QStringList cjpeg; // beyond the quality
    int orientation = 1;
    Edit edit = Edit::None;
};
using Sources = QList<Source>;

// Draws the picture for this index, codes it with cjpeg, then optionally rewrites its EXIF
// orientation and applies the chosen edit in place. It returns the JPEG's path, or an empty string
// when cjpeg does not finish with exit code 0, which callers check before using the path.
QString makeJpeg(const QString& folder, int index, const Source& source) {
    const QString ppm = folder + QStringLiteral("/s%1.ppm").arg(index);
    const QString jpg = folder + QStringLiteral("/s%1.jpg").arg(index);
    // The picture is converted to 8-bit RGB and saved under a .ppm name, so QImage writes PPM,
    // which cjpeg reads.
    patterned(source.width, source.height, index).convertToFormat(QImage::Format_RGB888).save(ppm);
    QProcess cjpeg;
    // The source's own options come first, then the output file, then the PPM as the last
    // argument, where cjpeg expects its input.
    cjpeg.start(QStringLiteral("cjpeg"),
                source.cjpeg + QStringList{QStringLiteral("-outfile"), jpg, ppm});
    // waitForFinished returns false when the process fails to start or runs past its default
    // timeout, so both count as a failed cjpeg.
    if (!cjpeg.waitForFinished() || cjpeg.exitCode() != 0)
        return {};
    // Orientation 1 leaves the file exactly as cjpeg wrote it; any other value is written into
    // EXIF by withExifOrientation.
    if (source.orientation != 1) {
        QFile file(jpg);
        file.open(QIODevice::ReadOnly);
        const QByteArray turned = withExifOrientation(file.readAll(), source.orientation);
        file.close();
        // Truncate makes the rewritten bytes replace the whole file, even if they are shorter than
        // before.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(turned);
    }
    if (source.edit != Edit::None) {
        QFile file(jpg);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        file.close();
        // The first FF DA is the start-of-scan marker. Everything before it is headers and tables;
        // the entropy-coded data follows its segment.
        const qsizetype sos = bytes.indexOf("\xFF\xDA");
        // The two bytes after the marker give the segment length, big-endian, counting themselves
        // but not the marker. For three components the length is 12, so the coded data starts at
        // sos + 14.
        const qsizetype data = sos + 2 + (uchar(bytes[sos + 2]) << 8 | uchar(bytes[sos + 3]));
        if (source.edit == Edit::WithoutHuffmanTables) {
            // Every DHT segment (FF C4) before the scan is removed. Each removal shifts the later
            // bytes left, so the search restarts from the beginning on each pass.
            for (qsizetype at; (at = bytes.indexOf("\xFF\xC4")) >= 0 && at < sos;) {
                // The length excludes the marker, so 2 + length removes the whole segment.
                const int length = uchar(bytes[at + 2]) << 8 | uchar(bytes[at + 3]);
                bytes.remove(at, 2 + length);
            }
        } else if (source.edit == Edit::RestartOutOfTurn) {
            // The search starts in the coded data, so the first FF D1 found is the second restart
            // marker (RST0 comes first). Its second byte is rewritten to D5, and a decoder
            // expecting RST1 meets RST5 instead.
            bytes[bytes.indexOf("\xFF\xD1", data) + 1] = char(0xD5);
        } else {
            // The cut falls midway between the start of the coded data and the last end-of-image
            // marker. For example, data at 600 and FF D9 at 2000 give a cut at 1300.
            qsizetype cut = (data + bytes.lastIndexOf("\xFF\xD9")) / 2;
            // If the byte before the cut is FF, the cut moves on by one byte, so FF stays paired
            // with the byte that follows it.
            cut += uchar(bytes[cut - 1]) == 0xFF; // not inside a stuffed byte or a marker
            // The end-of-image marker is put back, so the file stays well-formed and the decoder
            // reaches it early.
            bytes = bytes.left(cut) + "\xFF\xD9";
        }
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    return jpg;
}

// Every component's quantised coefficients, read through libjpeg's own coefficient reader.
struct Coefficients {
    // Blocks are stored in libjpeg's JBLOCK order, top block row first. Only the component's own
    // blocks are kept, not the padding that fills out an MCU.
    std::vector<std::vector<JCOEF>> planes; // 64 per block, rows of blocks
    // These hold each component's width_in_blocks and height_in_blocks. They size the matching
    // plane and give its row stride in blocks.
    std::vector<int> blocksAcross, blocksDown;
    std::vector<int> hRatio, vRatio;     // pixels of the first component a block of each spans / 8
    std::vector<std::vector<int>> quant; // each component's table, natural order
    // Empty when every component was read; otherwise a short reason, and the other fields may be
    // partly filled.
    QString error;
};

// pub must stay the first member. Then the jpeg_error_mgr pointer that libjpeg hands to error_exit
// is also the address of the ErrorJump, which the cast relies on.
struct ErrorJump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Reads the header, then entropy-decodes every component into libjpeg's virtual block arrays
// without any inverse DCT. Each block row is then copied into a flat plane, with the sampling
// ratios and quantisation tables beside it.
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
    // libjpeg's default error_exit ends the process. This capture-free lambda converts to the
    // required function pointer and jumps back to the setjmp below instead. Warnings such as
    // corrupt data still go through the default emit_message and do not jump.
    errors.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1);
    };
    // setjmp returns 0 when first called and nonzero only after the longjmp from error_exit. That
    // second return cleans up and reports the failure.
    if (setjmp(errors.jump)) {
        result.error = QStringLiteral("libjpeg failed");
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return result;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    // TRUE requires an image. A file holding only tables raises an error, which jumps to the
    // setjmp above.
    jpeg_read_header(&cinfo, TRUE);
    // Returns one virtual block array per component, holding the quantised coefficients exactly as
    // coded.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        // For 4:2:0, luma has factor 2 and chroma 1, so luma gets ratio 1 and chroma ratio 2. A
        // chroma block then spans 16 luma pixels across.
        result.hRatio.push_back(cinfo.max_h_samp_factor / comp.h_samp_factor);
        // libjpeg keeps quantval in natural order, the same order as the coefficients in a JBLOCK,
        // so entry k scales coefficient k.
        result.quant.emplace_back(comp.quant_table->quantval, comp.quant_table->quantval + 64);
        result.vRatio.push_back(cinfo.max_v_samp_factor / comp.v_samp_factor);
        // The counts are rounded up per component. For a 70-pixel-wide 4:2:0 picture, luma has
        // ceil(140/16) = 9 blocks across and chroma ceil(70/16) = 5.
        const int across = int(comp.width_in_blocks), down = int(comp.height_in_blocks);
        std::vector<JCOEF> plane(size_t(across) * size_t(down) * 64);
        for (int y = 0; y < down; ++y) {
            // Asks for one block row, read-only. row[0] points at that row's blocks, and only the
            // first `across` of them are copied, leaving out MCU padding.
            JBLOCKARRAY row = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo),
                                                            arrays[c], JDIMENSION(y), 1, FALSE);
            std::memcpy(plane.data() + size_t(y) * size_t(across) * 64, row[0],
                        size_t(across) * sizeof(JBLOCK));
        }
        result.planes.push_back(std::move(plane));
        result.blocksAcross.push_back(across);
        result.blocksDown.push_back(down);
    }
    // Finishing after jpeg_read_coefficients is the normal end of a coefficient read. Destroying
    // the object afterwards releases the virtual arrays.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return result;
}

// What an upright copy of the source holds, made by jpegtran's own exact block transforms:
// the join of a turned picture must hold these blocks. The source itself when upright.
QString uprightByJpegtran(const QString& path, int orientation) {
    // Indexed by EXIF orientation 1 to 8, each entry is the jpegtran transform that makes that
    // orientation upright. Entries 0 and 1 need none.
    static const QStringList transforms[] = {
        {},
        {},
        {QStringLiteral("-flip"), QStringLiteral("horizontal")},
        {QStringLiteral("-rotate"), QStringLiteral("180")},
        {QStringLiteral("-flip"), QStringLiteral("vertical")},
        {QStringLiteral("-transpose")},
        {QStringLiteral("-rotate"), QStringLiteral("90")},
        {QStringLiteral("-transverse")},
        {QStringLiteral("-rotate"), QStringLiteral("270")},
    };
    if (orientation == 1)
        return path;
    // The upright copy is written beside the source, so it is removed together with the temporary
    // folder.
    const QString upright = path + QStringLiteral(".upright.jpg");
    QProcess jpegtran;
    // -copy none drops the source's metadata. -perfect makes jpegtran fail instead of trimming
    // partial edge blocks, so a successful copy holds every block.
    jpegtran.start(
        QStringLiteral("jpegtran"),
        QStringList{QStringLiteral("-copy"), QStringLiteral("none"), QStringLiteral("-perfect")} +
            transforms[orientation] + QStringList{QStringLiteral("-outfile"), upright, path});
    // An empty path tells the caller jpegtran failed, which the caller checks with QVERIFY2.
    if (!jpegtran.waitForFinished() || jpegtran.exitCode() != 0)
        return {};
    return upright;
}

// djpeg writes PPM to standard output by default, and that output is loaded as PPM. A failed run
// gives an empty buffer and so a null image.
QImage djpeg(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("djpeg"), {path});
    process.waitForFinished();
    QImage image;
    image.loadFromData(process.readAllStandardOutput(), "PPM");
    // Converting to RGB888 gives every decoded image the same format as the images it is compared
    // with.
    return image.convertToFormat(QImage::Format_RGB888);
}

} // namespace

// Holds the data-driven join test and the command-line tests. Each slot builds its own sources in
// a temporary folder, so no slot depends on another's files.
class LosslessTest : public QObject {
    Q_OBJECT

private slots:
    void join_data();
    void join();
    void requiredIsRefusedWithTheReason();
    void damagedPictureIsLeftOut();
    void piecesAreEachLossless();
    void metadataAsTheEncoderWrites_data();
    void metadataAsTheEncoderWrites();
};

void LosslessTest::join_data() {
    QTest::addColumn<Sources>("sources");
    // True joins the sources in a column, false side by side.
    QTest::addColumn<bool>("vertical");
    // A percentage; 100 means the request is not reduced.
    QTest::addColumn<int>("reduce");
    // A file name inside the temporary folder; a .png suffix selects PNG output, and anything else
    // selects JPEG.
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("space"); // gap and margin
    // "copied" or "coded again" when lossless; "requantised: " and a part of the reason when the
    // coefficients are requantised to the JPEG writer's tables; else a part of the reason --plan
    // gives.
    QTest::addColumn<QString>("path");
    const QStringList q90{QStringLiteral("-quality"), QStringLiteral("90")};
    const QStringList q80{QStringLiteral("-quality"), QStringLiteral("80")};
    // cjpeg counts -restart in MCU rows unless a B suffix is given, so here a restart marker
    // closes every MCU row.
    const QStringList rows = q90 + QStringList{QStringLiteral("-restart"), QStringLiteral("1")};
    const QStringList grey = q90 + QStringList{QStringLiteral("-grayscale")};
    // All components at 1x1 sampling, so the picture is 4:4:4 and its MCU is a single 8x8 block.
    const QStringList full = q90 + QStringList{QStringLiteral("-sample"), QStringLiteral("1x1")};
    // -optimize makes cjpeg build Huffman tables for this picture, which differ from the standard
    // tables the other sources use.
    const QStringList optimised = q90 + QStringList{QStringLiteral("-optimize")};
    const QStringList progressive = q90 + QStringList{QStringLiteral("-progressive")};
    const QString jpg = QStringLiteral("out.jpg");
    const QString copied = QStringLiteral("copied");
    const QString again = QStringLiteral("coded again");
    // With cjpeg's default 4:2:0 the MCU is 16 x 16, so heights of 48 end on whole MCU rows. Only
    // the last picture, at the bottom edge, is partial.
    QTest::newRow("column, last one shorter")
        << Sources{{64, 48, q90}, {64, 48, q90}, {64, 37, q90}} << true << 100 << jpg << 0
        << copied;
    QTest::newRow("one picture") << Sources{{50, 30, q90}} << true << 100 << jpg << 0 << copied;
    // All three are the same width of 70, so partial blocks lie only at the shared right edge, and
    // each picture brings its own restart markers.
    QTest::newRow("odd width, own restart markers")
        << Sources{{70, 32, rows}, {70, 48, rows}, {70, 20, rows}} << true << 100 << jpg << 0
        << copied;
    // Grey pictures have 8 x 8 MCUs, so heights of 24 lie on the grid and the last picture's 8
    // rows are one block row.
    QTest::newRow("grey, 8-pixel blocks") << Sources{{40, 24, grey}, {40, 24, grey}, {40, 8, grey}}
                                          << true << 100 << jpg << 0 << copied;
    QTest::newRow("4:4:4") << Sources{{48, 40, full}, {48, 40, full}} << true << 100 << jpg << 0
                           << copied;
    // Pictures side by side cannot be copied as they are; their coefficients must be coded again.
    QTest::newRow("row side by side, heights differ")
        << Sources{{64, 48, q90}, {48, 32, q90}, {37, 48, q90}} << false << 100 << jpg << 0
        << again;
    // A space of 16 pixels is one whole 4:2:0 MCU, for both the gap and the margin.
    QTest::newRow("grid gaps and margins of whole blocks")
        << Sources{{64, 48, q90}, {64, 48, q90}} << true << 100 << jpg << 16 << again;
    // For grey, a gap of 8 pixels is one whole block.
    QTest::newRow("grey row") << Sources{{40, 24, grey}, {24, 24, grey}} << false << 100 << jpg << 8
                              << again;
    QTest::newRow("other Huffman tables")
        << Sources{{64, 48, q90}, {64, 48, optimised}} << true << 100 << jpg << 0 << again;
    QTest::newRow("no interval fits")
        << Sources{{64, 32, q90}, {64, 48, q90}, {64, 16, q90}} << true << 100 << jpg << 0 << again;
    QTest::newRow("widths differ")
        << Sources{{64, 48, q90}, {48, 48, q90}} << true << 100 << jpg << 0 << again;
    QTest::newRow("other quantisation tables")
        << Sources{{64, 48, q90}, {64, 48, q80}} << true << 100 << jpg << 0
        << QStringLiteral("requantised: \"s1.jpg\" has other quantisation tables");
    QTest::newRow("other tables, a tall column of several stripes")
        << Sources{{1024, 512, q80}, {1024, 512, q90}, {1024, 400, q80}} << true << 100 << jpg << 0
        << QStringLiteral("requantised: \"s1.jpg\" has other quantisation tables");
    QTest::newRow("other tables, a row with gaps")
        << Sources{{64, 48, q90}, {48, 32, q80}} << false << 100 << jpg << 16
        << QStringLiteral("requantised: \"s1.jpg\" has other quantisation tables");
    // full.mid(2) drops the quality pair and keeps -sample 1x1, so s1 differs from s0 only in its
    // tables. The expected reason carries no "requantised" prefix.
    QTest::newRow("other tables, 4:4:4 where the writer writes 4:2:0")
        << Sources{{48, 40, full}, {48, 40, q80 + full.mid(2)}} << true << 100 << jpg << 0
        << QStringLiteral("\"s1.jpg\" has other quantisation tables");
    QTest::newRow("other tables, grey")
        << Sources{{40, 24, grey}, {40, 24, q80 + grey.mid(2)}} << true << 100 << jpg << 0
        << QStringLiteral("\"s1.jpg\" has other quantisation tables");
    // QList's count-and-value constructor gives two identical sources.
    QTest::newRow("two 1024 x 1024 side by side, several stripes")
        << Sources(2, {1024, 1024, q90}) << false << 100 << jpg << 0 << again;
    const QStringList q50{QStringLiteral("-quality"), QStringLiteral("50")};
    const QStringList q25{QStringLiteral("-quality"), QStringLiteral("25")};
    const QStringList q75{QStringLiteral("-quality"), QStringLiteral("75")};
    const QStringList ones{QStringLiteral("-quality"), QStringLiteral("100")};
    // IJG scaling gives quality 25 tables twice the size of quality 50's. That is an even
    // multiple, so the join is still lossless and coded again.
    QTest::newRow("tables twice the other's")
        << Sources{{64, 48, q25}, {64, 48, q50}, {64, 32, q25}} << true << 100 << jpg << 0 << again;
    // Quality 100 scales every table entry down to 1, and every table is an even multiple of such
    // a table.
    QTest::newRow("tables of ones beside others, a row")
        << Sources{{64, 48, q75}, {48, 48, ones}} << false << 100 << jpg << 0 << again;
    QTest::newRow("other sampling") << Sources{{64, 48, q90}, {64, 48, full}} << true << 100 << jpg
                                    << 0 << QStringLiteral("\"s1.jpg\" has other components");
    // The plan reads the pictures a few at a time on both cores: the reason is still the first
    // picture's that has one, wherever it lies among them.
    const auto columnWith = [&](int at, int count, const Source& odd) {
        Sources sources(count, Source{16, 16, q90});
        sources[at] = odd;
        return sources;
    };
    // Index 17 is the eighteenth picture, so the reason must name s17.jpg.
    QTest::newRow("twenty, the eighteenth of other sampling")
        << columnWith(17, 20, {16, 16, full}) << true << 100 << jpg << 0
        << QStringLiteral("\"s17.jpg\" has other components");
    // The lambda is called at once. s16 now comes before s17, so the expected reason is s16's
    // progressive coding, not s17's sampling.
    QTest::newRow("twenty, the seventeenth progressive, the eighteenth of other sampling") << [&] {
        Sources sources = columnWith(17, 20, {16, 16, full});
        sources[16] = {16, 16, progressive};
        return sources;
    }() << true << 100 << jpg << 0 << QStringLiteral("\"s16.jpg\" is progressive");
    QTest::newRow("progressive") << Sources{{64, 48, q90}, {64, 48, progressive}} << true << 100
                                 << jpg << 0 << QStringLiteral("\"s1.jpg\" is progressive");
    // s0 is 40 tall, which is not a multiple of 16, and s1 follows it. So s0's last partial MCU
    // row would fall inside the join.
    QTest::newRow("inner picture off the block grid")
        << Sources{{64, 40, q90}, {64, 48, q90}} << true << 100 << jpg << 0
        << QStringLiteral("\"s0.jpg\" does not lie on the 16 x 16 block grid");
    // A gap of 4 pixels puts the pictures after it off the 16 x 16 grid, and the reason still
    // names the first picture.
    QTest::newRow("gap not whole blocks")
        << Sources{{64, 48, q90}, {64, 48, q90}} << true << 100 << jpg << 4
        << QStringLiteral("\"s0.jpg\" does not lie on the 16 x 16 block grid");
    QTest::newRow("reduced") << Sources{{64, 48, q90}, {64, 48, q90}} << true << 50 << jpg << 0
                             << QStringLiteral("\"s0.jpg\" is scaled");
    QTest::newRow("PNG output") << Sources{{64, 48, q90}} << true << 100 << QStringLiteral("o.png")
                                << 0 << QStringLiteral("the output is not JPEG");
    QTest::newRow("twelve side by side, more than threads")
        << Sources(12, {32, 16, q90}) << false << 100 << jpg << 0 << again;
    // One more than the stated limit of 256 pictures side by side.
    QTest::newRow("257 side by side") << Sources(257, {16, 16, q90}) << false << 100 << jpg << 0
                                      << QStringLiteral("more than 256 pictures lie side by side");
    // Turned by their EXIF orientation, the blocks are moved as jpegtran moves them.
    for (int orientation = 2; orientation <= 8; ++orientation)
        QTest::addRow("EXIF orientation %d", orientation)
            << Sources{{64, 48, q90, orientation}, {64, 32, q90, orientation}} << false << 100
            << jpg << 0 << again;
    const QStringList q100{QStringLiteral("-quality"), QStringLiteral("100")};
    // Quality 100 tables are all ones, so they read the same transposed, and the quarter-turned
    // picture keeps the upright one's tables.
    QTest::newRow("upright beside turned, symmetric tables")
        << Sources{{64, 48, q100}, {64, 48, q100, 6}} << true << 100 << jpg << 0 << again;
    QTest::newRow("transposed, partial blocks at the edges")
        << Sources{{70, 37, q90, 5}} << true << 100 << jpg << 0 << again;
    // Turned a quarter, the stored height of 40 becomes the shown width of 40, which is not a
    // whole number of 16-pixel blocks.
    QTest::newRow("turned, edge of partial blocks")
        << Sources{{64, 40, q90, 6}} << true << 100 << jpg << 0
        << QStringLiteral("\"s0.jpg\" is turned by its EXIF orientation, but its width of 40 "
                          "pixels is not a whole number of 16-pixel blocks");
    // Quality 90 tables are not symmetric, so turning s1 transposes its tables away from s0's.
    QTest::newRow("upright beside turned, tables not symmetric")
        << Sources{{64, 48, q90}, {64, 48, q90, 8}} << true << 100 << jpg << 0
        << QStringLiteral("requantised: \"s1.jpg\" has other quantisation tables once turned");
    // Turned other than left to right, a picture is read from an index of its scan, a row as
    // shown (a stored MCU column, or row from the bottom) at a time.
    const QStringList every3 = q90 + QStringList{QStringLiteral("-restart"), QStringLiteral("3B")};
    // Luma sampled 2x1 gives 4:2:2, with 16 x 8 MCUs.
    const QStringList wide = q90 + QStringList{QStringLiteral("-sample"), QStringLiteral("2x1")};
    QTest::newRow("quarter turn, restart markers every MCU row")
        << Sources{{64, 48, rows, 6}, {64, 32, rows, 6}} << false << 100 << jpg << 0 << again;
    // cjpeg's B suffix counts the restart interval in MCUs rather than rows.
    QTest::newRow("transverse, restart markers every 3 MCUs")
        << Sources{{64, 48, every3, 7}, {80, 32, every3, 7}} << false << 100 << jpg << 0 << again;
    QTest::newRow("half turn, restart markers every 3 MCUs")
        << Sources{{80, 48, every3, 3}, {64, 32, every3, 3}} << false << 100 << jpg << 0 << again;
    QTest::newRow("column turned a quarter, restart markers")
        << Sources{{64, 48, rows, 6}, {64, 48, q90, 8}} << true << 100 << jpg << 0 << again;
    QTest::newRow("quarter turn, partial blocks at the bottom")
        << Sources{{70, 48, q90, 6}, {70, 32, rows, 6}} << false << 100 << jpg << 0 << again;
    QTest::newRow("turned 270, partial blocks at the right")
        << Sources{{64, 37, q90, 8}} << true << 100 << jpg << 0 << again;
    QTest::newRow("flipped, partial blocks at the right")
        << Sources{{70, 48, every3, 4}} << true << 100 << jpg << 0 << again;
    QTest::newRow("4:4:4 quarter turn")
        << Sources{{48, 40, full, 6}, {48, 24, full, 6}} << false << 100 << jpg << 0 << again;
    QTest::newRow("4:4:4 half turn, partial blocks")
        << Sources{{48, 40, full, 3}, {45, 40, full, 4}} << false << 100 << jpg << 0 << again;
    QTest::newRow("grey, turned 270")
        << Sources{{40, 24, grey, 8}, {40, 16, grey, 8}} << false << 100 << jpg << 0 << again;
    QTest::newRow("grey, half turn")
        << Sources{{40, 24, grey, 3}, {40, 13, grey, 2}} << true << 100 << jpg << 0 << again;
    QTest::newRow("4:2:2, both turned a quarter")
        << Sources{{64, 48, wide, 6}, {64, 32, wide, 8}} << false << 100 << jpg << 0 << again;
    const QStringList greyEvery2 =
        grey + QStringList{QStringLiteral("-restart"), QStringLiteral("2B")};
    QTest::newRow("grey transverse, restart markers every 2 blocks")
        << Sources{{40, 24, greyEvery2, 7}, {40, 32, grey, 7}} << false << 100 << jpg << 0 << again;
    // With their Huffman tables taken out, both sources depend on the standard tables being
    // supplied when their scans are indexed.
    QTest::newRow("quarter turn, the standard Huffman tables not in the file")
        << Sources{{64, 48, q90, 6, Edit::WithoutHuffmanTables},
                   {64, 32, q90, 6, Edit::WithoutHuffmanTables}}
        << false << 100 << jpg << 0 << again;
    // Damage that keeps the markers is found by indexing: the join fails with libjpeg's words
    // for it, and an output already there stays as it was.
    QTest::newRow("quarter turn, coded data cut short")
        << Sources{{64, 48, rows, 6, Edit::CutShort}} << false << 100 << jpg << 0
        << QStringLiteral("damaged (Corrupt JPEG data: premature end of data segment)");
    // Damaged data is expected to be reported in libjpeg's warning text, within the words the join
    // test looks for.
    QTest::newRow("half turn, coded data cut short")
        << Sources{{64, 48, q90, 3, Edit::CutShort}} << false << 100 << jpg << 0
        << QStringLiteral("damaged (Corrupt JPEG data: premature end of data segment)");
    QTest::newRow("quarter turn, restart marker out of turn")
        << Sources{{64, 48, rows, 8, Edit::RestartOutOfTurn}} << false << 100 << jpg << 0
        << QStringLiteral("damaged (Corrupt JPEG data: found marker 0xd5 instead of RST1)");
    // Turned a quarter, 2x1 sampling becomes 1x2, so s1's sampling no longer matches s0's.
    QTest::newRow("4:2:2 beside 4:2:2 turned")
        << Sources{{64, 48, wide}, {64, 48, wide, 6}} << true << 100 << jpg << 0
        << QStringLiteral("\"s1.jpg\" has other components or sampling once turned");
}

// Plans the join and checks its path and reason, then joins. For lossless and requantised joins it
// compares every source's coefficients with their place in the output, then decoded pixels away
// from the seams.
void LosslessTest::join() {
    QFETCH(Sources, sources);
    QFETCH(bool, vertical);
    QFETCH(int, reduce);
    QFETCH(QString, output);
    QFETCH(int, space);
    QFETCH(QString, path);
    // The folder and everything made in it are removed when the test function returns.
    QTemporaryDir box;
    JoinRequest request;
    for (int i = 0; i < sources.size(); ++i) {
        // The source index names the file s<i>.jpg, which the expected reasons refer to.
        request.paths << makeJpeg(box.path(), i, sources[i]);
        QVERIFY2(!request.paths.last().isEmpty(), "cjpeg failed");
    }
    request.formation = vertical ? Formation::Vertical : Formation::Horizontal;
    request.reduced = reduce != 100;
    request.percent = reduce;
    request.gap = space;
    request.margin = space;
    request.outputPath = box.filePath(output);
    request.format =
        output.endsWith(QLatin1String(".png")) ? OutputFormat::Png : OutputFormat::Jpeg;
    // Planning reads only the sources' headers, so damage inside coded data is not visible here.
    const JoinPlan plan = planJoin(request);
    // Damage is found only while the join runs. The command-line program named by QUILTWELL_CLI
    // must exit with 1, report s0.jpg with the expected words, and leave the output file
    // pre-written with "kept" untouched.
    if (path.startsWith(QLatin1String("damaged"))) {
        QVERIFY2(plan.lossless, qPrintable(plan.notLossless));
        QFile before(request.outputPath);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("kept");
        before.close();
        QProcess cli;
        cli.start(QString::fromLocal8Bit(qgetenv("QUILTWELL_CLI")),
                  request.paths + QStringList{QStringLiteral("-o"), request.outputPath});
        QVERIFY(cli.waitForFinished());
        QCOMPARE(cli.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(cli.readAllStandardError());
        QVERIFY2(said.contains(QLatin1String("s0.jpg")) && said.contains(path), qPrintable(said));
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), QByteArray("kept"));
        return;
    }
    // Only the two lossless words mark a lossless plan. Any other path is a reason, optionally
    // with the requantised prefix.
    const bool lossless = path == QLatin1String("copied") || path == QLatin1String("coded again");
    const QLatin1String requantisedTo("requantised: ");
    const bool requantised = path.startsWith(requantisedTo);
    QCOMPARE(plan.lossless, lossless);
    QCOMPARE(plan.requantised, requantised);
    // notCopied is empty exactly when the coded data is copied, and holds the reason when it is
    // coded again.
    if (lossless)
        QCOMPARE(plan.notCopied.isEmpty(), path == QLatin1String("copied"));
    else
        QVERIFY2(plan.notLossless.contains(requantised ? path.mid(requantisedTo.size()) : path),
                 qPrintable(plan.notLossless));
    // The default-constructed observer sees nothing; failures are counted in the outcome.
    const JoinOutcome outcome = joinPictures(request, {});
    QCOMPARE(outcome.failures, 0);
    QCOMPARE(outcome.written, QStringList{request.outputPath});
    // Decoded and encoded joins keep none of the sources' coefficients, so there is nothing
    // further to compare.
    if (!lossless && !requantised)
        return;

    const Coefficients joined = readCoefficients(request.outputPath);
    QVERIFY2(joined.error.isEmpty(), qPrintable(joined.error));
    if (requantised) {
        // The tables cjpeg codes with at the writer's quality, and djpeg reads the join without
        // a warning.
        const Coefficients writer = readCoefficients(
            makeJpeg(box.path(), 99, {16, 16, {QStringLiteral("-quality"), QStringLiteral("92")}}));
        QVERIFY2(writer.error.isEmpty(), qPrintable(writer.error));
        QCOMPARE(joined.quant, writer.quant);
        QProcess check;
        check.start(QStringLiteral("djpeg"),
                    {QStringLiteral("-outfile"), box.filePath(QStringLiteral("check.ppm")),
                     request.outputPath});
        QVERIFY(check.waitForFinished());
        QCOMPARE(check.exitCode(), 0);
        // Any warning from djpeg appears on standard error, so an empty stream means the join
        // decodes cleanly.
        QCOMPARE(check.readAllStandardError(), QByteArray());
    }
    const QImage joinedPixels = djpeg(request.outputPath);
    if (space > 0) // the margin's background blocks
        QCOMPARE(firstDifference(
                     joinedPixels.copy(0, 0, 8, 8),
                     solid(8, 8, QColor(kCanvasGrey)).convertToFormat(QImage::Format_RGB888), 2),
                 QString());
    // The top-left pixel of the next source in the join; it starts inside the margin and moves by
    // each source's shown size plus the gap.
    QPoint at(space, space);
    for (int i = 0; i < sources.size(); ++i) {
        // Block for block: each source's coefficients, upright, where it lies in the join.
        const QString upright = uprightByJpegtran(request.paths[i], sources[i].orientation);
        QVERIFY2(!upright.isEmpty(), "jpegtran failed");
        const Coefficients own = readCoefficients(upright);
        QVERIFY2(own.error.isEmpty(), qPrintable(own.error));
        QCOMPARE(own.planes.size(), joined.planes.size());
        for (size_t c = 0; c < own.planes.size(); ++c) {
            // Converts the pixel position to a block position in component c. At x = 64 in 4:2:0,
            // luma starts at block 8 and chroma at 64 / 8 / 2 = 4. This relies on lossless joins
            // placing sources on the MCU grid.
            const int bx = at.x() / 8 / joined.hRatio[c], by = at.y() / 8 / joined.vRatio[c];
            for (int y = 0; y < own.blocksDown[c]; ++y) {
                // Row y of the source plane against the same row, shifted by by and bx, in the
                // join's wider plane.
                const JCOEF* from = own.planes[c].data() + size_t(y * own.blocksAcross[c]) * 64;
                const JCOEF* to =
                    joined.planes[c].data() + size_t((by + y) * joined.blocksAcross[c] + bx) * 64;
                // Dequantised: a coarser table's coefficients are multiplied to the join's;
                // requantised, they are the nearest the join's table holds.
                const auto& ownQ = own.quant[c];
                const auto& joinedQ = joined.quant[c];
                bool same = true;
                // Only the source's own blocks along the row are checked; k % 64 picks the
                // quantiser for the coefficient's position in its block.
                for (int k = 0; k < own.blocksAcross[c] * 64; ++k) {
                    const int step = joinedQ[size_t(k % 64)];
                    // Both sides are dequantised before comparing. For example, own step 6 with
                    // coefficient 5 gives 30; with join step 8 the nearest is 4 x 8 = 32. The
                    // difference is 2, and 2 x 2 ≤ 8 passes when requantised.
                    const int off = std::abs(from[k] * ownQ[size_t(k % 64)] - to[k] * step);
                    same = same && (requantised ? 2 * off <= step : off == 0);
                }
                QVERIFY2(same, qPrintable(QStringLiteral("picture %1, component %2, block row %3")
                                              .arg(i)
                                              .arg(c)
                                              .arg(y)));
            }
        }
        // Pixel for pixel against djpeg of the original, but for the pixels beside an edge
        // inside the join, where subsampled colour is interpolated across it.
        const QImage pixels = djpeg(upright);
        // Requantised pixels are not the source's own, so only the position advances.
        if (requantised) {
            at += vertical ? QPoint(0, pixels.height() + space) : QPoint(pixels.width() + space, 0);
            continue;
        }
        // Where the source's pixels lie in the join.
        const QRect placed(at, pixels.size());
        const QRect all = joinedPixels.rect();
        // Drops one pixel on each side that borders another part of the join, keeping the outer
        // edges. For the middle of three 64-wide pictures at x = 64, the left grows by 1 and the
        // right shrinks by 1, since 127 < 191.
        const QRect inside =
            placed.adjusted(placed.left() > 0, placed.top() > 0, -int(placed.right() < all.right()),
                            -int(placed.bottom() < all.bottom()));
        // The same region in the source's own coordinates.
        const QRect source = inside.translated(-at);
        QCOMPARE(firstDifference(joinedPixels.copy(inside), pixels.copy(source)), QString());
        if (vertical)
            at.ry() += pixels.height() + space;
        else
            at.rx() += pixels.width() + space;
    }
}

// Runs the command-line program. With --lossless, a join that cannot be lossless must exit with 2,
// give the reason and write nothing; a copyable column must succeed. Then --plan must print the
// expected path line for each kind of join.
void LosslessTest::requiredIsRefusedWithTheReason() {
    QTemporaryDir box;
    const QStringList q90{QStringLiteral("-quality"), QStringLiteral("90")};
    const QString a = makeJpeg(box.path(), 0, {64, 48, q90});
    const QString b = makeJpeg(box.path(), 1, {64, 48, q90});
    const QString c =
        makeJpeg(box.path(), 2, {64, 48, {QStringLiteral("-quality"), QStringLiteral("70")}});
    const QString d =
        makeJpeg(box.path(), 3, {64, 48, {QStringLiteral("-quality"), QStringLiteral("25")}});
    const QString e =
        makeJpeg(box.path(), 4, {64, 48, {QStringLiteral("-quality"), QStringLiteral("50")}});
    QProcess cli;
    // Relative output names then land in the temporary folder.
    cli.setWorkingDirectory(box.path());
    const QString program = QString::fromLocal8Bit(qgetenv("QUILTWELL_CLI"));
    // s0 at quality 90 beside s2 at quality 70, with no even multiple between their tables, so
    // lossless is impossible.
    cli.start(program, {QStringLiteral("--lossless"), QStringLiteral("-o"),
                        QStringLiteral("row.jpg"), a, c});
    QVERIFY(cli.waitForFinished());
    QCOMPARE(cli.exitCode(), 2);
    QVERIFY2(cli.readAllStandardError().contains("other quantisation tables"), "no reason given");
    QVERIFY(!QFile::exists(box.filePath(QStringLiteral("row.jpg"))));
    // Once the previous run has finished, the same QProcess can start again.
    cli.start(program, {QStringLiteral("--lossless"), QStringLiteral("--vertical"),
                        QStringLiteral("-o"), QStringLiteral("col.jpg"), a, b});
    QVERIFY(cli.waitForFinished());
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(QFile::exists(box.filePath(QStringLiteral("col.jpg"))));
    // --plan names the path each way.
    const struct {
        QStringList arguments;
        QByteArray line;
    } plans[] = {
        {{QStringLiteral("--vertical"), a, b},
         "path: lossless (coded data copied, nothing decoded)"},
        {{a, b},
         "path: lossless (coefficients coded again, nothing decoded; not copied: the pictures are "
         "not one column of one width without gaps)"},
        {{QStringLiteral("--vertical"), d, e},
         "path: lossless (coefficients coded again, nothing decoded; not copied: \"s4.jpg\" has "
         "other quantisation tables, which divide evenly: the coarser pictures' coefficients are "
         "multiplied to the finer tables)"},
        {{a, c},
         "path: coefficients requantised to the output's tables and coded again, nothing "
         "decoded (not lossless: \"s2.jpg\" has other quantisation tables)"},
        {{QStringLiteral("--chroma"), QStringLiteral("444"), a, c},
         "path: decode and encode (not lossless: \"s2.jpg\" has other quantisation "
         "tables)"},
    };
    // A trailing newline is required, so a longer line beginning with the same words does not
    // count as a match.
    for (const auto& plan : plans) {
        cli.start(program, QStringList{QStringLiteral("--plan"), QStringLiteral("-o"),
                                       QStringLiteral("p.jpg")} +
                               plan.arguments);
        QVERIFY(cli.waitForFinished());
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray out = cli.readAllStandardOutput();
        QVERIFY2(out.contains(plan.line + '\n'), out.constData());
    }
}

// Damage inside the coded data keeps the markers, so only reading the coefficients finds it: the
// picture is reported and the join made again, losslessly, without it.
void LosslessTest::damagedPictureIsLeftOut() {
    // Three 128 x 96 sources side by side; the middle one has 600 bytes of its coded data zeroed.
    QTemporaryDir box;
    const QStringList q90{QStringLiteral("-quality"), QStringLiteral("90")};
    JoinRequest request;
    for (int i = 0; i < 3; ++i)
        request.paths << makeJpeg(box.path(), i, {128, 96, q90});
    QFile damaged(request.paths[1]);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    QByteArray bytes = damaged.readAll();
    // Zeroing from the middle of the file leaves the headers and the end-of-image marker in place.
    bytes.replace(bytes.size() / 2, 600, QByteArray(600, '\0'));
    damaged.seek(0);
    damaged.write(bytes);
    damaged.close();
    request.outputPath = box.filePath(QStringLiteral("row.jpg"));
    request.format = OutputFormat::Jpeg;
    // The plan still sees three valid headers, so the damage goes unseen until the join reads the
    // coefficients.
    QVERIFY(planJoin(request).lossless);
    QStringList failures;
    JoinObserver observer;
    // Each failure's description is collected, so the test can check which picture was left out.
    observer.failed = [&](const JoinFailure& failure) {
        failures << failure.description;
    };
    const JoinOutcome outcome = joinPictures(request, observer);
    QCOMPARE(outcome.failures, 1);
    QVERIFY2(failures.value(0).contains(QLatin1String("s1.jpg")), qPrintable(failures.join(';')));
    QCOMPARE(outcome.written, QStringList{request.outputPath});
    const QImage joined = djpeg(request.outputPath);
    // With s1 left out, two 128-pixel pictures remain side by side.
    QCOMPARE(joined.size(), QSize(256, 96));
    // The first picture but for its column beside the seam, the third beyond it.
    QCOMPARE(
        firstDifference(joined.copy(0, 0, 127, 96), djpeg(request.paths[0]).copy(0, 0, 127, 96)),
        QString());
    // s2 starts at x = 128. Its first column borders the seam, so joined columns 129 to 255 are
    // compared with the source's columns 1 to 127.
    QCOMPARE(
        firstDifference(joined.copy(129, 0, 127, 96), djpeg(request.paths[2]).copy(1, 0, 127, 96)),
        QString());
}

// A row cut into pieces: each piece is assembled on its own.
void LosslessTest::piecesAreEachLossless() {
    // Three 64-wide pictures with pieces 128 wide: the first two make one piece and the third is
    // alone in the second.
    QTemporaryDir box;
    const QStringList q90{QStringLiteral("-quality"), QStringLiteral("90")};
    JoinRequest request;
    for (int i = 0; i < 3; ++i)
        request.paths << makeJpeg(box.path(), i, {64, 48, q90});
    request.outputPath = box.filePath(QStringLiteral("row.jpg"));
    request.format = OutputFormat::Jpeg;
    request.pieceWidth = 128;
    const JoinPlan plan = planJoin(request);
    QVERIFY2(plan.lossless, qPrintable(plan.notLossless));
    QCOMPARE(plan.files.size(), size_t(2));
    const JoinOutcome outcome = joinPictures(request, {});
    QCOMPARE(outcome.failures, 0);
    // Each piece is written under the output name with its number added before the suffix.
    QCOMPARE(outcome.written, (QStringList{box.filePath(QStringLiteral("row-1.jpg")),
                                           box.filePath(QStringLiteral("row-2.jpg"))}));
    QCOMPARE(djpeg(outcome.written[0]).size(), QSize(128, 48));
    // A piece of one picture holds exactly its pixels.
    QCOMPARE(firstDifference(djpeg(outcome.written[1]), djpeg(request.paths[2])), QString());
}

// A column that is copied, and a row whose coefficients are coded again.
void LosslessTest::metadataAsTheEncoderWrites_data() {
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("copied");
    QTest::newRow("copied column") << true << true;
    QTest::newRow("row coded again") << false << false;
}

// Both paths write the same metadata for one join, as exiftool reads it: the resolution in
// JFIF, the capture time in EXIF, the sRGB profile; and nothing else of the sources.
void LosslessTest::metadataAsTheEncoderWrites() {
    // Gives both sources EXIF capture times a second apart and 300 dpi in JFIF, then makes one
    // lossless join and one reduced join. The two joins must show the same tags, including the
    // first source's time.
    QFETCH(bool, vertical);
    QFETCH(bool, copied);
    QTemporaryDir box;
    JoinRequest request;
    for (int i = 0; i < 2; ++i) {
        // cjpeg runs with no options, so the sources use its default quality.
        const QString path = makeJpeg(box.path(), i, {64, 48, {}});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        // The seconds digit is the source index: 00 for s0 and 01 for s1.
        bytes = withExifDateTaken(bytes, "2019:05:01 10:00:0" + QByteArray::number(i), true);
        // The identifier is searched for together with its NUL; a plain literal would stop at the
        // NUL and match only "JFIF".
        const qsizetype jfif = bytes.indexOf(QByteArray("JFIF\0", 5));
        QVERIFY(jfif > 0);
        // After "JFIF\0" come two version bytes, so the units byte is at jfif + 7. Units 1 means
        // dots per inch, and each density is big-endian: 1 x 256 + 44 = 300.
        const char dpi[] = {1, 1, 44, 1, 44}; // dots per inch, 300 x 300
        bytes.replace(jfif + 7, 5, QByteArray(dpi, 5));
        // The JFIF segment first, where readers look for it.
        const QByteArray app0 = bytes.mid(jfif - 4, 18);
        bytes.remove(jfif - 4, 18);
        bytes.insert(2, app0);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        request.paths << path;
    }
    request.formation = vertical ? Formation::Vertical : Formation::Horizontal;
    request.format = OutputFormat::Jpeg;
    request.outputPath = box.filePath(QStringLiteral("lossless.jpg"));
    const JoinPlan plan = planJoin(request);
    QVERIFY(plan.lossless);
    // The column must be copied and the row coded again.
    QCOMPARE(plan.notCopied.isEmpty(), copied);
    QCOMPARE(joinPictures(request, {}).failures, 0);
    // Reduced, the same join is decoded and encoded.
    request.outputPath = box.filePath(QStringLiteral("encoded.jpg"));
    request.reduced = true;
    request.percent = 50;
    QVERIFY(!planJoin(request).lossless);
    QCOMPARE(joinPictures(request, {}).failures, 0);
    // Lists the JFIF, EXIF, APP14 and XMP tags and the ICC profile name, with group names and
    // short tag names. Returns exiftool's standard output as text.
    const auto tags = [&](const QString& name) {
        QProcess exiftool;
        exiftool.start(
            QStringLiteral("exiftool"),
            {QStringLiteral("-s"), QStringLiteral("-G"), QStringLiteral("-JFIF:all"),
             QStringLiteral("-EXIF:all"), QStringLiteral("-ICC_Profile:ProfileDescription"),
             QStringLiteral("-APP14:all"), QStringLiteral("-XMP:all"), box.filePath(name)});
        exiftool.waitForFinished();
        return QString::fromUtf8(exiftool.readAllStandardOutput());
    };
    const QString lossless = tags(QStringLiteral("lossless.jpg"));
    QVERIFY2(lossless.contains(QLatin1String("2019:05:01 10:00:00")), qPrintable(lossless));
    QVERIFY2(lossless.contains(QLatin1String("300")), qPrintable(lossless));
    QVERIFY2(lossless.contains(QLatin1String("sRGB")), qPrintable(lossless));
    // The whole tag listings must match, so neither path may add or keep anything the other does
    // not.
    QCOMPARE(lossless, tags(QStringLiteral("encoded.jpg")));
}

// Runs the tests without a GUI application; QImage and QProcess need only the core application.
QTEST_GUILESS_MAIN(LosslessTest)
#include "tst_lossless.moc"
