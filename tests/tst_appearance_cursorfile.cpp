#include "app/cursorfile.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

using namespace qw;

namespace {

void put16(QByteArray& out, int value) {
    const auto v = static_cast<quint16>(value);
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, qint64 value) {
    const auto v = static_cast<quint32>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((v >> shift) & 0xff));
}

QRgb paletteColour(int index) {
    return qRgb((index * 37) & 0xff, (index * 91) & 0xff, (index * 53) & 0xff);
}

// The picture every generated cursor holds: colours that change across rows and columns, and a
// transparent diagonal stripe.
bool transparentAt(int x, int y) {
    return (x + y) % 7 == 0;
}

QRgb colourAt(int x, int y, int bits) {
    if (bits <= 8)
        return paletteColour((x * 3 + y * 5) % (1 << bits));
    return qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x + y) * 3) & 0xff);
}

struct Options {
    bool withMask = true;
    bool alphaInPixels = true; // 32 bits only
};

// One bitmap entry as Windows writes it: info header, palette, bottom-up rows, AND mask.
QByteArray bitmapEntry(QSize size, int bits, Options options) {
    QByteArray out;
    put32(out, 40);
    put32(out, size.width());
    put32(out, size.height() * 2);
    put16(out, 1);
    put16(out, bits);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i) {
            const QRgb c = paletteColour(i);
            out.append(static_cast<char>(qBlue(c)));
            out.append(static_cast<char>(qGreen(c)));
            out.append(static_cast<char>(qRed(c)));
            out.append('\0');
        }
    const int stride = (size.width() * bits + 31) / 32 * 4;
    for (int y = size.height() - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < size.width(); ++x) {
            const QRgb c = colourAt(x, y, bits);
            if (bits == 32 || bits == 24) {
                const int at = x * bits / 8;
                row[at] = static_cast<char>(qBlue(c));
                row[at + 1] = static_cast<char>(qGreen(c));
                row[at + 2] = static_cast<char>(qRed(c));
                if (bits == 32)
                    row[at + 3] = static_cast<char>(
                        options.alphaInPixels ? (transparentAt(x, y) ? 0 : 255) : 0);
            } else {
                const int index = (x * 3 + y * 5) % (1 << bits);
                const int perByte = 8 / bits;
                const int shift = 8 - bits * (x % perByte + 1);
                row[x / perByte] = static_cast<char>(row[x / perByte] | (index << shift));
            }
        }
        out.append(row);
    }
    if (options.withMask) {
        const int maskStride = (size.width() + 31) / 32 * 4;
        for (int y = size.height() - 1; y >= 0; --y) {
            QByteArray row(maskStride, '\0');
            for (int x = 0; x < size.width(); ++x)
                if (transparentAt(x, y))
                    row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            out.append(row);
        }
    }
    return out;
}

QByteArray pngEntry(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, transparentAt(x, y) ? 0 : colourAt(x, y, 32));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

struct CursorEntry {
    QSize size;
    QPoint hotSpot;
    QByteArray data;
};

QByteArray cursorFile(const QList<CursorEntry>& entries, int type = 2) {
    QByteArray out;
    put16(out, 0);
    put16(out, type);
    put16(out, static_cast<int>(entries.size()));
    qint64 offset = 6 + 16 * entries.size();
    for (const CursorEntry& e : entries) {
        out.append(static_cast<char>(e.size.width() & 0xff));
        out.append(static_cast<char>(e.size.height() & 0xff));
        out.append('\0');
        out.append('\0');
        put16(out, e.hotSpot.x());
        put16(out, e.hotSpot.y());
        put32(out, e.data.size());
        put32(out, offset);
        offset += e.data.size();
    }
    for (const CursorEntry& e : entries)
        out.append(e.data);
    return out;
}

// Names the first pixel that differs, or "" when the picture is the generated one.
QString firstDifference(const QImage& image, QSize size, int bits) {
    if (image.size() != size)
        return QStringLiteral("size %1 x %2").arg(image.width()).arg(image.height());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb got = image.pixel(x, y);
            const bool clear = transparentAt(x, y);
            if (clear ? qAlpha(got) != 0 : got != (colourAt(x, y, bits) | 0xff000000u))
                return QStringLiteral("pixel (%1, %2): %3").arg(x).arg(y).arg(got, 8, 16);
        }
    return {};
}

} // namespace

class TestCursorFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsEveryBitmapDepth_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alphaInPixels");
        QTest::addColumn<bool>("withMask");
        QTest::newRow("1 bit, 32 x 32") << 1 << QSize(32, 32) << false << true;
        QTest::newRow("1 bit, 35 x 39 padded rows") << 1 << QSize(35, 39) << false << true;
        QTest::newRow("4 bits, 35 x 39") << 4 << QSize(35, 39) << false << true;
        QTest::newRow("8 bits, 35 x 39") << 8 << QSize(35, 39) << false << true;
        QTest::newRow("24 bits, 35 x 39") << 24 << QSize(35, 39) << false << true;
        QTest::newRow("32 bits with alpha") << 32 << QSize(35, 39) << true << true;
        QTest::newRow("32 bits with alpha, no mask") << 32 << QSize(32, 32) << true << false;
        QTest::newRow("32 bits without alpha uses the mask")
            << 32 << QSize(35, 39) << false << true;
        QTest::newRow("1 x 1") << 24 << QSize(1, 1) << false << true;
        QTest::newRow("256 x 256") << 32 << QSize(256, 256) << true << true;
    }
    void readsEveryBitmapDepth() {
        QFETCH(int, bits);
        QFETCH(QSize, size);
        QFETCH(bool, alphaInPixels);
        QFETCH(bool, withMask);
        const QByteArray file =
            cursorFile({{size, QPoint(3, 4), bitmapEntry(size, bits, {withMask, alphaInPixels})}});

        const std::optional<CursorPicture> cursor = readCursorData(file);

        QVERIFY(cursor);
        const QString difference = firstDifference(cursor->image, size, bits);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(cursor->hotSpot, size.width() > 3 ? QPoint(3, 4) : QPoint(0, 0));
    }

    void readsAPngEntry() {
        const QSize size(48, 48);
        const std::optional<CursorPicture> cursor =
            readCursorData(cursorFile({{size, QPoint(10, 2), pngEntry(size)}}));
        QVERIFY(cursor);
        const QString difference = firstDifference(cursor->image, size, 32);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(cursor->hotSpot, QPoint(10, 2));
    }

    void takesTheLargestPicture() {
        const QByteArray file =
            cursorFile({{QSize(16, 16), QPoint(1, 1), bitmapEntry(QSize(16, 16), 32, {})},
                        {QSize(48, 48), QPoint(9, 3), bitmapEntry(QSize(48, 48), 32, {})},
                        {QSize(32, 32), QPoint(5, 2), bitmapEntry(QSize(32, 32), 32, {})}});
        const std::optional<CursorPicture> cursor = readCursorData(file);
        QVERIFY(cursor);
        QCOMPARE(cursor->image.size(), QSize(48, 48));
        QCOMPARE(cursor->hotSpot, QPoint(9, 3));
    }

    void rejectsWhatIsNoCursor_data() {
        QTest::addColumn<QByteArray>("data");
        const QSize size(32, 32);
        const QByteArray good = cursorFile({{size, QPoint(0, 0), bitmapEntry(size, 32, {})}});
        QByteArray icon = good;
        icon[2] = 1;
        QByteArray noEntries = good.left(6);
        noEntries[4] = 0;
        QByteArray entryPastTheEnd = good;
        entryPastTheEnd[18] = 0x7f; // offset far beyond the data
        QByteArray sixteenBits = good;
        sixteenBits[22 + 14] = 16;
        QByteArray compressed = good;
        compressed[22 + 16] = 1;
        QByteArray zeroWidth = good;
        zeroWidth[22 + 4] = 0;
        QByteArray hugePalette = cursorFile({{size, {}, bitmapEntry(size, 8, {})}});
        hugePalette[22 + 32] = 0x01;
        hugePalette[22 + 33] = 0x01; // 257 colours

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a cursor at all");
        QTest::newRow("an icon, not a cursor") << icon;
        QTest::newRow("no entries") << noEntries;
        QTest::newRow("directory cut short") << good.left(12);
        QTest::newRow("entry past the end") << entryPastTheEnd;
        QTest::newRow("pixels cut short") << good.left(22 + 40 + 1000);
        QTest::newRow("16 bits per pixel") << sixteenBits;
        QTest::newRow("compressed bitmap") << compressed;
        QTest::newRow("zero width") << zeroWidth;
        QTest::newRow("palette larger than 8 bits allow") << hugePalette;
        QTest::newRow("24 bits without its mask")
            << cursorFile({{size, {}, bitmapEntry(size, 24, {false, false})}});
        QTest::newRow("broken PNG") << cursorFile({{size, {}, pngEntry(size).left(60)}});
    }
    void rejectsWhatIsNoCursor() {
        QFETCH(QByteArray, data);
        QVERIFY(!readCursorData(data));
    }

    void missingFileReadsAsNothing() {
        QVERIFY(!readCursorFile(QStringLiteral("/nonexistent/HAND-M.CUR")));
    }

    void shippedHandPointsWithItsFingertip() {
        const std::optional<CursorPicture> hand =
            readCursorFile(QStringLiteral(QUILTWELL_BUILD_DIR "/HAND-M.CUR"));
        QVERIFY(hand);
        QCOMPARE(hand->image.size(), QSize(32, 32));
        QCOMPARE(hand->hotSpot, QPoint(7, 1));
        // The hot spot lies on the drawn hand, not on a transparent pixel.
        QVERIFY(qAlpha(hand->image.pixel(hand->hotSpot)) > 0);
        QCOMPARE(qAlpha(hand->image.pixel(31, 0)), 0);
    }
};

QTEST_GUILESS_MAIN(TestCursorFile)
#include "tst_appearance_cursorfile.moc"
