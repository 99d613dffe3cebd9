#include "support/pictures.h"
#include "support/sandbox.h"
#include "write/bitmapfile.h"

#include <QFile>
#include <QTest>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace qw;
using namespace qw::test;

namespace {

// What the recording sync saw, in order: "file" or "folder", and what the target held then.
struct SyncSeen {
    QString kind;
    QByteArray target;
};
QList<SyncSeen> g_synced;
QString g_target;

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().left(2) : QByteArray("none");
}

int recordSync(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    g_synced << SyncSeen{S_ISDIR(st.st_mode) ? QStringLiteral("folder") : QStringLiteral("file"),
                         contentOf(g_target)};
    return 0;
}

int failingSync(int) {
    errno = EIO;
    return -1;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

bool writeRedPixel(BitmapFile& file) {
    return file.open() && file.write(QRect(0, 0, 1, 1),
                                     solid(1, 1, Qt::red).convertToFormat(QImage::Format_BGR888));
}

} // namespace

class TestBitmapFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The file reaches the disk before it takes the target's name, and the name after.
    void commitSyncsTheFileThenTheFolder() {
        SandBoxDir box;
        g_target = saveBytes(box.path(), QStringLiteral("joined.jpg"), "old");
        g_synced.clear();
        BitmapFile file(g_target, 1, 1);
        file.setSync(recordSync);
        QVERIFY(writeRedPixel(file));
        QVERIFY(file.commit());
        QCOMPARE(g_synced.size(), 2);
        QCOMPARE(g_synced[0].kind, QStringLiteral("file"));
        QCOMPARE(g_synced[0].target, QByteArray("ol"));
        QCOMPARE(g_synced[1].kind, QStringLiteral("folder"));
        QCOMPARE(g_synced[1].target, QByteArray("BM"));
    }

    // A file that cannot be synced is not renamed: the old output stays, no temporary is left.
    void aFailedSyncKeepsTheOldFile() {
        SandBoxDir box;
        const QString target = saveBytes(box.path(), QStringLiteral("joined.jpg"), "old");
        BitmapFile file(target, 1, 1);
        file.setSync(failingSync);
        QVERIFY(writeRedPixel(file));
        QVERIFY(!file.commit());
        QVERIFY2(file.errorString().contains(target), qPrintable(file.errorString()));
        file.discard();
        QCOMPARE(contentOf(target), QByteArray("ol"));
        QCOMPARE(allNames(box.path()), QStringList{"joined.jpg"});
    }

    // Temporaries a killed join left (named, where unnamed ones cannot be made) go; those of a
    // join begun since, of another output, or of another pattern stay.
    void staleTemporariesOfThisOutputAreRemoved() {
        SandBoxDir box;
        const qint64 now = qint64(::time(nullptr));
        const QList<std::pair<QString, qint64>> files = {
            {".joined.jpg.Ab3xY9", now - 3600},  {".joined.jpg.Qz81kP", now + 60},
            {".joined.jpg.Ab3xY9x", now - 3600}, {".joined.jpg.Ab-xY9", now - 3600},
            {".other.jpg.Ab3xY9", now - 3600},   {"joined.jpg", now - 3600}};
        for (const auto& [name, mtime] : files) {
            const QString path = saveBytes(box.path(), name, "x");
            const struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        BitmapFile file(box.pathOf(QStringLiteral("joined.jpg")), 1, 1);
        QVERIFY(file.open());
        file.discard();
        QCOMPARE(allNames(box.path()),
                 QStringList({".joined.jpg.Ab-xY9", ".joined.jpg.Ab3xY9x", ".joined.jpg.Qz81kP",
                              ".other.jpg.Ab3xY9", "joined.jpg"}));
    }

    // A replaced output keeps its mode; a new one gets what the umask leaves of 0666.
    void permissions_data() {
        QTest::addColumn<int>("before"); // -1: no file yet
        QTest::addColumn<int>("after");
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QTest::newRow("private output stays private") << 0600 << 0600;
        QTest::newRow("group-readable") << 0640 << 0640;
        QTest::newRow("executable") << 0755 << 0755;
        QTest::newRow("new output") << -1 << int(0666 & ~mask);
    }
    void permissions() {
        QFETCH(int, before);
        QFETCH(int, after);
        SandBoxDir box;
        const QString target = box.pathOf(QStringLiteral("joined.jpg"));
        if (before >= 0) {
            saveBytes(box.path(), QStringLiteral("joined.jpg"), "old");
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(before)), 0);
        }
        BitmapFile file(target, 1, 1);
        QVERIFY(writeRedPixel(file));
        QVERIFY(file.commit());
        QCOMPARE(int(modeOf(target)), after);
    }
};

QTEST_MAIN(TestBitmapFile)
#include "tst_bitmapfile.moc"
