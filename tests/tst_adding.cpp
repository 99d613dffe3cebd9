#include "imagelist/imagelistmodel.h"
#include "imagelist/imagelistview.h"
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

const QString kExtensionPrompt =
    QStringLiteral("Enter file extension to load:\n\n(* for all files, txt for all txt files, doc "
                   "for all doc files, etc.)");
const QString kSampleQuestion =
    QStringLiteral("Would you like this software to open the folder where these sample files are "
                   "stored (so that you can view them before working with them)?");

QMimeData* fileDrag(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Drags the data over the list and lets it go, as the file manager would; true when the list
// accepted the drag.
bool dragAndDrop(WindowFixture& f, const QMimeData* data) {
    QWidget* viewport = f.c().listView1->viewport();
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    // The window walks the dropped paths once the drop has been answered.
    QCoreApplication::processEvents();
    return enter.isAccepted();
}

// One warning for the whole command, naming every path that could not be read.
void toldOnce(const WindowFixture& f, const QStringList& paths) {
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
    void addAllInFolderAsksThenAppendsUnderTheHourglass() {
        WindowFixture f;
        SandBoxDir box;
        box.fill({"b.jpg", "a.txt", "sub/c.JPG", "sub/~d.jpg"});
        f.window->imageList().append(QStringLiteral("/already/there.jpg"));
        f.world.dialogs.inputAnswers << QStringLiteral("jpg");
        f.world.dialogs.folderAnswers << box.path();
        int pointerDuringWalk = -1;
        QTimer::singleShot(0, f.window.get(),
                           [&] { pointerDuringWalk = f.window->mousePointer(); });

        f.c().pushButton4->click();

        QCOMPARE(f.world.dialogs.asked.size(), 2);
        QCOMPARE(f.world.dialogs.asked[0].kind, QStringLiteral("input"));
        QCOMPARE(f.world.dialogs.asked[0].prompt, kExtensionPrompt);
        QCOMPARE(f.world.dialogs.asked[0].extra, QStringLiteral("jpg"));
        QCOMPARE(f.world.dialogs.asked[1].kind, QStringLiteral("folder"));
        QCOMPARE(f.world.dialogs.asked[1].prompt, QStringLiteral("Please select folder:"));
        QCOMPARE(relativeTo(box, f.window->imageList().entries()),
                 (QStringList{"/already/there.jpg", "b.jpg", "sub/c.JPG"}));
        QCOMPARE(pointerDuringWalk, int(PointerBusy));
        QCOMPARE(f.window->mousePointer(), int(PointerDefault));
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void cancellingEitherQuestionChangesNothing_data() {
        QTest::addColumn<QStringList>("inputAnswers");
        QTest::addColumn<QStringList>("folderAnswers");
        QTest::addColumn<int>("questionsAsked");
        QTest::newRow("extension cancelled") << QStringList{} << QStringList{"/tmp"} << 1;
        QTest::newRow("extension emptied") << QStringList{""} << QStringList{"/tmp"} << 1;
        QTest::newRow("folder cancelled") << QStringList{"jpg"} << QStringList{} << 2;
    }

    void cancellingEitherQuestionChangesNothing() {
        QFETCH(QStringList, inputAnswers);
        QFETCH(QStringList, folderAnswers);
        QFETCH(int, questionsAsked);
        WindowFixture f;
        f.window->imageList().append(QStringLiteral("/kept.jpg"));
        f.window->setMousePointer(PointerArrow);
        for (const QString& answer : inputAnswers)
            f.world.dialogs.inputAnswers << answer;
        for (const QString& answer : folderAnswers)
            f.world.dialogs.folderAnswers << answer;

        f.c().pushButton4->click();

        QCOMPARE(f.world.dialogs.asked.size(), questionsAsked);
        QCOMPARE(f.window->imageList().entries(), QStringList{"/kept.jpg"});
        QCOMPARE(f.window->mousePointer(), int(PointerArrow));
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void unreadableFolderIsToldOnceAndPointerRestored() {
        WindowFixture f;
        SandBoxDir box;
        box.fill({"file.txt"});
        f.world.dialogs.inputAnswers << QStringLiteral("*");
        f.world.dialogs.folderAnswers << box.pathOf("file.txt/pics");
        f.c().pushButton4->click();
        QCOMPARE(f.window->imageList().count(), 0);
        toldOnce(f, {box.pathOf("file.txt/pics")});
        QCOMPARE(f.window->mousePointer(), int(PointerDefault));
    }

    void addImageFilesAppendsThePickedFiles_data() {
        QTest::addColumn<QStringList>("picked");
        QTest::newRow("cancelled") << QStringList{};
        QTest::newRow("one file, unchanged") << QStringList{"/pics/one file.JPG"};
        QTest::newRow("several, in the dialog's order")
            << QStringList{"/pics/b.jpg", "/pics/a.gif", "/pics/c.bmp"};
    }

    void addImageFilesAppendsThePickedFiles() {
        QFETCH(QStringList, picked);
        WindowFixture f;
        f.window->imageList().append(QStringLiteral("/first.jpg"));
        if (!picked.isEmpty())
            f.world.dialogs.fileAnswers << picked;

        f.c().pushButton1->click();

        QCOMPARE(f.world.dialogs.asked.size(), 1);
        QCOMPARE(f.world.dialogs.asked[0].kind, QStringLiteral("files"));
        QCOMPARE(f.world.dialogs.asked[0].prompt,
                 QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        QCOMPARE(f.world.dialogs.asked[0].extra,
                 QStringLiteral("JPEG BMP GIF (*.jpg *.jpeg *.bmp *.gif)"));
        QCOMPARE(f.window->imageList().entries(), QStringList{"/first.jpg"} + picked);
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void droppingWhatIsNoListOfFilesIsRefused() {
        WindowFixture f;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/tmp/a.jpg"), QUrl("https://example.org/b.jpg")});
        QVERIFY(!dragAndDrop(f, &data));
        QCOMPARE(f.window->imageList().count(), 0);
    }

    void droppedPathsThatCannotBeReadAreToldOnce() {
        WindowFixture f;
        SandBoxDir box;
        box.fill({"file.txt", "dir/a.jpg", "note.txt"});
        const QStringList unreadable{box.pathOf("gone.jpg"), box.pathOf("file.txt/x")};
        std::unique_ptr<QMimeData> data(
            fileDrag({unreadable[0], box.pathOf("dir"), unreadable[1], box.pathOf("note.txt")}));
        QVERIFY(dragAndDrop(f, data.get()));
        QCOMPARE(relativeTo(box, f.window->imageList().entries()),
                 (QStringList{"dir/a.jpg", "note.txt"}));
        toldOnce(f, unreadable);
    }

    void dropDuringAWalkLeavesBothWalksWhole() {
        WindowFixture f;
        SandBoxDir box;
        box.fill({"one/a.jpg", "one/x/b.jpg", "one/y/c.jpg", "one/y/z/d.jpg", "two/e.jpg",
                  "two/w/f.jpg"});
        std::unique_ptr<QMimeData> first(fileDrag({box.pathOf("one")}));
        std::unique_ptr<QMimeData> second(fileDrag({box.pathOf("two")}));
        bool secondDropped = false;
        QTimer::singleShot(0, f.window.get(),
                           [&] { secondDropped = dragAndDrop(f, second.get()); });

        QVERIFY(dragAndDrop(f, first.get()));

        QVERIFY(secondDropped);
        const QStringList entries = relativeTo(box, f.window->imageList().entries());
        QCOMPARE(entries.size(), 6);
        QCOMPARE(entries.filter(QRegularExpression("^one/")),
                 (QStringList{"one/a.jpg", "one/x/b.jpg", "one/y/c.jpg", "one/y/z/d.jpg"}));
        QCOMPARE(entries.filter(QRegularExpression("^two/")),
                 (QStringList{"two/e.jpg", "two/w/f.jpg"}));
    }

    // Every file of Samples beside the program is appended, hidden and "~" ones too, before the
    // question; the folder opens with Yes even when it is missing.
    void samplesAreAppendedThenTheFolderOffered_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<QStringList>("added");
        const QStringList tree{"Samples/b.jpg",  "Samples/a.bmp",  "Samples/~t.gif",
                               "Samples/.h.jpg", "Samples/Readme", "Samples/sub/x.jpg"};
        const QStringList added{"Samples/.h.jpg", "Samples/a.bmp", "Samples/b.jpg",
                                "Samples/Readme", "Samples/~t.gif"};
        QTest::newRow("yes opens the folder") << tree << true << added;
        QTest::newRow("no leaves it") << tree << false << added;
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
        f.world.messages.whileShown = [&](const ShownMessage&) {
            countWhenAsked = f.window->imageList().count();
        };

        f.c().pushButton7->click();

        QCOMPARE(relativeTo(f.world.programDir, f.window->imageList().entries()),
                 QStringList{"Samples/a.bmp"} + added);
        QCOMPARE(countWhenAsked, 1 + added.size());
        QCOMPARE(f.world.messages.shown.size(), 1);
        QCOMPARE(f.world.messages.shown[0].title, QStringLiteral("Quiltwell"));
        QCOMPARE(f.world.messages.shown[0].text, kSampleQuestion);
        QCOMPARE(f.world.messages.shown[0].icon, MessageIcon::None);
        QVERIFY(f.world.messages.shown[0].question);
        QCOMPARE(f.world.shell.opened,
                 answerYes ? QStringList{samples + QDir::separator()} : QStringList{});
    }

    void shippedSamplesArePicturesOfEveryKindAndShape() {
        const QDir samples(QStringLiteral(QUILTWELL_BUILD_DIR "/Samples"));
        const QStringList names = samples.entryList(QDir::Files);
        QVERIFY2(names.size() >= 6 && names.size() <= 8, qPrintable(names.join(' ')));
        QSet<QByteArray> formats;
        bool wide = false;
        bool tall = false;
        QSet<QSize> sizes;
        qint64 bytes = 0;
        for (const QString& name : names) {
            QImageReader reader(samples.filePath(name));
            formats << reader.format();
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(name + ": " + reader.errorString()));
            wide = wide || image.width() > image.height();
            tall = tall || image.height() > image.width();
            sizes << image.size();
            bytes += QFileInfo(samples.filePath(name)).size();
        }
        QCOMPARE(formats, (QSet<QByteArray>{"jpeg", "bmp", "gif"}));
        QVERIFY(wide && tall);
        QCOMPARE(sizes.size(), names.size());
        QVERIFY(bytes < 2 * 1024 * 1024);
    }
};

QTEST_MAIN(TestAdding)
#include "tst_adding.moc"
