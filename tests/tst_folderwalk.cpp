/*
 * Exercises the folder walk behind scanning and dropping. scanFolderForExtension lists the files
 * in one folder tree that match an extension. expandDroppedPaths takes dropped paths in their
 * order and walks any folder among them. Both return a WalkResult of entries plus unreadable
 * paths. Trees are built in a sandbox from blank-separated relative names, and results are
 * compared relative to it; the rows cover ordering, tilde and hidden names, extension matching,
 * links, odd file kinds, names not in UTF-8, stopping early and walks nested inside each other.
 */
#include "imagelist/folderwalk.h"
#include "support/sandbox.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qw;
using qw::test::relativeTo;
using qw::test::SandBoxDir;

namespace {

// Both paths go through QFile::encodeName before the system call. QVERIFY in a void helper returns
// from the helper only, so after a failed link the failure is recorded but the calling test
// carries on.
void makeLink(const QString& target, const QString& link) {
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
            0);
}

// Trees and lists of paths relative to a sandbox, spelled as names separated by blanks.
void row(const char* name, const char* a, const char* b, const char* c, const char* d) {
    // Every table built with it has exactly four string columns, filled in this order.
    QTest::newRow(name) << QString(a) << QString(b) << QString(c) << QString(d);
}

// SkipEmptyParts makes an empty spelling give an empty list, so an empty expected or unreadable
// column means nothing is listed.
QStringList names(const QString& spelled) {
    return spelled.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

class TestFolderWalk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scan_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("folder"); // the one walked
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected");
        // The order is breadth first, with folders taken by name at each level. Files at the root
        // come first (A.jpg, b.jpg), then those directly in Alpha and zeta, then Alpha/Beta,
        // Alpha/deep and zeta/inner, and zeta/inner/deeper comes last.
        row("root, then every first-level folder, then the next",
            "b.jpg A.jpg zeta/1.jpg Alpha/2.jpg Alpha/deep/3.jpg Alpha/Beta/4.jpg zeta/inner/5.jpg "
            "zeta/inner/deeper/6.jpg",
            "", "jpg",
            "A.jpg b.jpg Alpha/2.jpg zeta/1.jpg Alpha/Beta/4.jpg Alpha/deep/3.jpg zeta/inner/5.jpg "
            "zeta/inner/deeper/6.jpg");
        // As upper case, _ (0x5F) sorts after the letters (0x41 to 0x5A), so _c.jpg comes last.
        // A.jpg and a2.jpg compare as A.JPG and A2.JPG, and . (0x2E) comes before 2 (0x32).
        row("names sort ignoring case, as upper case", "b.jpg _c.jpg a2.jpg A.jpg", "", "jpg",
            "A.jpg a2.jpg b.jpg _c.jpg");
        row("tilde files skipped, tilde folders walked", "~a.jpg b.jpg ~dir/c.jpg ~dir/~d.jpg", "",
            "jpg", "b.jpg ~dir/c.jpg");
        row("hidden files listed, hidden folders neither listed nor walked",
            ".h.jpg v.jpg .hid/x.jpg .hid/sub/y.jpg vis/.z.jpg", "", "jpg",
            ".h.jpg v.jpg vis/.z.jpg");
        row("the chosen folder is walked even when hidden",
            ".chosen/a.jpg .chosen/.inner/b.jpg .chosen/sub/c.jpg", ".chosen", "jpg",
            ".chosen/a.jpg .chosen/sub/c.jpg");
        row("a trailing separator gives no double one", "pics/a.jpg pics/sub/b.jpg", "pics/", "jpg",
            "pics/a.jpg pics/sub/b.jpg");
        // JPG matches .jpg, .JPG and .Jpg. It does not match e.jpgx, and f.jpg.bak ends in .bak.
        row("capitals find any case, the whole extension only",
            "a.jpg B.JPG c.Jpg d.png e.jpgx f.jpg.bak", "", "JPG", "a.jpg B.JPG c.Jpg");
        // The names ending in a separator give no entries, and ~t.txt is still dropped by the
        // tilde rule under star.
        row("star lists every file, with or without an extension",
            "a.jpg README x.tar.gz ~t.txt sub/.rc d/ d/e/", "", "*",
            "a.jpg README x.tar.gz sub/.rc");
        // .jpg with its dot matches nothing here, so the extension is compared without one.
        row("a leading dot matches no ordinary picture", "a.jpg b.jpeg sub/c.jpg", "", ".jpg", "");
        // ? stands for exactly one character, so jp? takes a.jpg but not b.jpeg (two more
        // characters) or c.jp (none).
        row("question mark in the extension stands for one character", "a.jpg b.jpeg c.jp d.png",
            "", "jp?", "a.jpg");
        row("question mark in a name is an ordinary character", "what?.jpg why.jpg", "", "jpg",
            "what?.jpg why.jpg");
    }

    void scan() {
        QFETCH(QString, tree);
        QFETCH(QString, folder);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        SandBoxDir box;
        box.fill(names(tree));
        const WalkResult result = scanFolderForExtension(box.pathOf(folder), extension);
        QCOMPARE(relativeTo(box, result.entries), names(expected));
        // Every tree here is readable, so any unreadable entry fails the row.
        QVERIFY(result.unreadable.isEmpty());
    }

    void drop_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("unreadable");
        // Inside a dropped folder every file is taken, whatever its extension, and hidden .c.db
        // sorts before a.jpg. A tilde file inside a folder is skipped, but ~note.txt dropped by
        // name is kept. two/.hidden is not walked.
        row("folder trees and files in drop order",
            "one/a.jpg one/~b.jpg one/.c.db one/sub/d.txt loose/~note.txt two/e.gif "
            "two/.hidden/f.gif",
            "one loose/~note.txt two",
            "one/.c.db one/a.jpg one/sub/d.txt loose/~note.txt two/e.gif", "");
        row("hidden folder with a trailing separator", ".stash/a.jpg .stash/in/b.jpg", ".stash/",
            ".stash/a.jpg .stash/in/b.jpg", "");
        // missing.jpg does not exist and file.txt/inside runs through a file, so both are named in
        // unreadable in drop order; dir and file.txt still come through.
        row("unreadable paths are skipped and named", "file.txt dir/a.jpg",
            "missing.jpg dir file.txt/inside file.txt", "dir/a.jpg file.txt",
            "missing.jpg file.txt/inside");
    }

    void drop() {
        QFETCH(QString, tree);
        QFETCH(QString, dropped);
        QFETCH(QString, expected);
        QFETCH(QString, unreadable);
        SandBoxDir box;
        box.fill(names(tree));
        // Turns a spelling into absolute sandbox paths. The walk takes full paths, and unreadable
        // is compared as full paths.
        const auto full = [&](const QString& spelled) {
            QStringList paths;
            for (const QString& name : names(spelled))
                paths << box.pathOf(name);
            return paths;
        };
        const WalkResult result = expandDroppedPaths(full(dropped));
        QCOMPARE(relativeTo(box, result.entries), names(expected));
        QCOMPARE(result.unreadable, full(unreadable));
    }

    void linksBackUpTheTreeEndTheWalkAndOthersAreFollowed() {
        SandBoxDir box;
        box.fill({"top/x.jpg", "top/sub/y.jpg", "elsewhere/z.jpg"});
        // back points up to top, so following it would loop; the expected list shows nothing found
        // through it.
        makeLink(box.pathOf("top"), box.pathOf("top/sub/back"));
        makeLink(box.pathOf("top/sub"), box.pathOf("top/again"));
        // link leads outside top and is followed, so z.jpg shows up as top/link/z.jpg.
        makeLink(box.pathOf("elsewhere"), box.pathOf("top/link"));
        const WalkResult result = scanFolderForExtension(box.pathOf("top"), "jpg");
        // "again" reaches "sub" first (by name), so sub's own path is the one not walked twice.
        QCOMPARE(relativeTo(box, result.entries),
                 (QStringList{"top/x.jpg", "top/again/y.jpg", "top/link/z.jpg"}));
        QVERIFY(result.unreadable.isEmpty());
    }

    void oddEntriesAreSkipped() {
        // Pipes, dangling links and names the file name encoding cannot hold are no files.
        SandBoxDir box;
        // é is valid UTF-8, so été.jpg must still be listed; it sorts after the ASCII names.
        box.fill({"a.jpg", "\u00e9t\u00e9.jpg"});
        // The name is built from raw bytes so that the stray byte reaches the file system
        // unchanged.
        const QByteArray bad = QFile::encodeName(box.path()) + "/bad\xff.jpg";
        const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(::mkfifo(QFile::encodeName(box.pathOf("pipe.jpg")).constData(), 0644) == 0);
        makeLink(box.pathOf("gone.jpg"), box.pathOf("dangling.jpg"));
        // A link to a real file is listed under its own name, unlike the dangling one.
        makeLink(box.pathOf("a.jpg"), box.pathOf("linked.jpg"));
        QCOMPARE(relativeTo(box, scanFolderForExtension(box.path(), "jpg").entries),
                 (QStringList{"a.jpg", "linked.jpg", "\u00e9t\u00e9.jpg"}));
    }

    // Such a name cannot go on the list, but it is told, with its stray bytes written out; one
    // the walk would not have taken anyway is not.
    void namesNotInUtf8AreTold_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("told");
        QTest::newRow("file") << QByteArray("bad\xff.jpg") << false
                              << "bad\\xFF.jpg (its name is not valid UTF-8)";
        // Valid bytes keep their character, and only the stray byte is written out in hex.
        QTest::newRow("valid bytes around a stray one")
            << QByteArray("\xc3\xa9t\xe9.jpg") << false
            << "\u00e9t\\xE9.jpg (its name is not valid UTF-8)";
        QTest::newRow("folder") << QByteArray("dir\xfe") << true
                                << "dir\\xFE (a folder whose name is not valid UTF-8)";
        // Neither a .gif nor a tilde name would be listed even with a valid name, so neither is
        // told.
        QTest::newRow("another extension") << QByteArray("bad\xff.gif") << false << "";
        QTest::newRow("a ~ name") << QByteArray("~bad\xff.jpg") << false << "";
    }
    void namesNotInUtf8AreTold() {
        QFETCH(QByteArray, name);
        QFETCH(bool, folder);
        QFETCH(QString, told);
        SandBoxDir box;
        box.fill({"a.jpg"});
        const QByteArray path = QFile::encodeName(box.path()) + "/" + name;
        if (folder) {
            QCOMPARE(::mkdir(path.constData(), 0755), 0);
        } else {
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        const WalkResult result = scanFolderForExtension(box.path(), "jpg");
        QCOMPARE(relativeTo(box, result.entries), QStringList{"a.jpg"});
        QCOMPARE(relativeTo(box, result.unreadable),
                 told.isEmpty() ? QStringList() : QStringList{told});
    }

    // Asked before each folder: a stop after the first folder keeps its files and reads no more.
    void aWalkToldToStopEndsWithWhatItFound() {
        SandBoxDir box;
        box.fill({"a.jpg", "sub/b.jpg", "sub/deeper/c.jpg"});
        int asked = 0;
        const WalkResult walk =
            scanFolderForExtension(box.path(), "jpg", [&] { return ++asked > 1; });
        QCOMPARE(relativeTo(box, walk.entries), QStringList{"a.jpg"});
        QVERIFY(walk.unreadable.isEmpty());
        // With a stop that is always true, even a single dropped file yields no entries.
        QCOMPARE(expandDroppedPaths({box.pathOf("a.jpg")}, [] { return true; }).entries,
                 QStringList());
    }

    // Walks running at once (a drop during a scan) keep listings of their own.
    void walkStartedInTheMiddleOfAnotherDisturbsNeither() {
        SandBoxDir box;
        box.fill({"a/1.jpg", "a/x/2.jpg", "a/y/3.jpg", "a/y/z/4.jpg", "b/5.jpg", "b/w/6.jpg"});
        const QStringList aloneA = scanFolderForExtension(box.pathOf("a"), "jpg").entries;
        const QStringList aloneB = expandDroppedPaths({box.pathOf("b")}).entries;
        QCOMPARE(aloneA.size(), 4);
        int nested = 0;
        int disturbed = 0;
        // In the middle of the outer scan, the stop callback runs a full drop walk of b and a
        // fresh scan of a. Each must match its lone run, and so must the outer scan, so no walk
        // can share listing state with another.
        const WalkResult outer = scanFolderForExtension(box.pathOf("a"), "jpg", [&] {
            ++nested;
            disturbed += expandDroppedPaths({box.pathOf("b")}).entries != aloneB;
            disturbed += scanFolderForExtension(box.pathOf("a"), "jpg").entries != aloneA;
            // Returning false lets the outer scan go on to the end.
            return false;
        });
        QVERIFY(nested > 0);
        QCOMPARE(disturbed, 0);
        QCOMPARE(outer.entries, aloneA);
    }
};

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
