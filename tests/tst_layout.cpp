/*
 * Tests the layout functions that place pictures for joining: the rounding in reducedLength,
 * layOut by formation and row width, layOut by LayoutOptions, overflow and cut reporting,
 * bitmapCanHold and piecePath. Data-driven slots give, for each case, the expected piece extents,
 * the corners or rectangles of the pictures and the piece each picture falls in. The fetch slots
 * rebuild these lists from the JoinLayout and compare them whole. Piece width and height are
 * converted through int into QSize, so one Extents list can describe them. QTEST_APPLESS_MAIN runs
 * it all without a QApplication, so none of it needs a window.
 */
#include "engine/joinengine.h"
#include "layout/layout.h"
#include "write/bitmapfile.h"

#include <QMap>
#include <QRandomGenerator>
#include <QTest>
#include <functional>

using namespace qw;

using Sizes = std::vector<QSize>;
using Points = QList<QPoint>;
using Extents = QList<QSize>;

using Rects = QList<QRect>;

// These declarations let data rows and QFETCH carry Sizes, Formation and LayoutOptions values; the
// QList aliases need none of their own.
Q_DECLARE_METATYPE(Sizes)
Q_DECLARE_METATYPE(Formation)
Q_DECLARE_METATYPE(LayoutOptions)

namespace {

// Only across, gap, margin and align are set; every other field keeps its LayoutOptions default.
// The rows below pass across 0 for rows that fill up to a width instead of holding a fixed count.
LayoutOptions grid(int across, int gap = 0, int margin = 0, Align align = Align::Start) {
    LayoutOptions options;
    options.across = across;
    options.gap = gap;
    options.margin = margin;
    options.align = align;
    return options;
}

// Takes the options by value, applies the change to that copy and returns it, so a data row can
// set fields such as formation, fit or justify inline.
LayoutOptions with(LayoutOptions options, const std::function<void(LayoutOptions&)>& change) {
    change(options);
    return options;
}

// The right edge of every picture that ends a row, by row top; rows are told by their tops.
QMap<int, int> rowEnds(const JoinLayout& layout) {
    // Keyed by top, so pictures that share a top count as one row, and each row keeps its farthest
    // right edge: pictures spanning 0..100 and 110..310 at top 0 give {0: 310}.
    QMap<int, int> ends;
    for (const Placement& place : layout.placements)
        ends[place.at.y()] = std::max(ends.value(place.at.y()), place.at.x() + place.size.width());
    return ends;
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each case is percent of length, rounded half to even and never below 1: 1001 at 50% is 500.5
    // and goes to 500, 667 gives 333.5 and goes to 334, 1 at 1% is 0.01, rounds to 0 and is raised
    // to 1, and 150 at 1% is 1.5 and goes to 2.
    void reducedLengthRoundsHalfToEven_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("expected");
        QTest::newRow("1001 at 50 (500.5)") << 1001 << 50 << 500;
        QTest::newRow("667 at 50 (333.5)") << 667 << 50 << 334;
        QTest::newRow("333 at 33") << 333 << 33 << 110;
        QTest::newRow("6000 at 40") << 6000 << 40 << 2400;
        QTest::newRow("1 at 1 rounds to 0, becomes 1") << 1 << 1 << 1;
        QTest::newRow("150 at 1 (1.5)") << 150 << 1 << 2;
    }
    void reducedLengthRoundsHalfToEven() {
        QFETCH(int, length);
        QFETCH(int, percent);
        QFETCH(int, expected);
        QCOMPARE(reducedLength(length, percent), expected);
    }

    // In the horizontal cases a row 16383 pixels wide stays one piece at kMaxRowWidth while 16384
    // starts another. A piece is as wide as its row and as tall as its tallest picture, and
    // corners are relative to their own piece, so the first picture of each new piece sits at 0,0.
    void layOut_data() {
        QTest::addColumn<Formation>("formation");
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<Extents>("pieces");
        QTest::addColumn<Points>("corners");
        QTest::addColumn<QList<int>>("pieceOf");
        QTest::addColumn<int>("rowWidth");
        QTest::newRow("16000 + 383 fits in one row")
            << Formation::Horizontal << Sizes{{16000, 2}, {383, 3}} << Extents{{16383, 3}}
            << Points{{0, 0}, {16000, 0}} << QList<int>{0, 0} << kMaxRowWidth;
        QTest::newRow("16000 + 384 starts a second piece")
            << Formation::Horizontal << Sizes{{16000, 2}, {384, 3}} << Extents{{16000, 2}, {384, 3}}
            << Points{{0, 0}, {0, 0}} << QList<int>{0, 1} << kMaxRowWidth;
        QTest::newRow("a picture wider than a row gets a row of its own")
            << Formation::Horizontal << Sizes{{100, 1}, {20000, 2}, {100, 3}}
            << Extents{{100, 1}, {20000, 2}, {100, 3}} << Points{{0, 0}, {0, 0}, {0, 0}}
            << QList<int>{0, 1, 2} << kMaxRowWidth;
        // 10000 + 10000 passes the limit, so the second picture opens piece 1. 10000 + 6383 =
        // 16383 still fits there, and the last picture of 1 opens piece 2.
        QTest::newRow("the row after a cut fills again")
            << Formation::Horizontal << Sizes{{10000, 1}, {10000, 1}, {6383, 1}, {1, 1}}
            << Extents{{10000, 1}, {16383, 1}, {1, 1}} << Points{{0, 0}, {0, 0}, {10000, 0}, {0, 0}}
            << QList<int>{0, 1, 1, 2} << kMaxRowWidth;
        // Vertical stacks the pictures: the piece takes the widest width, 20000, and the summed
        // height, 40000 + 1, and the row width never cuts downward.
        QTest::newRow("down has no width or height limit of its own")
            << Formation::Vertical << Sizes{{20000, 1}, {1, 40000}} << Extents{{20000, 40001}}
            << Points{{0, 0}, {0, 1}} << QList<int>{0, 0} << kMaxRowWidth;
        QTest::newRow("a narrower row asked for: 60 + 40 fits in 100, + 1 does not")
            << Formation::Horizontal << Sizes{{60, 1}, {40, 2}, {1, 3}} << Extents{{100, 2}, {1, 3}}
            << Points{{0, 0}, {60, 0}, {0, 0}} << QList<int>{0, 0, 1} << 100;
        QTest::newRow("a wider row asked for: 16000 + 384 fits in 65500")
            << Formation::Horizontal << Sizes{{16000, 2}, {384, 3}} << Extents{{16384, 3}}
            << Points{{0, 0}, {16000, 0}} << QList<int>{0, 0} << 65500;
        QTest::newRow("nothing to lay out") << Formation::Vertical << Sizes{} << Extents{}
                                            << Points{} << QList<int>{} << kMaxRowWidth;
    }
    // Every case here expects overflowAt to be -1, meaning no picture pushed the layout out of
    // range.
    void layOut() {
        QFETCH(Formation, formation);
        QFETCH(Sizes, sizes);
        QFETCH(Extents, pieces);
        QFETCH(Points, corners);
        QFETCH(QList<int>, pieceOf);
        QFETCH(int, rowWidth);
        const JoinLayout layout = qw::layOut(sizes, formation, rowWidth);
        QCOMPARE(layout.overflowAt, -1);
        Extents gotPieces;
        for (const auto& piece : layout.pieces)
            gotPieces << QSize(int(piece.width), int(piece.height));
        QCOMPARE(gotPieces, pieces);
        Points gotCorners;
        QList<int> gotPieceOf;
        for (const Placement& place : layout.placements) {
            gotCorners << place.at;
            gotPieceOf << place.piece;
        }
        QCOMPARE(gotCorners, corners);
        QCOMPARE(gotPieceOf, pieceOf);
    }

    // In the first grid the columns are as wide as their widest pictures (10 and 20) and the rows
    // as tall as their tallest (10 and 20), giving 30 x 30. A gap of 4 and a margin of 3 on each
    // side make 4 + 6 more each way, 40 x 40, with the second column at 3 + 10 + 4 = 17.
    void layOutWithOptions_data() {
        QTest::addColumn<LayoutOptions>("options");
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<Extents>("pieces");
        QTest::addColumn<Rects>("rects");
        QTest::addColumn<QList<int>>("pieceOf");
        const Sizes three{{10, 10}, {20, 5}, {5, 20}};
        QTest::newRow("grid with a short last row: cells by column and row")
            << grid(2) << three << Extents{{30, 30}}
            << Rects{{0, 0, 10, 10}, {10, 0, 20, 5}, {0, 10, 5, 20}} << QList<int>{0, 0, 0};
        QTest::newRow("gaps between cells, a margin around")
            << grid(2, 4, 3) << three << Extents{{40, 40}}
            << Rects{{3, 3, 10, 10}, {17, 3, 20, 5}, {3, 17, 5, 20}} << QList<int>{0, 0, 0};
        // Centring puts the 20 x 5 picture in a 20 x 10 cell, leaving 5 pixels; half of that, 2.5,
        // rounds down to 2, so y = 3 + 2 = 5. Align::End gives it all 5, y = 8.
        QTest::newRow("centred in their cells, odd room rounding down")
            << grid(2, 4, 3, Align::Centre) << three << Extents{{40, 40}}
            << Rects{{3, 3, 10, 10}, {17, 5, 20, 5}, {5, 17, 5, 20}} << QList<int>{0, 0, 0};
        QTest::newRow("at the end of their cells")
            << grid(2, 4, 3, Align::End) << three << Extents{{40, 40}}
            << Rects{{3, 3, 10, 10}, {17, 8, 20, 5}, {8, 17, 5, 20}} << QList<int>{0, 0, 0};
        // Vertical fills columns first: pictures 0 and 1 make column 0, 20 wide, and picture 2
        // starts column 1. Row 0 holds pictures 0 and 2, so it is 20 tall, and the grid is 25 x
        // 25.
        QTest::newRow("vertical grid: two a column, columns side by side")
            << with(grid(2), [](auto& o) { o.formation = Formation::Vertical; }) << three
            << Extents{{25, 25}} << Rects{{0, 0, 10, 10}, {0, 20, 20, 5}, {20, 0, 5, 20}}
            << QList<int>{0, 0, 0};
        QTest::newRow("vertical grid centred: left/centre/right in the column")
            << with(grid(2, 0, 0, Align::Centre),
                    [](auto& o) { o.formation = Formation::Vertical; })
            << three << Extents{{25, 25}} << Rects{{5, 5, 10, 10}, {0, 20, 20, 5}, {20, 0, 5, 20}}
            << QList<int>{0, 0, 0};
        QTest::newRow("one-picture grid: its margins and nothing else")
            << grid(3, 5, 2, Align::Centre) << Sizes{{7, 9}} << Extents{{11, 13}}
            << Rects{{2, 2, 7, 9}} << QList<int>{0};
        QTest::newRow("1 x N beside N x 1, centred")
            << grid(2, 0, 0, Align::Centre) << Sizes{{1, 9}, {9, 1}} << Extents{{10, 9}}
            << Rects{{0, 0, 1, 9}, {1, 4, 9, 1}} << QList<int>{0, 0};
        // With across 0 the row width rules: 10 + 3 + 10 = 23, and another gap and picture would
        // make 36, past 30, so picture 2 opens piece 1. Each piece gets its own margin of 2: 27 x
        // 12 and 14 x 8. End puts the 10 x 5 picture at the bottom of the 8-pixel row, y = 2 + 3 =
        // 5.
        QTest::newRow("a row across with gaps aligned at the bottom")
            << with(grid(0, 3, 2, Align::End), [](auto& o) { o.maxRowWidth = 30; })
            << Sizes{{10, 5}, {10, 8}, {10, 4}} << Extents{{27, 12}, {14, 8}}
            << Rects{{2, 5, 10, 5}, {15, 2, 10, 8}, {2, 2, 10, 4}} << QList<int>{0, 0, 1};
        // Fit scales each picture to the smallest height, 300: 300 x 400 becomes 225 x 300 and
        // 1000 x 500 becomes 600 x 300, so the row is 400 + 10 + 225 + 10 + 600 = 1245.
        QTest::newRow("--fit: portrait and landscape to the smallest height")
            << with(grid(0, 10), [](auto& o) { o.fit = true; })
            << Sizes{{400, 300}, {300, 400}, {1000, 500}} << Extents{{1245, 300}}
            << Rects{{0, 0, 400, 300}, {410, 0, 225, 300}, {645, 0, 600, 300}}
            << QList<int>{0, 0, 0};
        // Going down, fitLength sets one width of 150: 300 x 400 becomes 150 x 200 and 600 x 300
        // becomes 150 x 75, a column 275 tall.
        QTest::newRow("--fit 150 down: one width for the column")
            << with(grid(0),
                    [](auto& o) {
                        o.formation = Formation::Vertical;
                        o.fit = true;
                        o.fitLength = 150;
                    })
            << Sizes{{300, 400}, {600, 300}} << Extents{{150, 275}}
            << Rects{{0, 0, 150, 200}, {0, 200, 150, 75}} << QList<int>{0, 0};
        // The 50% comes first: 200 x 100 becomes 100 x 50 and 100 x 200 becomes 50 x 100. Fitting
        // to height 50 then turns the second into 25 x 50.
        QTest::newRow("--reduce first, then --fit")
            << with(grid(0),
                    [](auto& o) {
                        o.percent = 50;
                        o.fit = true;
                    })
            << Sizes{{200, 100}, {100, 200}} << Extents{{125, 50}}
            << Rects{{0, 0, 100, 50}, {100, 0, 25, 50}} << QList<int>{0, 0};
        // After fitting, every picture is 10 tall and 40 x 20 becomes 20 x 10. The lone third
        // picture is centred as a row under the 40-wide first row, at (40 - 10) / 2 = 15, not
        // inside its 20-wide column cell.
        QTest::newRow("fitted grid: a short row centred under the widest")
            << with(grid(2, 0, 0, Align::Centre), [](auto& o) { o.fit = true; })
            << Sizes{{20, 10}, {40, 20}, {10, 10}} << Extents{{40, 20}}
            << Rects{{0, 0, 20, 10}, {20, 0, 20, 10}, {15, 10, 10, 10}} << QList<int>{0, 0, 0};
        // The last row, 100 wide, is scaled to the first row's 310 and keeps its aspect, so it is
        // 310 x 310 and the piece is 100 + 10 + 310 = 420 tall.
        QTest::newRow("justified: the last row enlarged to the widest")
            << with(grid(2, 10), [](auto& o) { o.justify = true; })
            << Sizes{{100, 100}, {200, 100}, {100, 100}} << Extents{{310, 420}}
            << Rects{{0, 0, 100, 100}, {110, 0, 200, 100}, {0, 110, 310, 310}}
            << QList<int>{0, 0, 0};
        // The second row has 32 pixels less one gap, 31, to share between two pictures, 16 + 15;
        // both rows take height 16, so the grid is 10 + 1 + 16 = 27 tall.
        QTest::newRow("justified: 31 pixels shared 16 + 15, the row still 32 wide")
            << with(grid(3, 1), [](auto& o) { o.justify = true; })
            << Sizes{{10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}} << Extents{{32, 27}}
            << Rects{{0, 0, 10, 10},
                     {11, 0, 10, 10},
                     {22, 0, 10, 10},
                     {0, 11, 16, 16},
                     {17, 11, 15, 16}}
            << QList<int>{0, 0, 0, 0, 0};
        // Two rows take 1 + 10 + 2 + 10 + 1 = 24, within 25, and a third would need 36, so
        // pictures 4 and 5 open piece 1. That piece is 1 + 10 + 1 = 12 tall and its positions
        // start again at the margin.
        QTest::newRow("grid pieces cut between rows, each with its margins")
            << with(grid(2, 2, 1), [](auto& o) { o.maxPieceLength = 25; })
            << Sizes(6, QSize(10, 10)) << Extents{{24, 24}, {24, 12}}
            << Rects{{1, 1, 10, 10},   {13, 1, 10, 10}, {1, 13, 10, 10},
                     {13, 13, 10, 10}, {1, 1, 10, 10},  {13, 1, 10, 10}}
            << QList<int>{0, 0, 0, 0, 1, 1};
        // The first row, 30 tall, is already past 20, so it stands alone; the next two rows, 5 +
        // 5, share piece 1.
        QTest::newRow("a grid row longer than a piece is a piece of its own")
            << with(grid(1), [](auto& o) { o.maxPieceLength = 20; })
            << Sizes{{10, 30}, {10, 5}, {10, 5}} << Extents{{10, 30}, {10, 10}}
            << Rects{{0, 0, 10, 30}, {0, 0, 10, 5}, {0, 5, 10, 5}} << QList<int>{0, 1, 1};
    }
    // Each placement is compared as QRect(at, size), so both position and scaled size are checked.
    void layOutWithOptions() {
        QFETCH(LayoutOptions, options);
        QFETCH(Sizes, sizes);
        QFETCH(Extents, pieces);
        QFETCH(Rects, rects);
        QFETCH(QList<int>, pieceOf);
        const JoinLayout layout = qw::layOut(sizes, options);
        QCOMPARE(layout.overflowAt, -1);
        Extents gotPieces;
        for (const auto& piece : layout.pieces)
            gotPieces << QSize(int(piece.width), int(piece.height));
        QCOMPARE(gotPieces, pieces);
        Rects gotRects;
        QList<int> gotPieceOf;
        for (const Placement& place : layout.placements) {
            gotRects << QRect(place.at, place.size);
            gotPieceOf << place.piece;
        }
        QCOMPARE(gotRects, rects);
        QCOMPARE(gotPieceOf, pieceOf);
    }

    // Any mix of sizes: every justified row ends on the same pixel, pictures are one gap apart
    // and keep their aspect within the pixel the rounding needs.
    void justifiedRowsMatchToThePixel() {
        // The fixed seed gives the same 200 rounds on every run. bounded excludes its upper bound:
        // 1 to 29 pictures, sides 1 to 4999, 1 to 7 across, gaps 0 to 39 and margins 0 to 29.
        QRandomGenerator random(13);
        for (int round = 0; round < 200; ++round) {
            Sizes sizes;
            const int count = random.bounded(1, 30);
            for (int i = 0; i < count; ++i)
                sizes.push_back({random.bounded(1, 5000), random.bounded(1, 5000)});
            LayoutOptions options =
                grid(random.bounded(1, 8), random.bounded(0, 40), random.bounded(0, 30));
            options.justify = true;
            const JoinLayout layout = qw::layOut(sizes, options);
            // A single piece is expected, so every row is measured against the same right edge:
            // the piece width less the margin.
            QCOMPARE(layout.pieces.size(), size_t(1));
            const int right = int(layout.pieces[0].width) - options.margin;
            for (auto [top, end] : rowEnds(layout).asKeyValueRange())
                QVERIFY2(end == right, qPrintable(QStringLiteral("round %1: row at %2 ends at "
                                                                 "%3, not %4")
                                                      .arg(round)
                                                      .arg(top)
                                                      .arg(end)
                                                      .arg(right)));
            for (size_t i = 0; i < layout.placements.size(); ++i) {
                const Placement& place = layout.placements[i];
                QVERIFY(!place.size.isEmpty());
                // Height and width are rounded once each; a picture is never narrower than 1.
                const double aspect = double(sizes[i].width()) / sizes[i].height();
                const double off = std::abs(place.size.width() - aspect * place.size.height());
                // The tolerance is one pixel plus half a pixel of height scaled by the aspect: for
                // aspect 4 a width may be 3 pixels off. A width of exactly 1 passes whatever the
                // aspect.
                QVERIFY2(off <= 1.0 + 0.5 * aspect || place.size.width() == 1,
                         qPrintable(QStringLiteral("round %1 picture %2: %3 x %4 from %5 x %6")
                                        .arg(round)
                                        .arg(i)
                                        .arg(place.size.width())
                                        .arg(place.size.height())
                                        .arg(sizes[i].width())
                                        .arg(sizes[i].height())));
                // Consecutive placements with the same top are neighbours in one row, and the next
                // left edge must fall exactly one gap after the previous right edge.
                if (i > 0 && layout.placements[i - 1].at.y() == place.at.y()) {
                    const Placement& before = layout.placements[i - 1];
                    QCOMPARE(place.at.x(), before.at.x() + before.size.width() + options.gap);
                }
            }
        }
    }

    // Only a row that went past its limit is named as pieces, a lone too-wide picture included.
    void cutRowsGoUnderPieceNames() {
        // A picture 16383 wide is not cut, and 16384 is, even alone. Two pictures of 10 in a row
        // width of 15 are cut, a width of 65500 holds 16384, vertical stacks are never cut by
        // width, and an empty list is not cut.
        QVERIFY(!qw::layOut({{16383, 1}}, Formation::Horizontal).cut);
        QVERIFY(qw::layOut({{16384, 1}}, Formation::Horizontal).cut);
        QVERIFY(qw::layOut({{10, 1}, {10, 1}}, Formation::Horizontal, 15).cut);
        QVERIFY(!qw::layOut({{16384, 1}}, Formation::Horizontal, 65500).cut);
        QVERIFY(!qw::layOut({{20000, 1}, {20000, 1}}, Formation::Vertical).cut);
        QVERIFY(!qw::layOut({}, Formation::Horizontal).cut);
    }

    void heightPastTheSignedRangeIsAnOverflow() {
        // With big = 2^30 the first two heights sum to 2^31 - 1, the int maximum. Picture 2 would
        // bring the total to 2^31, so overflowAt names index 2.
        const int big = 1 << 30;
        QCOMPARE(
            qw::layOut({{1, big}, {1, big - 1}, {1, 1}, {1, 1}}, Formation::Vertical).overflowAt,
            2);
    }

    // 16383 pixels at three bytes, padded to a multiple of four, make 49152 bytes a row. 87381
    // such rows come to 4294950912 bytes, under 2^32, and 87382 rows pass it. A side of 2^31 is
    // past the signed 32-bit range.
    void bitmapLimits_data() {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<bool>("holds");
        QTest::newRow("a full row just under 4 GiB") << qint64(16383) << qint64(87381) << true;
        QTest::newRow("a full row just over 4 GiB") << qint64(16383) << qint64(87382) << false;
        QTest::newRow("a side of 2^31") << qint64(1) << (qint64(1) << 31) << false;
    }
    void bitmapLimits() {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(bool, holds);
        QCOMPARE(bitmapCanHold(width, height), holds);
    }

    // The number goes in before the last dot of the file name only: the dot in the folder
    // "my.pics" is no extension, a backslash also separates folders, and "a.b.c" becomes
    // "a.b-1.c".
    void pieceNames_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("k");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the usual name") << "/out/joined.jpg" << 1 << "/out/joined-1.jpg";
        QTest::newRow("a dotted folder, no extension")
            << "/my.pics/joined" << 3 << "/my.pics/joined-3";
        QTest::newRow("backslashes") << "C:\\my.pics\\joined" << 12 << "C:\\my.pics\\joined-12";
        QTest::newRow("several dots in the name") << "a.b.c" << 1 << "a.b-1.c";
    }
    void pieceNames() {
        QFETCH(QString, output);
        QFETCH(int, k);
        QFETCH(QString, expected);
        QCOMPARE(piecePath(output, k), expected);
    }
};

// No QApplication is created, since every function tested here is plain computation.
QTEST_APPLESS_MAIN(TestLayout)
#include "tst_layout.moc"
