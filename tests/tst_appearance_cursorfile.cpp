/*
 * Tests the Windows cursor-file reader, readCursorData and readCursorFile, on files built in
 * memory. picture() is the image the reader should return. entry() encodes that same picture as
 * one bitmap entry at a chosen depth, with or without alpha and an AND mask, or as a PNG.
 * cursorFile() wraps entries in the 6-byte header and 16-byte directory records, with each
 * record's offset worked out in order. The tests check that every kind of entry decodes to the
 * same premultiplied pixels and that the largest entry wins. They also check that broken or
 * foreign data gives no result, and the shipped hand's size and hot spot.
 */
#include "app/cursorfile.h"

#include <QBuffer>
#include <QDataStream>
#include <QTest>

using namespace qw;

namespace {

// The picture every generated cursor holds: colours that change across rows and columns, and a
// transparent diagonal stripe. With up to 8 bits a pixel is a palette index.
bool transparentAt(int x, int y) {
    // Every seventh diagonal is transparent, e.g. (0, 0), (6, 1) and (3, 4).
    return (x + y) % 7 == 0;
}

QRgb paletteColour(int index) {
    // Multiplying by three odd factors and keeping the low byte spreads the entries apart; index 2
    // gives (74, 182, 106).
    return qRgb((index * 37) & 0xff, (index * 91) & 0xff, (index * 53) & 0xff);
}

int indexAt(int x, int y, int bits) {
    // The index wraps at the palette's size: at 1 bit, (1, 0) gives 3 % 2 = 1.
    return (x * 3 + y * 5) % (1 << bits);
}

QRgb colourAt(int x, int y, int bits) {
    // Depths 1 to 8 use the palette. PNG (0) and deeper bitmaps use direct colours, e.g. (2, 3)
    // gives (14, 15, 15).
    if (bits > 0 && bits <= 8)
        return paletteColour(indexAt(x, y, bits));
    return qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x + y) * 3) & 0xff);
}

// The picture as the reader should give it, transparent pixels premultiplied to 0.
QImage picture(QSize size, int bits) {
    // Premultiplied, so every transparent pixel is exactly 0 whatever colour lay under it, and
    // both sides compare equal.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, transparentAt(x, y) ? 0 : colourAt(x, y, bits));
    return image;
}

// One entry as Windows writes it: info header, palette, bottom-up rows, then the AND mask. Bits 0
// stands for a PNG entry.
QByteArray entry(QSize size, int bits, bool withMask = true, bool alphaInPixels = true) {
    QByteArray out;
    // A PNG entry holds the picture with direct colours and real alpha, and needs no header of its
    // own here.
    if (bits == 0) {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        picture(size, bits).save(&buffer, "PNG");
        return out;
    }
    // The info header and pixels are little-endian, as a BMP stores them.
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    // A 40-byte info header: width, then twice the height because the XOR picture and the AND mask
    // are stacked, one plane, and the bit count.
    s << quint32(40) << qint32(size.width()) << qint32(size.height() * 2) << quint16(1)
      << quint16(bits);
    // The six remaining fields are zero, which includes compression, meaning uncompressed rows.
    for (int i = 0; i < 6; ++i)
        s << quint32(0);
    // Only depths up to 8 get a palette of 2^bits entries. Masking off the top byte writes each
    // colour as blue, green, red, 0.
    for (int i = 0; bits <= 8 && i < (1 << bits); ++i)
        s << quint32(paletteColour(i) & 0xffffff);
    // Rows go bottom-up, each padded to a multiple of 4 bytes. A 35-pixel row takes 8 bytes at 1
    // bit and 108 at 24 bits, against 105 of data.
    const auto writeRows = [&](int depth, const std::function<quint32(int, int)>& value) {
        for (int y = size.height() - 1; y >= 0; --y) {
            QByteArray row((size.width() * depth + 31) / 32 * 4, '\0');
            for (int x = 0; x < size.width(); ++x) {
                const quint32 v = value(x, y);
                // From 8 bits up, each pixel takes depth / 8 little-endian bytes. Below 8, pixels
                // are packed from the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
                if (depth >= 8)
                    for (int b = 0; b < depth / 8; ++b)
                        row[x * depth / 8 + b] = static_cast<char>(v >> (8 * b));
                else
                    row[x * depth / 8] = static_cast<char>(
                        row[x * depth / 8] | (v << (8 - depth * (x % (8 / depth) + 1))));
            }
            s.writeRawData(row.constData(), static_cast<int>(row.size()));
        }
    };
    // Up to 8 bits a pixel is its palette index. Above that it is the colour, with alpha 0xff only
    // when alpha is wanted and the pixel is opaque; at 24 bits the top byte is never written.
    writeRows(bits, [&](int x, int y) -> quint32 {
        if (bits <= 8)
            return indexAt(x, y, bits);
        const quint32 alpha = alphaInPixels && !transparentAt(x, y) ? 0xff000000u : 0;
        return (colourAt(x, y, bits) & 0xffffff) | alpha;
    });
    if (withMask)
        writeRows(1, [](int x, int y) -> quint32 { return transparentAt(x, y); });
    return out;
}

struct CursorEntry {
    QSize size;
    QPoint hotSpot;
    QByteArray data;
};

QByteArray cursorFile(const QList<CursorEntry>& entries) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    // Reserved 0, type 2 for a cursor (an icon file has 1 here), then the number of entries.
    s << quint16(0) << quint16(2) << quint16(entries.size());
    // The first entry's data follows the header and one 16-byte record per entry: for one entry it
    // starts at 22.
    auto offset = static_cast<quint32>(6 + 16 * entries.size());
    for (const CursorEntry& e : entries) {
        // Width and height get one byte each, so 256 wraps to 0. Colour count and reserved share
        // the 16-bit zero, and the hot spot stands where an icon keeps planes and bit count.
        s << quint8(e.size.width()) << quint8(e.size.height()) << quint16(0)
          << quint16(e.hotSpot.x()) << quint16(e.hotSpot.y()) << quint32(e.data.size()) << offset;
        offset += static_cast<quint32>(e.data.size());
    }
    // Data is appended in directory order, matching the offsets just written.
    for (const CursorEntry& e : entries)
        out.append(e.data);
    return out;
}

} // namespace

class TestCursorFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsEveryKindOfEntry_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alphaInPixels");
        QTest::addColumn<bool>("withMask");
        // 35 is no multiple of 32, so every depth's rows carry padding.
        QTest::newRow("1 bit, 35 x 39 padded rows") << 1 << QSize(35, 39) << false << true;
        QTest::newRow("4 bits") << 4 << QSize(35, 39) << false << true;
        QTest::newRow("8 bits") << 8 << QSize(35, 39) << false << true;
        QTest::newRow("24 bits") << 24 << QSize(35, 39) << false << true;
        QTest::newRow("32 bits with alpha") << 32 << QSize(35, 39) << true << true;
        // With alpha in the pixels, no mask is needed.
        QTest::newRow("32 bits with alpha, no mask") << 32 << QSize(32, 32) << true << false;
        QTest::newRow("32 bits without alpha uses the mask")
            << 32 << QSize(35, 39) << false << true;
        // The hot spot (3, 4) lies outside a 1 x 1 picture and must be moved to (0, 0).
        QTest::newRow("1 x 1, hot spot kept inside") << 24 << QSize(1, 1) << false << true;
        QTest::newRow("256 x 256") << 32 << QSize(256, 256) << true << true;
        // A PNG entry carries no mask; its alpha is in the PNG.
        QTest::newRow("PNG") << 0 << QSize(48, 48) << true << false;
    }
    void readsEveryKindOfEntry() {
        QFETCH(int, bits);
        QFETCH(QSize, size);
        QFETCH(bool, alphaInPixels);
        QFETCH(bool, withMask);

        const std::optional<CursorPicture> cursor = readCursorData(
            cursorFile({{size, {3, 4}, entry(size, bits, withMask, alphaInPixels)}}));

        QVERIFY(cursor);
        // Converted first, so the reader's choice of image format does not matter, only the
        // pixels.
        QCOMPARE(cursor->image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 picture(size, bits));
        // Only width is checked against 3: pictures up to 3 wide must report (0, 0).
        QCOMPARE(cursor->hotSpot, size.width() > 3 ? QPoint(3, 4) : QPoint(0, 0));
    }

    // The largest entry sits between the others, so the reader cannot just take the first or the
    // last; its hot spot must come with it.
    void takesTheLargestPicture() {
        const std::optional<CursorPicture> cursor =
            readCursorData(cursorFile({{QSize(16, 16), {1, 1}, entry(QSize(16, 16), 32)},
                                       {QSize(256, 256), {9, 3}, entry(QSize(256, 256), 32)},
                                       {QSize(32, 32), {5, 2}, entry(QSize(32, 32), 32)}}));
        QVERIFY(cursor);
        QCOMPARE(cursor->image.size(), QSize(256, 256));
        QCOMPARE(cursor->hotSpot, QPoint(9, 3));
    }

    void rejectsWhatIsNoCursor_data() {
        QTest::addColumn<QByteArray>("data");
        const QSize size(32, 32);
        const QByteArray good = cursorFile({{size, {}, entry(size, 32)}});
        // The good file with one byte changed: the directory starts at 6, the bitmap at 22.
        const auto with = [](QByteArray data, int at, char value) {
            data[at] = value;
            return data;
        };
        // Header alone, with the entry count at 4 set to 0.
        QByteArray noEntries = good.left(6);
        noEntries[4] = 0;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a cursor at all");
        QTest::newRow("an icon, not a cursor") << with(good, 2, 1);
        QTest::newRow("no entries") << noEntries;
        // The header and only half of the directory record.
        QTest::newRow("directory cut short") << good.left(12);
        // Byte 18 is the offset's low byte; 0x7f moves the data start from 22 to 127, so the
        // declared size runs past the end.
        QTest::newRow("entry past the end") << with(good, 18, 0x7f);
        // A 32 x 32 entry at 32 bits needs 4096 pixel bytes; only 1000 remain.
        QTest::newRow("pixels cut short") << good.left(22 + 40 + 1000);
        QTest::newRow("16 bits per pixel") << with(good, 22 + 14, 16);
        QTest::newRow("compressed bitmap") << with(good, 22 + 16, 1);
        // The width's low byte: 32 becomes 0.
        QTest::newRow("zero width") << with(good, 22 + 4, 0);
        // Setting both low bytes of the colour count makes 257 colours, more than 8 bits can
        // index.
        QTest::newRow("palette larger than 8 bits allow")
            << with(with(cursorFile({{size, {}, entry(size, 8)}}), 22 + 32, 1), 22 + 33, 1);
        // A 24-bit entry has no alpha, so without its mask it cannot say what is transparent, and
        // the reader turns it down.
        QTest::newRow("24 bits without its mask")
            << cursorFile({{size, {}, entry(size, 24, false)}});
        // Only the first 60 bytes of the PNG are kept.
        QTest::newRow("broken PNG") << cursorFile({{size, {}, entry(size, 0).left(60)}});
    }
    void rejectsWhatIsNoCursor() {
        QFETCH(QByteArray, data);
        QVERIFY(!readCursorData(data));
    }

    void shippedHandPointsWithItsFingertip() {
        // A path that does not exist gives no cursor.
        QVERIFY(!readCursorFile(QStringLiteral("/nonexistent/HAND-M.CUR")));
        const std::optional<CursorPicture> hand =
            readCursorFile(QStringLiteral(QUILTWELL_BUILD_DIR "/HAND-M.CUR"));
        QVERIFY(hand);
        QCOMPARE(hand->image.size(), QSize(32, 32));
        QCOMPARE(hand->hotSpot, QPoint(7, 1));
        // The hot spot lies on the drawn hand, not on a transparent pixel.
        QVERIFY(qAlpha(hand->image.pixel(hand->hotSpot)) > 0);
        // The top right corner is transparent, so the picture is not opaque all over.
        QCOMPARE(qAlpha(hand->image.pixel(31, 0)), 0);
    }
};

// No widgets are shown, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestCursorFile)
#include "tst_appearance_cursorfile.moc"
