/*
 * Drives the main window end to end through its settings. Each test builds a sandboxed
 * TestPlatform, seeds its stored settings or its user-dirs file, and starts a window with start().
 * It then checks the controls and the values read back by onDisk, which reads a fresh copy of the
 * settings file so a check sees only what was really written. A restart is a second call to
 * start() on the same world, which keeps the stored settings. The last test checks the truth and
 * whole-number parsers on their own.
 */
#include "app/mainwindow.h"
#include "app/settingstable.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTest>

using namespace qw;
using qw::test::TestPlatform;

namespace {

// Both the settings file and user-dirs.dirs are looked for in whatever folder this variable names
// at the time of the call.
QString configHome() {
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

// One value as it stands in the settings file on disk: read from a fresh copy, past every cache.
QString onDisk(const QString& key) {
    // The copy and its folder go away when this returns; if the settings file does not exist yet,
    // the copy fails and the lookup yields an empty string.
    QTemporaryDir copy;
    const QString path = copy.filePath(QStringLiteral("copy.conf"));
    QFile::copy(QDir(configHome()).filePath(QStringLiteral("Marrowby.conf")), path);
    // Keys sit in the Quiltwell group, so "Text1" is read as "Quiltwell/Text1".
    return QSettings(path, QSettings::IniFormat)
        .value(QStringLiteral("Quiltwell/") + key)
        .toString();
}

// "Key=value;Key=value" as pairs.
QList<std::pair<QString, QString>> pairs(const QString& spelled) {
    QList<std::pair<QString, QString>> out;
    for (const QString& pair : spelled.split(QLatin1Char(';'))) {
        // Split at the first '=' only, and nothing is trimmed: "Slider2= 75 " gives the value " 75
        // ", which lets rows test how start-up reads blanks.
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        out.append({pair.left(equals), pair.mid(equals + 1)});
    }
    return out;
}

// One run of the program on the given world: the window as it stands after its start-up.
std::unique_ptr<MainWindow> start(TestPlatform& world) {
    // The new window is built and started before the caller's previous one is released, so on a
    // restart two windows briefly exist.
    auto window = std::make_unique<MainWindow>(world.platform);
    window->startUp();
    window->show();
    return window;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartTakesTheDesignAndChoicesSurviveARestart() {
        TestPlatform world;
        const QString desktop = QDir(world.programDir.path()).filePath(QStringLiteral("My Desk"));
        QVERIFY(QDir().mkpath(desktop));
        QFile dirs(QDir(configHome()).filePath(QStringLiteral("user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // The desktop is given with a trailing slash, so the check below shows that only one
        // separator is kept.
        dirs.write("XDG_DESKTOP_DIR=\"" + desktop.toUtf8() + "/\"\n");
        dirs.close();

        auto window = start(world);
        const MainControls* c = &window->controls();
        // A first start with nothing stored selects option1 and option6 and puts slider2 at 40.
        QVERIFY(c->option1->isChecked() && !c->option2->isChecked());
        QVERIFY(c->option6->isChecked() && !c->option7->isChecked());
        QCOMPARE(c->slider2->value(), 40);
        // One trailing separator, however the desktop folder was given; stored as it was shown.
        QCOMPARE(c->text1->text(), QDir::toNativeSeparators(desktop) + QDir::separator());
        // The default is written at the first start, not only shown.
        QCOMPARE(onDisk(QStringLiteral("Text1")), c->text1->text());

        QTest::mouseClick(c->option2, Qt::LeftButton);
        QTest::mouseClick(c->option7, Qt::LeftButton);
        c->slider2->setFocus();
        for (int i = 0; i < 7; ++i) // from 40 to 75 in large steps of 5
            QTest::keyClick(c->slider2, Qt::Key_PageUp);
        // Each change is stored at once, and the deselected partner in each group is stored as
        // False too.
        for (const auto& [key, value] :
             pairs("Option1=False;Option2=True;Option6=False;Option7=True;Slider2=75"))
            QCOMPARE(onDisk(key), value);

        // Assigning destroys the old window only after the new one has started on the same stored
        // settings.
        window = start(world);
        c = &window->controls();
        QVERIFY(c->option2->isChecked() && !c->option1->isChecked());
        QVERIFY(c->option7->isChecked() && !c->option6->isChecked());
        QCOMPARE(c->slider2->value(), 75);
    }

    void typedTextIsStoredAtEveryKeyAndEmptySurvivesARestart() {
        TestPlatform world;
        auto window = start(world);
        QLineEdit* text1 = window->controls().text1;
        QVERIFY(!text1->text().isEmpty()); // the desktop default
        // Cleared before the watcher is connected, so this clear leaves no entry in seenOnDisk.
        text1->clear();
        QStringList seenOnDisk;
        // Connected after the writer, so it sees what the writer has just put on disk.
        connect(text1, &QLineEdit::textChanged, this,
                [&] { seenOnDisk << onDisk(QStringLiteral("Text1")); });

        // Six characters give six textChanged signals, hence six stored values.
        QTest::keyClicks(text1, QStringLiteral("D:\\out"));

        QCOMPARE(seenOnDisk, (QStringList{QStringLiteral("D"), QStringLiteral("D:"),
                                          QStringLiteral("D:\\"), QStringLiteral("D:\\o"),
                                          QStringLiteral("D:\\ou"), QStringLiteral("D:\\out")}));
        QCOMPARE(text1->text(), QStringLiteral("D:\\out"));

        // An emptied box is a choice: the desktop default does not come back.
        text1->clear();
        // An engaged optional holding an empty string means the key is present but empty, which is
        // not absent, so the default is not applied again.
        QCOMPARE(world.settings.read(QStringLiteral("Text1")), std::optional(QString()));
        window = start(world);
        QCOMPARE(window->controls().text1->text(), QString());
    }

    // Each row gives the stored pairs and the expected state: vertical means option2 checked,
    // reduced means option7 checked, slider the expected slider2 value.
    void storedValuesAreRestored_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<int>("slider");
        const auto row = [](const char* tag, const char* stored, bool v, bool r, int s) {
            QTest::newRow(tag) << QString::fromLatin1(stored) << v << r << s;
        };
        row("as written", "Option1=False;Option2=True;Option6=False;Option7=True;Slider2=75", true,
            true, 75);
        row("numbers, any case, blanks",
            "Option1=0;Option2=-1;Option6=false;Option7=TRUE;Slider2= 75 ", true, true, 75);
        // Both false falls back to option1, both true to option6, and 0 lies below the range of 1
        // to 100 that the last rows show, so the slider takes 40.
        row("neither, both, below the range",
            "Option1=False;Option2=False;Option6=True;Option7=True;Slider2=0", false, false, 40);
        row("unreadable alone, above the range", "Option1=maybe;Option6=nan;Slider2=101", false,
            false, 40);
        // Option2=True wins over an unreadable Option1, and Option7=1 wins with Option6 absent;
        // "abc" is no number, so the slider takes 40.
        row("lone selections beside an unreadable and an absent partner, slider no number",
            "Option1=x;Option2=True;Option7=1;Slider2=abc", true, true, 40);
        row("slider lowest", "Slider2=1", false, false, 1);
        row("slider highest", "Slider2=100", false, false, 100);
    }
    void storedValuesAreRestored() {
        QFETCH(QString, stored);
        QFETCH(bool, vertical);
        QFETCH(bool, reduced);
        QFETCH(int, slider);
        TestPlatform world;
        for (const auto& [key, value] : pairs(stored))
            world.settings.write(key, value);

        const auto window = start(world);
        const MainControls& c = window->controls();

        // Exactly one option of each group, always.
        QCOMPARE(c.option2->isChecked(), vertical);
        QCOMPARE(c.option1->isChecked(), !vertical);
        QCOMPARE(c.option7->isChecked(), reduced);
        QCOMPARE(c.option6->isChecked(), !reduced);
        QCOMPARE(c.slider2->value(), slider);
        // A selection moved at start-up stores its whole group, replacing what could not be read.
        if (vertical)
            QCOMPARE(onDisk(QStringLiteral("Option1")), QStringLiteral("False"));
        if (reduced)
            QCOMPARE(onDisk(QStringLiteral("Option6")), QStringLiteral("False"));
    }

    void conversions_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("truth"); // -1: unreadable
        QTest::addColumn<int>("whole"); // INT_MIN: unreadable
        const auto row = [](const char* text, int truth, int whole) {
            // QTest needs a non-empty tag, so the empty input is named "empty".
            QTest::newRow(*text ? text : "empty") << QString::fromLatin1(text) << truth << whole;
        };
        // "-1" is true and the whole number -1. "0.0" is false but not whole. "99999999999" is
        // true but too large for an int, so it has no whole value.
        row("-1", 1, -1);
        row("0.0", 0, INT_MIN);
        row("", -1, INT_MIN);
        row("nan", -1, INT_MIN);
        row("99999999999", 1, INT_MIN);
    }
    void conversions() {
        QFETCH(QString, stored);
        QFETCH(int, truth);
        QFETCH(int, whole);
        const std::optional<bool> t = parseTruth(stored);
        // True and false map to 1 and 0, and an absent result to -1, so all three fit one int
        // column.
        QCOMPARE(t.has_value() ? int(*t) : -1, truth);
        QCOMPARE(parseWholeNumber(stored).value_or(INT_MIN), whole);
    }
};

// The moc include supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
