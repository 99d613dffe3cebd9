#include "app/startup.h"
#include "imagelist/imagelistmodel.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

using namespace qw;
using namespace qw::test;

namespace {

// A new account: an empty home holding only the given folders, and no user-dirs file.
class FreshHome {
public:
    explicit FreshHome(const QStringList& folders)
        : m_old(qgetenv("HOME")) {
        qputenv("HOME", m_home.path().toLocal8Bit());
        for (const QString& folder : folders)
            QDir(m_home.path()).mkpath(folder);
    }
    ~FreshHome() { qputenv("HOME", m_old); }
    QString pathOf(const QString& relative) const {
        return QDir::cleanPath(QDir(m_home.path()).filePath(relative));
    }

private:
    QTemporaryDir m_home;
    QByteArray m_old;
};

// The types the desktop entry offers the program for.
QStringList desktopEntryTypes() {
    QFile entry(QStringLiteral(QUILTWELL_SOURCE_DIR "/desktop/" QUILTWELL_APP_ID ".desktop"));
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(entry.readAll());
    const auto match =
        QRegularExpression(QStringLiteral("^MimeType=(.*)$"), QRegularExpression::MultilineOption)
            .match(text);
    return match.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

} // namespace

class TestFirstUse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Nothing changed on a new account: the join lands in a folder that is there, and the
    // "Done." box says where.
    void firstJoinWritesWhereItSays_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("output");
        QTest::newRow("no desktop, no pictures folder: home") << QStringList{} << "";
        QTest::newRow("no desktop: pictures folder") << QStringList{"Pictures"} << "Pictures";
        QTest::newRow("desktop") << QStringList{"Pictures", "Desktop"} << "Desktop";
    }
    void firstJoinWritesWhereItSays() {
        QFETCH(QStringList, folders);
        QFETCH(QString, output);
        FreshHome home(folders);
        WindowFixture f;
        const QString folder = home.pathOf(output);
        QCOMPARE(f.c().text1->text(), QDir::toNativeSeparators(folder) + QDir::separator());

        SandBoxDir pictures;
        const QImage a = patterned(7, 5, 1);
        f.window->imageList().append(savePicture(pictures.path(), "a.bmp", a, "bmp"));
        f.window->imageList().append(savePicture(pictures.path(), "b.png", a, "png"));
        f.c().pushButton2->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->isJoining(), 30000);

        const QString joined = QDir(folder).filePath(QStringLiteral("joined.jpg"));
        const QList<ShownMessage>& shown = f.world.messages.shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Done."));
        QCOMPARE(shown[0].note, QStringLiteral("Saved as ") + QDir::toNativeSeparators(joined));
        QCOMPARE(firstDifference(readJoined(joined), canvas({14, 5}, {{{0, 0}, a}, {{7, 0}, a}})),
                 QString());
    }

    // `quiltwell a.jpg pics` or "Open With": the paths in their order, a folder walked as a drop
    // walks it, a file taken whatever it is.
    void commandLineFilesGoInAsADrop() {
        SandBoxDir box;
        box.fill({"a.jpg", "pics/b.png", "pics/sub/c.gif", "pics/~skip.jpg", "notes.txt"});
        const QStringList arguments = {
            "notes.txt", QUrl::fromLocalFile(box.pathOf("pics")).toString() + QLatin1Char('/'),
            "./sub/../a.jpg", box.pathOf("a.jpg")};
        const QStringList paths = pathsFromArguments(arguments, box.path());
        QCOMPARE(relativeTo(box, paths), (QStringList{"notes.txt", "pics", "a.jpg", "a.jpg"}));

        WindowFixture f;
        f.window->openPaths(paths);
        QTRY_VERIFY(!f.window->isWalking());
        QCOMPARE(relativeTo(box, f.window->imageList().entries()),
                 (QStringList{"notes.txt", "pics/b.png", "pics/sub/c.gif", "a.jpg", "a.jpg"}));
    }

    // The file managers offer the program every picture its file dialog lists, by the types
    // shared-mime-info gives those names.
    void desktopEntryOffersEveryFormatRead() {
        const QStringList types = desktopEntryTypes();
        QVERIFY(!types.isEmpty());
        const QString filter = QStringLiteral("*.jpg *.jpeg *.jpe *.jfif *.bmp *.dib *.gif *.png "
                                              "*.heic *.heif *.hif *.avif *.tif *.tiff *.webp");
        const QMimeDatabase mime;
        for (const QString& pattern : filter.split(QLatin1Char(' '))) {
            const QString type = mime.mimeTypeForFile(QStringLiteral("x") + pattern.mid(1),
                                                      QMimeDatabase::MatchExtension)
                                     .name();
            // A name no type claims (.jfif here) is offered by the file's content, as a JPEG.
            if (type == QLatin1String("application/octet-stream"))
                continue;
            QVERIFY2(types.contains(type), qPrintable(pattern + QStringLiteral(": ") + type));
        }
    }
};

QTEST_MAIN(TestFirstUse)
#include "tst_firstuse.moc"
