/*
 * Checks that the window, its error report and Qt's own dialog texts follow the chosen language,
 * that no caption is clipped in either language, and that the German catalogue covers every marked
 * source text. speak() clears every installed translator, then sets the default locale and
 * reinstalls translations, so each data row starts from a clean state. Each row then builds a
 * fresh window fixture and compares its translated texts. The catalogue test runs lupdate against
 * a copy of the German catalogue, never the source file.
 */
#include "app/startup.h"
#include "imagelist/ui/imagelistview.h"
#include "platform/errorreport.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTranslator>

using namespace qw;
using namespace qw::test;

namespace {

// The catalogues main() would load for the language, from the build tree's program folder.
QStringList speak(QLocale::Language language) {
    // Only translators parented to the application are found here; each is unhooked before it is
    // deleted, so a previous row's catalogue cannot answer lookups in this row.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // The default locale is set before the catalogues are installed.
    QLocale::setDefault(QLocale(language));
    return installTranslations(*qApp, QStringLiteral(QUILTWELL_BUILD_DIR));
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Leaves the process in English once every row has run.
    void cleanupTestCase() { speak(QLocale::English); }

    // Under German the window, its reports and Qt's own dialogs speak German; English has no
    // catalogue of the program's own and keeps the source texts.
    void theWindowFollowsTheLanguage_data() {
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QString>("startJoining");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("qtYes");
        QTest::newRow("German") << QLocale::German << QStringList{"quiltwell:de_DE"}
                                << "Zusammenfügen starten"
                                << "Bilddatei(en)"
                                << "x\nin L in Zeile 100\n\nBitte senden Sie ein Bildschirmfoto "
                                   "dieser Meldung per E-Mail an support@quiltwell.org"
                                << "&Ja";
        QTest::newRow("English") << QLocale::English << QStringList{} << "Start Joining"
                                 << "Image File(s)"
                                 << "x\nin L at line 100\n\nPlease email screenshot of this "
                                    "message to support@quiltwell.org"
                                 << "&Yes";
    }
    void theWindowFollowsTheLanguage() {
        QFETCH(QLocale::Language, language);
        QFETCH(QStringList, loaded);
        QFETCH(QString, startJoining);
        QFETCH(QString, header);
        QFETCH(QString, report);
        QFETCH(QString, qtYes);
        // Only the program's own entries, prefixed "quiltwell:", are compared, so other catalogues
        // in the list don't matter; English expects none.
        QCOMPARE(speak(language).filter(QStringLiteral("quiltwell:")), loaded);
        // Built after speak() so the widgets take their texts under the new translators.
        WindowFixture f;
        QCOMPARE(f.c().pushButton2->text(), startJoining);
        QCOMPARE(f.c().listView1->model()->headerData(0, Qt::Horizontal).toString(), header);
        QCOMPARE(errorReportText(QStringLiteral("x"), QStringLiteral("L"), 100), report);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), qtYes);

        // Nothing clipped in either language: options as wide as their captions, push button
        // captions within the button.
        for (auto* option : f.window->findChildren<QRadioButton*>())
            QVERIFY2(option->sizeHint().width() <= option->width(), qPrintable(option->text()));
        for (auto* button : f.window->findChildren<QPushButton*>()) {
            // Button margin plus frame width on each side, doubled for left and right.
            const int margins = 2 * (button->style()->pixelMetric(QStyle::PM_ButtonMargin) +
                                     button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
            int widest = 0;
            // A button that may wrap at spaces only needs its widest word to fit.
            for (const QString& word : button->text().split(QLatin1Char(' ')))
                widest = qMax(widest, button->fontMetrics().horizontalAdvance(word));
            // A button lower than two text lines holds one line, so the whole caption must fit
            // instead; with a 15-pixel font height, a 28-pixel button counts as one line.
            if (button->height() < 2 * button->fontMetrics().height()) // one line
                widest = button->fontMetrics().horizontalAdvance(button->text());
            QVERIFY2(widest <= button->width() - margins, qPrintable(button->text()));
        }
    }

    // Every text the sources mark has its German translation: lupdate run over the sources
    // into a copy of the catalogue finds nothing new or unfinished.
    void theGermanCatalogueIsComplete() {
        // The copy lives in a temporary folder, so lupdate never rewrites the catalogue in the
        // sources.
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("quiltwell_de.ts"));
        QVERIFY(QFile::copy(QStringLiteral(QUILTWELL_SOURCE_DIR "/translations/quiltwell_de.ts"),
                            copy));
        QProcess lupdate;
        lupdate.setWorkingDirectory(QStringLiteral(QUILTWELL_SOURCE_DIR));
        // lupdate scans .cpp and .h files under app, imagelist and platform, drops texts no longer
        // in the sources and writes no locations.
        lupdate.start(QStringLiteral(QUILTWELL_LUPDATE),
                      {"-no-obsolete", "-locations", "none", "-extensions", "cpp,h", "-I", ".",
                       "app", "imagelist", "platform", "-ts", copy});
        QVERIFY(lupdate.waitForFinished(60000));
        QCOMPARE(lupdate.exitCode(), 0);
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ts = file.readAll();
        // Guards against lupdate finding no sources, which would also leave nothing unfinished.
        QVERIFY(ts.count("<message") > 50);
        // Any text lupdate newly adds is marked unfinished, so a count of zero means every marked
        // text is translated.
        QCOMPARE(ts.count("type=\"unfinished\""), 0);
    }
};

// Runs the slots inside a QApplication, which speak() reaches through qApp.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
