#include "app/startup.h"
#include "imagelist/imagelistmodel.h"
#include "imagelist/ui/imagelistview.h"
#include "support/pictures.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <QUrl>

using namespace qw;
using namespace qw::test;

class TestDesktopUse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A new account (an empty home with only these folders, no user-dirs file): the first join,
    // with nothing changed, lands in a folder that is there, and "Done." says where.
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
        SandBoxDir home;
        for (const QString& folder : folders)
            QDir(home.path()).mkpath(folder);
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        WindowFixture f;
        const QString folder = QDir::cleanPath(QDir(home.path()).filePath(output));
        QCOMPARE(f.c().text1->text(), QDir::toNativeSeparators(folder) + QDir::separator());
        const QImage a = patterned(7, 5, 1);
        f.window->imageList().append(savePicture(home.path(), "a.bmp", a, "bmp"));
        f.c().pushButton2->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->isJoining(), 30000);
        qputenv("HOME", oldHome);

        const QString joined = QDir(folder).filePath(QStringLiteral("joined.jpg"));
        const QList<ShownMessage>& shown = f.world.messages.shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Done."));
        QCOMPARE(shown[0].note, QStringLiteral("Saved as ") + QDir::toNativeSeparators(joined));
        QCOMPARE(firstDifference(readJoined(joined), a), QString());
    }

    // `quiltwell notes.txt file:///…/pics/ ./a.jpg` or "Open With": the paths in their order, a
    // folder walked as a drop walks it, a file taken whatever it is.
    void commandLineFilesGoInAsADrop() {
        SandBoxDir box;
        box.fill({"a.jpg", "pics/b.png", "pics/sub/c.gif", "pics/~skip.jpg", "notes.txt"});
        const QStringList paths = pathsFromArguments(
            {"notes.txt", QUrl::fromLocalFile(box.pathOf("pics")).toString() + "/", "./x/../a.jpg"},
            box.path());
        QCOMPARE(relativeTo(box, paths), (QStringList{"notes.txt", "pics", "a.jpg"}));
        WindowFixture f;
        f.window->openPaths(paths);
        QTRY_VERIFY(!f.window->isWalking());
        QCOMPARE(relativeTo(box, f.window->imageList().entries()),
                 (QStringList{"notes.txt", "pics/b.png", "pics/sub/c.gif", "a.jpg"}));
    }

    // After a restart that restored "Up and down" and "Reduced-size:", Tab goes into each group
    // on its checked button and on out of it; the list has the first focus.
    void tabEntersARestoredGroupOnItsCheckedButton() {
        TestPlatform world;
        for (const auto& [key, value] : {std::pair{"Option1", "False"},
                                         {"Option2", "True"},
                                         {"Option6", "False"},
                                         {"Option7", "True"}})
            world.settings.write(QString::fromLatin1(key), QString::fromLatin1(value));
        MainWindow window(world.platform);
        window.startUp();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), window.controls().listView1);
        window.controls().pushButton7->setFocus(Qt::TabFocusReason);
        for (const char* next : {"Option2", "Option7", "Slider2"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(next));
        }
    }

    // Under German the window, its reports and Qt's own buttons speak German, from the
    // catalogues main() loads beside the program and from Qt's translations.
    void theGermanCatalogueIsLoaded() {
        QLocale::setDefault(QLocale(QLocale::German));
        const QStringList loaded = installTranslations(*qApp, QStringLiteral(QUILTWELL_BUILD_DIR));
        QVERIFY2(loaded.contains(QStringLiteral("quiltwell:de_DE")), qPrintable(loaded.join(' ')));
        WindowFixture f;
        QCOMPARE(f.c().pushButton2->text(), QStringLiteral("Zusammenfügen starten"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
        f.c().pushButton2->click();
        QTRY_VERIFY(!f.window->isJoining());
        QCOMPARE(f.world.messages.shown.constFirst().text,
                 QStringLiteral("Keine Dateien hinzugefügt."));
        for (QTranslator* translator : qApp->findChildren<QTranslator*>())
            delete translator;
    }
};

QTEST_MAIN(TestDesktopUse)
#include "tst_desktopuse.moc"
