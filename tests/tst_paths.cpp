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
        QTest::newRow("plain") << "/home/u/Pictures"
                               << "a.jpg"
                               << "/home/u/Pictures/a.jpg";
        QTest::newRow("trailing separator") << "/home/u/"
                                            << "a.jpg"
                                            << "/home/u/a.jpg";
        QTest::newRow("root") << "/"
                              << "a.jpg"
                              << "/a.jpg";
        QTest::newRow("name with leading separator") << "/opt/q"
                                                     << "/x/o.cjs"
                                                     << "/opt/q/x/o.cjs";
        QTest::newRow("both") << "/opt/q/"
                              << "/Samples/"
                              << "/opt/q/Samples/";
        QTest::newRow("no folder") << ""
                                   << "joined.jpg"
                                   << "joined.jpg";
    }
    void joinNeverDoublesTheSeparator() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(joinPath(folder, name), expected);
    }

    void trailingSeparatorIsSingle() {
        QCOMPARE(withTrailingSeparator(QStringLiteral("/home/u")), QStringLiteral("/home/u/"));
        QCOMPARE(withTrailingSeparator(QStringLiteral("/home/u/")), QStringLiteral("/home/u/"));
        QCOMPARE(withTrailingSeparator(QStringLiteral("/")), QStringLiteral("/"));
    }

    void fileExistsIsQuietAboutFailures() {
        QTemporaryDir dir;
        QVERIFY(fileExists(dir.path()));
        QVERIFY(!fileExists(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!fileExists(QString()));
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
