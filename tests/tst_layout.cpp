#include "join/bitmapfile.h"
#include "join/joinengine.h"
#include "join/layout.h"

#include <QTest>

using namespace qw;

using Sizes = std::vector<QSize>;
using Points = QList<QPoint>;
using Extents = QList<QSize>;

Q_DECLARE_METATYPE(Sizes)
Q_DECLARE_METATYPE(Formation)

class TestLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        QTest::newRow("the row after a cut fills again")
            << Formation::Horizontal << Sizes{{10000, 1}, {10000, 1}, {6383, 1}, {1, 1}}
            << Extents{{10000, 1}, {16383, 1}, {1, 1}} << Points{{0, 0}, {0, 0}, {10000, 0}, {0, 0}}
            << QList<int>{0, 1, 1, 2} << kMaxRowWidth;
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

    // Only a row that went past its limit is named as pieces, a lone too-wide picture included.
    void cutRowsGoUnderPieceNames() {
        QVERIFY(!qw::layOut({{16383, 1}}, Formation::Horizontal).cut);
        QVERIFY(qw::layOut({{16384, 1}}, Formation::Horizontal).cut);
        QVERIFY(qw::layOut({{10, 1}, {10, 1}}, Formation::Horizontal, 15).cut);
        QVERIFY(!qw::layOut({{16384, 1}}, Formation::Horizontal, 65500).cut);
        QVERIFY(!qw::layOut({{20000, 1}, {20000, 1}}, Formation::Vertical).cut);
        QVERIFY(!qw::layOut({}, Formation::Horizontal).cut);
    }

    void heightPastTheSignedRangeIsAnOverflow() {
        const int big = 1 << 30;
        QCOMPARE(
            qw::layOut({{1, big}, {1, big - 1}, {1, 1}, {1, 1}}, Formation::Vertical).overflowAt,
            2);
    }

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

QTEST_APPLESS_MAIN(TestLayout)
#include "tst_layout.moc"
