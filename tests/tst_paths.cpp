/*
 * Tests the path helpers: joinPath puts exactly one separator between a folder and a name,
 * whatever separators either side brings, and fileExists answers false rather than failing for a
 * missing or empty path.
 */
#include "platform/paths.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qw;

class TestPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void joinNeverDoublesTheSeparator_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* tag, const char* folder, const char* name,
                            const char* expected) {
            QTest::newRow(tag) << QString::fromLatin1(folder) << QString::fromLatin1(name)
                               << QString::fromLatin1(expected);
        };
        row("plain", "/home/u/Pictures", "a.jpg", "/home/u/Pictures/a.jpg");
        row("trailing separator", "/home/u/", "a.jpg", "/home/u/a.jpg");
        row("root", "/", "a.jpg", "/a.jpg");
        row("name with leading separator", "/opt/q", "/x/o.cjs", "/opt/q/x/o.cjs");
        // Only the separators at the join are merged; the name's trailing separator stays, and an
        // empty folder leaves the name as it is.
        row("both", "/opt/q/", "/Samples/", "/opt/q/Samples/");
        row("no folder", "", "joined.jpg", "joined.jpg");
    }
    void joinNeverDoublesTheSeparator() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(joinPath(folder, name), expected);
    }

    void fileExistsIsQuietAboutFailures() {
        QTemporaryDir dir;
        // A directory counts as existing here.
        QVERIFY(fileExists(dir.path()));
        QVERIFY(!fileExists(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!fileExists(QString()));
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
