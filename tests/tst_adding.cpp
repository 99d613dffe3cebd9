/*
 * Tests the ways pictures get into the list: a folder walked for one extension, files picked in a
 * dialog, files and folders dropped on the list, and the bundled samples. Each test builds a
 * WindowFixture, queues the dialog and message answers it expects, then clicks a real button or
 * sends real drag events. It waits until the background walk ends, then checks the list entries,
 * the questions asked, the mouse pointer and the warnings. Sandbox folders hold the trees, and
 * relativeTo lets the expected lists be written as short names.
 */
#include "imagelist/imagelistmodel.h"
#include "imagelist/ui/imagelistview.h"
#include "support/sandbox.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QImageReader>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace qw;
using namespace qw::test;

namespace {

// Compared word for word with what the window asks, so any change to the prompt's text shows here.
const QString kExtensionPrompt =
    QStringLiteral("Enter file extension to load:\n\n(* for all files, txt for all txt files, doc "
                   "for all doc files, etc.)");
const QString kSampleQuestion =
    QStringLiteral("Would you like this software to open the folder where these sample files are "
                   "stored (so that you can view them before working with them)?");

// Drags the files over the list and lets them go, as the file manager would; true when the list
// accepted the drag.
bool dropFiles(WindowFixture& f, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QWidget* viewport = f.c().listView1->viewport();
    const QPoint at = viewport->rect().center();
    // The enter event comes first, and its acceptance is what the helper reports; the drop is sent
    // either way.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    // The dropped folders are walked in the background; the list is whole once they are done.
    const bool walked = QTest::qWaitFor([&] { return !f.window->isWalking(); }, 10000);
    return walked && enter.isAccepted();
}

// The questions asked so far, each as "kind|prompt|default text or filter".
QStringList asked(const WindowFixture& f) {
    QStringList questions;
    for (const ScriptedDialogs::Asked& q : f.world.dialogs.asked)
        questions << q.kind + '|' + q.prompt + '|' + q.extra;
    return questions;
}

// One warning for the whole command, naming every path that could not be read.
void toldOnce(const WindowFixture& f, const QStringList& paths) {
    // Exactly one box is allowed, so a second warning for the same command fails the test too.
    QCOMPARE(f.world.messages.shown.size(), 1);
    QCOMPARE(f.world.messages.shown[0].title, QStringLiteral("Quiltwell"));
    QCOMPARE(f.world.messages.shown[0].icon, MessageIcon::Warning);
    for (const QString& path : paths)
        QVERIFY2(f.world.messages.shown[0].text.contains(path), qPrintable(path));
}

} // namespace

class TestAdding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The answers: the extension, then the folder relative to a sandbox; a missing one cancels.
    void addAllInFolder_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("unreadable");
        // With extension "jpg" the walk takes b.jpg and sub/c.JPG, so the match ignores case, and
        // it leaves out a.txt, file.txt and the "~" file. The second answer "" names the sandbox
        // itself.
        QTest::newRow("walked under the hourglass")
            << QStringList{"jpg", ""} << 2 << QStringList{"b.jpg", "sub/c.JPG"} << "";
        QTest::newRow("extension cancelled") << QStringList{} << 1 << QStringList{} << "";
        // An empty extension ends the command after the first question, like a cancel, and the
        // queued folder answer is never used.
        QTest::newRow("extension emptied") << QStringList{"", ""} << 1 << QStringList{} << "";
        QTest::newRow("folder cancelled") << QStringList{"jpg"} << 2 << QStringList{} << "";
        // A path below a plain file cannot be a folder, so it cannot be read and is warned about.
        QTest::newRow("unreadable folder")
            << QStringList{"*", "file.txt/pics"} << 2 << QStringList{} << "file.txt/pics";
    }

    void addAllInFolder() {
        QFETCH(QStringList, answers);
        QFETCH(int, questions);
        QFETCH(QStringList, added);
        QFETCH(QString, unreadable);
        WindowFixture f;
        SandBoxDir box;
        box.fill({"b.jpg", "a.txt", "sub/c.JPG", "sub/~d.jpg", "file.txt"});
        // An entry already in the list must survive, ahead of whatever is added.
        f.window->imageList().append(QStringLiteral("/kept.jpg"));
        // Set so the test can tell the pointer the command leaves from the one it found.
        f.window->setMousePointer(PointerArrow);
        if (!answers.isEmpty())
            f.world.dialogs.inputAnswers << answers[0];
        if (answers.size() > 1)
            f.world.dialogs.folderAnswers << box.pathOf(answers[1]);
        const bool walks = questions == 2 && answers.size() == 2;
        int pointerDuringWalk = -1;
        // The timer fires at the first turn of the event loop after the click, which is while the
        // walk runs. When no walk starts, the wait below passes without turning the loop, so the
        // value stays -1.
        QTimer::singleShot(0, f.window.get(),
                           [&] { pointerDuringWalk = f.window->mousePointer(); });

        f.c().pushButton4->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->isWalking(), 10000);

        // mid trims the expected questions to those actually asked: only one when the extension
        // was cancelled or emptied.
        QCOMPARE(asked(f), QStringList({"input|" + kExtensionPrompt + "|jpg",
                                        "folder|Please select folder:|"})
                               .mid(0, questions));
        QCOMPARE(relativeTo(box, f.window->imageList().entries()),
                 QStringList{"/kept.jpg"} + added);
        QCOMPARE(pointerDuringWalk, walks ? int(PointerBusy) : -1);
        QCOMPARE(f.window->mousePointer(), walks ? int(PointerDefault) : int(PointerArrow));
        if (unreadable.isEmpty())
            QVERIFY(f.world.messages.shown.isEmpty());
        else
            toldOnce(f, {box.pathOf(unreadable)});
    }

    void addImageFilesAppendsThePickedFilesUnchanged() {
        WindowFixture f;
        f.window->imageList().append(QStringLiteral("/first.jpg"));
        const QStringList picked{"/pics/b.jpg", "/pics/one file.JPG", "/pics/a.gif"};
        f.world.dialogs.fileAnswers << picked;
        f.c().pushButton1->click();
        // The file queue is empty now, so this dialog answers as a cancel and adds nothing.
        f.c().pushButton1->click(); // cancelled
        const QStringList question = asked(f);
        QCOMPARE(question.size(), 2);
        QCOMPARE(question.at(0), question.at(1));
        // The described filter first, then every format read: Qt selects the first.
        const QStringList filters = question.at(0).section('|', 2).split(";;");
        QCOMPARE(question.at(0).section('|', 0, 1),
                 QString("files|Add File(s) - Hold Ctrl to select multiple files"));
        QCOMPARE(filters.size(), 2);
        QCOMPARE(filters.at(0), QString("JPEG BMP GIF (*.jpg *.jpeg *.bmp *.gif)"));
        QVERIFY(filters.at(1).startsWith("All pictures ("));
        for (const char* pattern :
             {"*.png", "*.heic", "*.heif", "*.tif", "*.tiff", "*.webp", "*.jpg", "*.bmp", "*.gif"})
            QVERIFY2(filters.at(1).contains(pattern), pattern);
        QCOMPARE(f.window->imageList().entries(), QStringList{"/first.jpg"} + picked);
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    // A second drop while the first one's folders are walked; what cannot be read is told once.
    void dropDuringAWalkLeavesBothWalksWhole() {
        WindowFixture f;
        SandBoxDir box;
        box.fill({"one/a.jpg", "one/x/b.jpg", "one/y/c.jpg", "one/y/z/d.jpg", "two/e.jpg",
                  "two/w/f.jpg", "file.txt"});
        const QStringList unreadable{box.pathOf("gone.jpg"), box.pathOf("file.txt/x")};
        // Set from the timer, which runs while the first drop waits for its walk, so the second
        // drop lands mid-walk.
        bool secondDropped = false;
        QTimer::singleShot(0, f.window.get(), [&] {
            secondDropped = dropFiles(f, {unreadable[0], box.pathOf("two"), unreadable[1]});
        });
        QVERIFY(dropFiles(f, {box.pathOf("one")}));
        QVERIFY(secondDropped);
        const QStringList entries = relativeTo(box, f.window->imageList().entries());
        // Six pictures come from the two trees; the filters check each tree's order on its own and
        // leave open how the trees mix.
        QCOMPARE(entries.size(), 6);
        QCOMPARE(entries.filter(QRegularExpression("^one/")),
                 (QStringList{"one/a.jpg", "one/x/b.jpg", "one/y/c.jpg", "one/y/z/d.jpg"}));
        QCOMPARE(entries.filter(QRegularExpression("^two/")),
                 (QStringList{"two/e.jpg", "two/w/f.jpg"}));
        toldOnce(f, unreadable);
    }

    // Closing the window stops a walk at once; what it had found stays and nothing is told.
    void closingTheWindowEndsAWalk() {
        WindowFixture f;
        SandBoxDir box;
        QStringList tree;
        // Enough folders that the walk is still running when the close queued below takes effect.
        constexpr int kFolders = 2000;
        for (int i = 0; i < kFolders; ++i)
            tree << QStringLiteral("f%1/a.jpg").arg(i);
        box.fill(tree);
        f.world.dialogs.inputAnswers << QStringLiteral("jpg");
        f.world.dialogs.folderAnswers << box.path();
        // The click starts the walk and returns; the close runs at the first turn of the event
        // loop, inside the wait below.
        QTimer::singleShot(0, f.window.get(), [&] { f.window->close(); });
        f.c().pushButton4->click();
        QVERIFY(f.window->isWalking());
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->isWalking(), 10000);
        // Fewer than all the pictures means the walk stopped early rather than finishing.
        QVERIFY(f.window->imageList().count() < kFolders);
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    // Every file of Samples beside the program is appended, hidden and "~" ones too, before the
    // question; the folder opens with Yes even when it is missing.
    void samplesAreAppendedThenTheFolderOffered_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<QStringList>("added");
        // sub/x.jpg is absent from added, so only the folder's own files are taken and not its
        // subfolders. As added shows, the expected order is by name without regard to case.
        const QStringList tree{"Samples/b.jpg",  "Samples/a.bmp",  "Samples/~t.gif",
                               "Samples/.h.jpg", "Samples/Readme", "Samples/sub/x.jpg"};
        const QStringList added{"Samples/.h.jpg", "Samples/a.bmp", "Samples/b.jpg",
                                "Samples/Readme", "Samples/~t.gif"};
        QTest::newRow("yes opens the folder") << tree << true << added;
        QTest::newRow("no leaves it") << tree << false << added;
        // With no Samples folder nothing is added, yet Yes still opens the path.
        QTest::newRow("missing folder, yes") << QStringList{} << true << QStringList{};
    }

    void samplesAreAppendedThenTheFolderOffered() {
        QFETCH(QStringList, tree);
        QFETCH(bool, answerYes);
        QFETCH(QStringList, added);
        WindowFixture f;
        f.world.programDir.fill(tree);
        const QString samples = f.world.programDir.pathOf("Samples");
        // Appended after what the list holds, even the very same picture.
        f.window->imageList().append(f.world.programDir.pathOf("Samples/a.bmp"));
        f.world.messages.answers << answerYes;
        int countWhenAsked = -1;
        // Records the count while the question is open, which proves the files were appended
        // before it was asked.
        f.world.messages.whileShown = [&](const ShownMessage&) {
            countWhenAsked = f.window->imageList().count();
        };

        f.c().pushButton7->click();

        QCOMPARE(relativeTo(f.world.programDir, f.window->imageList().entries()),
                 QStringList{"Samples/a.bmp"} + added);
        QCOMPARE(countWhenAsked, 1 + added.size());
        QCOMPARE(f.world.messages.shown.size(), 1);
        const ShownMessage& m = f.world.messages.shown[0];
        QVERIFY(m.title == "Quiltwell" && m.icon == MessageIcon::None && m.question);
        QCOMPARE(m.text, kSampleQuestion);
        // The folder is opened only on Yes, as its path with a trailing separator.
        QCOMPARE(f.world.shell.opened,
                 answerYes ? QStringList{samples + QDir::separator()} : QStringList{});
    }

    // Six to eight small pictures of every kind, none the size of another, wide and tall ones.
    void shippedSamplesArePicturesOfEveryKindAndShape() {
        const QDir samples(QStringLiteral(QUILTWELL_BUILD_DIR "/Samples"));
        const QStringList names = samples.entryList(QDir::Files);
        QVERIFY2(names.size() >= 6 && names.size() <= 8, qPrintable(names.join(' ')));
        QSet<QByteArray> formats;
        QSet<QSize> sizes;
        QSet<int> shapes; // -1 tall, 1 wide
        qint64 bytes = 0;
        for (const QString& name : names) {
            QImageReader reader(samples.filePath(name));
            formats << reader.format();
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(name + ": " + reader.errorString()));
            sizes << image.size();
            // The sign of width minus height: 1 for wide, -1 for tall, 0 for square, so 300 × 200
            // gives 1 - 0 = 1.
            shapes << (image.width() > image.height()) - (image.height() > image.width());
            bytes += QFileInfo(samples.filePath(name)).size();
        }
        QCOMPARE(formats, (QSet<QByteArray>{"jpeg", "bmp", "gif"}));
        QVERIFY(shapes.contains(1) && shapes.contains(-1));
        // Equal counts mean no two samples share a size.
        QCOMPARE(sizes.size(), names.size());
        QVERIFY(bytes < 2 * 1024 * 1024);
    }
};

QTEST_MAIN(TestAdding)
#include "tst_adding.moc"
