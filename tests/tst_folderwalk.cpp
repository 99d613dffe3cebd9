#include "imagelist/folderwalk.h"
#include "platform/dirlisting.h"
#include "platform/eventpump.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qw;
using qw::test::relativeTo;
using qw::test::SandBoxDir;

namespace {

void makeLink(const QString& target, const QString& link) {
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
            0);
}

} // namespace

class TestFolderWalk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scanAddsMatchingFilesLevelByLevel_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("three levels: root, then every first-level folder, then the next")
            << QStringList{"b.jpg",
                           "A.jpg",
                           "zeta/1.jpg",
                           "Alpha/2.jpg",
                           "Alpha/deep/3.jpg",
                           "Alpha/Beta/4.jpg",
                           "zeta/inner/5.jpg",
                           "zeta/inner/deeper/6.jpg"}
            << "jpg"
            << QStringList{"A.jpg",
                           "b.jpg",
                           "Alpha/2.jpg",
                           "zeta/1.jpg",
                           "Alpha/Beta/4.jpg",
                           "Alpha/deep/3.jpg",
                           "zeta/inner/5.jpg",
                           "zeta/inner/deeper/6.jpg"};
        QTest::newRow("names sort ignoring case, as upper case")
            << QStringList{"b.jpg", "_c.jpg", "a2.jpg", "A.jpg"} << "jpg"
            << QStringList{"A.jpg", "a2.jpg", "b.jpg", "_c.jpg"};
        QTest::newRow("tilde files are skipped, tilde folders walked")
            << QStringList{"~a.jpg", "b.jpg", "~dir/c.jpg", "~dir/~d.jpg"} << "jpg"
            << QStringList{"b.jpg", "~dir/c.jpg"};
        QTest::newRow("hidden files are listed, hidden folders neither listed nor walked")
            << QStringList{".h.jpg", "v.jpg", ".hid/x.jpg", ".hid/sub/y.jpg", "vis/.z.jpg"} << "jpg"
            << QStringList{".h.jpg", "v.jpg", "vis/.z.jpg"};
        QTest::newRow("capitals find any case")
            << QStringList{"a.jpg", "B.JPG", "c.Jpg", "d.png", "e.jpgx"} << "JPG"
            << QStringList{"a.jpg", "B.JPG", "c.Jpg"};
        QTest::newRow("star lists every file, with or without an extension")
            << QStringList{"a.jpg", "README", "x.tar.gz", "~t.txt", "sub/.rc"} << "*"
            << QStringList{"a.jpg", "README", "x.tar.gz", "sub/.rc"};
        QTest::newRow("a leading dot matches no ordinary picture")
            << QStringList{"a.jpg", "b.jpeg", "sub/c.jpg"} << ".jpg" << QStringList{};
        QTest::newRow("question mark stands for exactly one character")
            << QStringList{"a.jpg", "b.jpeg", "c.jp", "d.png"} << "jp?" << QStringList{"a.jpg"};
        QTest::newRow("other extensions are left out")
            << QStringList{"a.txt", "b.jpg", "sub/c.txt", "sub/d.txt.bak"} << "txt"
            << QStringList{"a.txt", "sub/c.txt"};
        QTest::newRow("a question mark is an ordinary name character here")
            << QStringList{"what?.jpg", "why.jpg"} << "jpg" << QStringList{"what?.jpg", "why.jpg"};
        QTest::newRow("folders only, no files")
            << QStringList{"a/", "a/b/", "c/"} << "*" << QStringList{};
    }

    void scanAddsMatchingFilesLevelByLevel() {
        QFETCH(QStringList, tree);
        QFETCH(QString, extension);
        QFETCH(QStringList, expected);
        SandBoxDir box;
        box.fill(tree);
        const WalkResult result = scanFolderForExtension(box.path(), extension);
        QCOMPARE(relativeTo(box, result.entries), expected);
        QVERIFY(result.unreadable.isEmpty());
    }

    void chosenFolderIsListedEvenWhenHidden() {
        SandBoxDir box;
        box.fill({".chosen/a.jpg", ".chosen/.inner/b.jpg", ".chosen/sub/c.jpg"});
        const WalkResult result = scanFolderForExtension(box.pathOf(".chosen"), "jpg");
        QCOMPARE(relativeTo(box, result.entries),
                 (QStringList{".chosen/a.jpg", ".chosen/sub/c.jpg"}));
    }

    void entriesCarryOneSeparator_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("folder without separator") << "";
        QTest::newRow("folder with trailing separator") << "/";
    }

    void entriesCarryOneSeparator() {
        QFETCH(QString, suffix);
        SandBoxDir box;
        box.fill({"pics/a.jpg", "pics/sub/b.jpg"});
        const QString folder = box.pathOf("pics") + suffix;
        const QStringList expected{box.pathOf("pics/a.jpg"), box.pathOf("pics/sub/b.jpg")};
        QCOMPARE(scanFolderForExtension(folder, "jpg").entries, expected);
        QCOMPARE(expandDroppedPaths({folder}).entries, expected);
    }

    void linkBackUpTheTreeEndsTheWalk() {
        SandBoxDir box;
        box.fill({"top/x.jpg", "top/sub/y.jpg"});
        makeLink(box.pathOf("top"), box.pathOf("top/sub/back"));
        makeLink(box.pathOf("top/sub"), box.pathOf("top/again"));
        const WalkResult result = scanFolderForExtension(box.pathOf("top"), "jpg");
        // "again" reaches "sub" first (by name), so sub's own path is the one not walked twice.
        QCOMPARE(relativeTo(box, result.entries), (QStringList{"top/x.jpg", "top/again/y.jpg"}));
        QVERIFY(result.unreadable.isEmpty());
    }

    void linkToAFolderElsewhereIsWalked() {
        SandBoxDir box;
        box.fill({"top/x.jpg", "elsewhere/z.jpg"});
        makeLink(box.pathOf("elsewhere"), box.pathOf("top/link"));
        QCOMPARE(relativeTo(box, scanFolderForExtension(box.pathOf("top"), "jpg").entries),
                 (QStringList{"top/x.jpg", "top/link/z.jpg"}));
    }

    void namesTheEncodingCannotHoldAreSkipped() {
        SandBoxDir box;
        box.fill({"good.jpg", "\u00e9t\u00e9.jpg"});
        const QByteArray bad = QFile::encodeName(box.path()) + "/bad\xff.jpg";
        const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        QCOMPARE(relativeTo(box, scanFolderForExtension(box.path(), "*").entries),
                 (QStringList{"good.jpg", "\u00e9t\u00e9.jpg"}));
    }

    void pipesAndDanglingLinksAreNoFiles() {
        SandBoxDir box;
        box.fill({"a.jpg"});
        QVERIFY(::mkfifo(QFile::encodeName(box.pathOf("pipe.jpg")).constData(), 0644) == 0);
        makeLink(box.pathOf("gone.jpg"), box.pathOf("dangling.jpg"));
        makeLink(box.pathOf("a.jpg"), box.pathOf("linked.jpg"));
        QCOMPARE(relativeTo(box, scanFolderForExtension(box.path(), "jpg").entries),
                 (QStringList{"a.jpg", "linked.jpg"}));
    }

    void dropAddsFolderTreesAndFilesInDropOrder() {
        SandBoxDir box;
        box.fill({"one/a.jpg", "one/~b.jpg", "one/.c.db", "one/sub/d.txt", "loose/~note.txt",
                  "two/e.gif", "two/.hidden/f.gif"});
        const WalkResult result = expandDroppedPaths(
            {box.pathOf("one"), box.pathOf("loose/~note.txt"), box.pathOf("two")});
        QCOMPARE(relativeTo(box, result.entries),
                 (QStringList{"one/.c.db", "one/a.jpg", "one/sub/d.txt", "loose/~note.txt",
                              "two/e.gif"}));
        QVERIFY(result.unreadable.isEmpty());
    }

    void droppedHiddenFolderIsWalked() {
        SandBoxDir box;
        box.fill({".stash/a.jpg", ".stash/in/b.jpg"});
        QCOMPARE(relativeTo(box, expandDroppedPaths({box.pathOf(".stash")}).entries),
                 (QStringList{".stash/a.jpg", ".stash/in/b.jpg"}));
    }

    void unreadableDroppedPathsAreSkippedAndNamed() {
        SandBoxDir box;
        box.fill({"file.txt", "dir/a.jpg"});
        const QString missing = box.pathOf("missing.jpg");
        const QString underFile = box.pathOf("file.txt/inside");
        const WalkResult result =
            expandDroppedPaths({missing, box.pathOf("dir"), underFile, box.pathOf("file.txt")});
        QCOMPARE(relativeTo(box, result.entries), (QStringList{"dir/a.jpg", "file.txt"}));
        QCOMPARE(result.unreadable, (QStringList{missing, underFile}));
    }

    void unreadableChosenFolderIsNamed() {
        SandBoxDir box;
        box.fill({"file.txt"});
        const QString folder = box.pathOf("file.txt/pics");
        const WalkResult result = scanFolderForExtension(folder, "jpg");
        QVERIFY(result.entries.isEmpty());
        QCOMPARE(result.unreadable, QStringList{folder});
    }

    void interruptionEndsTheWalk() {
        SandBoxDir box;
        box.fill({"a.jpg", "sub/b.jpg"});
        bool interrupted = false;
        try {
            scanFolderForExtension(box.path(), "jpg", [] { throw Interrupted{}; });
        } catch (const Interrupted&) {
            interrupted = true;
        }
        QVERIFY(interrupted);
    }

    void walkStartedWhileAnotherYieldsDisturbsNeither() {
        SandBoxDir box;
        box.fill({"a/1.jpg", "a/x/2.jpg", "a/y/3.jpg", "a/y/z/4.jpg", "b/5.jpg", "b/w/6.jpg"});
        const WalkResult aloneA = scanFolderForExtension(box.pathOf("a"), "jpg");
        const WalkResult aloneB = expandDroppedPaths({box.pathOf("b")});
        QCOMPARE(aloneA.entries.size(), 4);

        QList<WalkResult> inner;
        const WalkResult outer = scanFolderForExtension(box.pathOf("a"), "jpg", [&] {
            inner << expandDroppedPaths({box.pathOf("b")});
            inner << scanFolderForExtension(box.pathOf("a"), "jpg");
        });
        QCOMPARE(outer.entries, aloneA.entries);
        QVERIFY(!inner.isEmpty());
        for (qsizetype i = 0; i < inner.size(); i += 2) {
            QCOMPARE(inner[i].entries, aloneB.entries);
            QCOMPARE(inner[i + 1].entries, aloneA.entries);
        }
    }

    void listFilesTakesEveryFileOfOneFolder() {
        SandBoxDir box;
        box.fill({"b.jpg", "~a.gif", ".h.bmp", "Readme", "sub/c.jpg"});
        QCOMPARE(listFiles(box.path(), "*.*"),
                 (QStringList{".h.bmp", "b.jpg", "Readme", "~a.gif"}));
        QCOMPARE(listFiles(box.pathOf("absent"), "*.*"), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
