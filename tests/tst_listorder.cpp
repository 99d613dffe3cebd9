/*
 * Tests the ordering of the image list. sortedByName is checked against expected orders under
 * several default locales. sortedByDate with dateTaken is checked on files built in a sandbox
 * folder with chosen EXIF dates and modification times, and exifDateTaken is checked on both files
 * and truncated byte blocks. Results are compared as names relative to the sandbox folder.
 */
#include "imagelist/datetaken.h"
#include "imagelist/listorder.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QFile>
#include <QTest>

using namespace qw;
using namespace qw::test;

class TestListOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sortByNameAsAFileManagerShows_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("numbers by value")
            << QStringList{"/p/img10.jpg", "/p/img2.jpg", "/p/img1.jpg"}
            << QStringList{"/p/img1.jpg", "/p/img2.jpg", "/p/img10.jpg"};
        QTest::newRow("case ignored, equal names keep their order")
            << QStringList{"/p/b.jpg", "/p/a.jpg", "/p/B.jpg", "/p/A.jpg"}
            << QStringList{"/p/a.jpg", "/p/A.jpg", "/p/b.jpg", "/p/B.jpg"};
        QTest::newRow("accents beside their letter")
            << QStringList{"/p/z.jpg", "/p/über.jpg", "/p/v.jpg", "/p/u.jpg"}
            << QStringList{"/p/u.jpg", "/p/über.jpg", "/p/v.jpg", "/p/z.jpg"};
        QTest::newRow("case ignored among numbers")
            << QStringList{"/p/img20", "/p/Img3", "/p/img10", "/p/img2", "/p/img1"}
            << QStringList{"/p/img1", "/p/img2", "/p/Img3", "/p/img10", "/p/img20"};
        QTest::newRow("one name in several folders stays together, by folder")
            << QStringList{"/b/IMG1.jpg", "/c/img2.jpg", "/a/img1.jpg", "/c/Img1.jpg"}
            << QStringList{"/a/img1.jpg", "/b/IMG1.jpg", "/c/Img1.jpg", "/c/img2.jpg"};
        QTest::newRow("the name leads, equal names go by folder")
            << QStringList{"/y/a.jpg", "/a/10.jpg", "/x/a.jpg", "/b/2.jpg"}
            << QStringList{"/b/2.jpg", "/a/10.jpg", "/x/a.jpg", "/y/a.jpg"};
    }

    // The same under every locale; the C locale (LANG=C.UTF-8) compares code points.
    void sortByNameAsAFileManagerShows() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expected);
        for (const QLocale& locale :
             {QLocale::c(), QLocale(QLocale::German), QLocale(QLocale::Turkish)}) {
            // The default locale set here stays in force after the loop, and each locale in turn
            // must give the same order. The Turkish locale, with its own case rules for i, must
            // still put "Img3" between img2 and img10.
            QLocale::setDefault(locale);
            QCOMPARE(sortedByName(entries), expected);
        }
    }

    // Photos by the date their camera wrote, other files by modification time, oldest first;
    // files without any date last.
    void sortByDateTaken() {
        SandBoxDir box;
        const QByteArray jpeg = encode(solid(3, 5, Qt::red), "JPEG");
        saveBytes(box.path(), "may.jpg", withExifDateTaken(jpeg, "2019:05:01 10:00:00", false));
        saveBytes(box.path(), "jan.jpg", withExifDateTaken(jpeg, "2019:01:01 10:00:00", true));
        // A date field of spaces and colons yields no EXIF date, so this file falls back to its
        // modification time, 2019-03-01, which lands between the January and May EXIF dates.
        saveBytes(box.path(), "blank.jpg", withExifDateTaken(jpeg, "    :  :     :  :  ", true));
        saveBytes(box.path(), "plain.bmp", encode(solid(3, 5, Qt::red), "BMP"));
        const auto touch = [&](const char* name, const QDateTime& when) {
            QFile file(box.pathOf(name));
            // setFileTime works only on an open file, hence the ReadWrite open before it.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        };
        // Modified long after they were taken; the EXIF dates must win for the two photos.
        touch("may.jpg", QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        touch("jan.jpg", QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
        touch("blank.jpg", QDateTime(QDate(2019, 3, 1), QTime(0, 0)));
        touch("plain.bmp", QDateTime(QDate(2018, 6, 1), QTime(0, 0)));

        // Checks the reader directly before sorting: jan.jpg gives its EXIF time, not its 2024
        // modification time, and the BMP gives none.
        QCOMPARE(exifDateTaken(box.pathOf("jan.jpg")), QDateTime(QDate(2019, 1, 1), QTime(10, 0)));
        QCOMPARE(exifDateTaken(box.pathOf("plain.bmp")), std::nullopt);
        const QStringList entries = {box.pathOf("missing.jpg"), box.pathOf("may.jpg"),
                                     box.pathOf("plain.bmp"), box.pathOf("jan.jpg"),
                                     box.pathOf("blank.jpg")};
        // Traced: plain.bmp has modification time 2018-06, jan.jpg EXIF 2019-01, blank.jpg
        // modification time 2019-03 and may.jpg EXIF 2019-05. missing.jpg does not exist, so it
        // has no date and goes last.
        QCOMPARE(relativeTo(box, sortedByDate(entries, dateTaken)),
                 (QStringList{"plain.bmp", "jan.jpg", "blank.jpg", "may.jpg", "missing.jpg"}));
    }

    // A block cut in the date, the EXIF directory, the TIFF header or after the JPEG marker
    // gives no date, and nothing is read past its end.
    void cutExifGivesNoDate() {
        const QByteArray whole =
            withExifDateTaken(encode(solid(3, 5, Qt::red), "JPEG"), "2019:05:01 10:00:00", true);
        // The whole block must give a date first, so that each failure below comes from the cut
        // alone.
        QVERIFY(exifDateTaken(whole).has_value());
        // Each cut passes a shorter prefix made by left(), so a reader that went past it would run
        // beyond the bytes it was given.
        for (int cutAt : {80, 60, 16, 2})
            QVERIFY2(!exifDateTaken(whole.left(cutAt)), qPrintable(QString::number(cutAt)));
    }
};

QTEST_MAIN(TestListOrder)
#include "tst_listorder.moc"
