#include "app/mainwindow.h"
#include "app/settingstable.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

using namespace qw;
using qw::test::TestPlatform;

namespace {

using Stored = QList<QPair<QString, QString>>;

QString configHome() {
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

// The values as they stand in the settings file on disk, read past every cache.
QMap<QString, QString> storedOnDisk() {
    QMap<QString, QString> values;
    QFile file(QDir(configHome()).filePath(QStringLiteral("Marrowby.conf")));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    bool inSection = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line == QLatin1String("[Quiltwell]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inSection || equals < 0)
            continue;
        QString value = line.mid(equals + 1);
        value.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        values.insert(line.left(equals), value);
    }
    return values;
}

// One run of the program on the given world: the window as it stands after its start-up.
std::unique_ptr<MainWindow> start(TestPlatform& world) {
    auto window = std::make_unique<MainWindow>(world.platform);
    window->startUp();
    window->show();
    return window;
}

void useDesktop(const QString& folder) {
    QFile dirs(QDir(configHome()).filePath(QStringLiteral("user-dirs.dirs")));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"" + folder.toUtf8() + "\"\n");
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartTakesTheDesignAndTheDesktop() {
        TestPlatform world;
        const QString desktop = QDir(world.programDir.path()).filePath(QStringLiteral("My Desk"));
        useDesktop(desktop);

        const auto window = start(world);
        const MainControls& c = window->controls();

        QVERIFY(c.option1->isChecked());
        QVERIFY(!c.option2->isChecked());
        QVERIFY(c.option6->isChecked());
        QVERIFY(!c.option7->isChecked());
        QCOMPARE(c.slider2->value(), 40);
        QCOMPARE(c.text1->text(), QDir::toNativeSeparators(desktop) + QDir::separator());
        // Restoring the text changed the box, and its handler stored it.
        QCOMPARE(storedOnDisk().value(QStringLiteral("Text1")), c.text1->text());
    }

    void desktopPathHasOneTrailingSeparator() {
        TestPlatform world;
        useDesktop(world.programDir.path() + QStringLiteral("/Desktop/"));
        const QString path = desktopFolderPath();
        QVERIFY(path.endsWith(QDir::separator()));
        QVERIFY(!path.endsWith(QString(2, QDir::separator())));
    }

    void verticalSurvivesARestart() {
        TestPlatform world;
        auto window = start(world);
        QTest::mouseClick(window->controls().option2, Qt::LeftButton);

        QCOMPARE(storedOnDisk().value(QStringLiteral("Option1")), QStringLiteral("False"));
        QCOMPARE(storedOnDisk().value(QStringLiteral("Option2")), QStringLiteral("True"));

        window = start(world);
        QVERIFY(window->controls().option2->isChecked());
        QVERIFY(!window->controls().option1->isChecked());
    }

    void reducedAt75SurvivesARestart() {
        TestPlatform world;
        auto window = start(world);
        QTest::mouseClick(window->controls().option7, Qt::LeftButton);
        window->controls().slider2->setFocus();
        // From 40 to 75: seven large steps of 5.
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(window->controls().slider2, Qt::Key_PageUp);

        const QMap<QString, QString> stored = storedOnDisk();
        QCOMPARE(stored.value(QStringLiteral("Option6")), QStringLiteral("False"));
        QCOMPARE(stored.value(QStringLiteral("Option7")), QStringLiteral("True"));
        QCOMPARE(stored.value(QStringLiteral("Slider2")), QStringLiteral("75"));

        window = start(world);
        QVERIFY(window->controls().option7->isChecked());
        QVERIFY(!window->controls().option6->isChecked());
        QCOMPARE(window->controls().slider2->value(), 75);
    }

    void typingWritesEveryPrefix() {
        TestPlatform world;
        const auto window = start(world);
        QLineEdit* text1 = window->controls().text1;
        text1->clear();
        QStringList seenOnDisk;
        // Connected after the writer, so it sees what the writer has just put on disk.
        connect(text1, &QLineEdit::textChanged, this,
                [&] { seenOnDisk << storedOnDisk().value(QStringLiteral("Text1")); });

        QTest::keyClicks(text1, QStringLiteral("D:\\out"));

        QCOMPARE(seenOnDisk, (QStringList{QStringLiteral("D"), QStringLiteral("D:"),
                                          QStringLiteral("D:\\"), QStringLiteral("D:\\o"),
                                          QStringLiteral("D:\\ou"), QStringLiteral("D:\\out")}));
        QCOMPARE(text1->text(), QStringLiteral("D:\\out"));
    }

    void emptyTextSurvivesARestart() {
        TestPlatform world;
        auto window = start(world);
        QVERIFY(!window->controls().text1->text().isEmpty());
        window->controls().text1->clear();
        QCOMPARE(world.settings.read(QStringLiteral("Text1")), std::optional(QString()));

        window = start(world);
        QCOMPARE(window->controls().text1->text(), QString());
    }

    void storedValuesAreRestored_data() {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<int>("slider");

        const auto kv = [](const char* k, const char* v) {
            return QPair<QString, QString>(QString::fromLatin1(k), QString::fromLatin1(v));
        };
        QTest::newRow("as written")
            << Stored{kv("Option1", "False"), kv("Option2", "True"), kv("Option6", "False"),
                      kv("Option7", "True"), kv("Slider2", "75")}
            << true << true << 75;
        QTest::newRow("numbers as truth values")
            << Stored{kv("Option1", "0"), kv("Option2", "-1")} << true << false << 40;
        QTest::newRow("truth values in any case")
            << Stored{kv("Option6", "false"), kv("Option7", "TRUE")} << false << true << 40;
        QTest::newRow("unreadable truth value")
            << Stored{kv("Option1", "maybe")} << false << false << 40;
        QTest::newRow("neither selected")
            << Stored{kv("Option1", "False"), kv("Option2", "False")} << false << false << 40;
        QTest::newRow("both selected")
            << Stored{kv("Option6", "True"), kv("Option7", "True")} << false << false << 40;
        QTest::newRow("lone selection beside an absent partner")
            << Stored{kv("Option2", "True"), kv("Option7", "1")} << true << true << 40;
        QTest::newRow("lone selection beside an unreadable partner")
            << Stored{kv("Option1", "x"), kv("Option2", "True")} << true << false << 40;
        QTest::newRow("slider not a number")
            << Stored{kv("Slider2", "abc")} << false << false << 40;
        QTest::newRow("slider a fraction") << Stored{kv("Slider2", "75.5")} << false << false << 40;
        QTest::newRow("slider below range") << Stored{kv("Slider2", "0")} << false << false << 40;
        QTest::newRow("slider above range") << Stored{kv("Slider2", "101")} << false << false << 40;
        QTest::newRow("slider at the ends")
            << Stored{kv("Slider2", "100")} << false << false << 100;
        QTest::newRow("slider lowest") << Stored{kv("Slider2", "1")} << false << false << 1;
        QTest::newRow("slider with blanks")
            << Stored{kv("Slider2", " 75 ")} << false << false << 75;
        QTest::newRow("slider empty") << Stored{kv("Slider2", "")} << false << false << 40;
    }
    void storedValuesAreRestored() {
        QFETCH(Stored, stored);
        QFETCH(bool, vertical);
        QFETCH(bool, reduced);
        QFETCH(int, slider);
        TestPlatform world;
        for (const auto& [key, value] : stored)
            world.settings.write(key, value);

        const auto window = start(world);
        const MainControls& c = window->controls();

        // Exactly one option of each group, always.
        QCOMPARE(c.option2->isChecked(), vertical);
        QCOMPARE(c.option1->isChecked(), !vertical);
        QCOMPARE(c.option7->isChecked(), reduced);
        QCOMPARE(c.option6->isChecked(), !reduced);
        QCOMPARE(c.slider2->value(), slider);
    }

    void restoringWritesChangedControlsBack() {
        TestPlatform world;
        world.settings.write(QStringLiteral("Option2"), QStringLiteral("True"));
        world.settings.write(QStringLiteral("Slider2"), QStringLiteral("60"));

        const auto window = start(world);

        // Selecting Option2 at start-up raised the group's writer, which stores the pair.
        const QMap<QString, QString> stored = storedOnDisk();
        QCOMPARE(stored.value(QStringLiteral("Option1")), QStringLiteral("False"));
        QCOMPARE(stored.value(QStringLiteral("Option2")), QStringLiteral("True"));
        QCOMPARE(stored.value(QStringLiteral("Slider2")), QStringLiteral("60"));
    }

    void clickingAnOptionWritesItsPair_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<Stored>("expected");
        const auto kv = [](const char* k, const char* v) {
            return QPair<QString, QString>(QString::fromLatin1(k), QString::fromLatin1(v));
        };
        QTest::newRow("Option2") << QStringLiteral("Option2")
                                 << Stored{kv("Option1", "False"), kv("Option2", "True")};
        QTest::newRow("Option7") << QStringLiteral("Option7")
                                 << Stored{kv("Option6", "False"), kv("Option7", "True")};
    }
    void clickingAnOptionWritesItsPair() {
        QFETCH(QString, option);
        QFETCH(Stored, expected);
        TestPlatform world;
        const auto window = start(world);
        QTest::mouseClick(window->findChild<QRadioButton*>(option), Qt::LeftButton);
        const QMap<QString, QString> stored = storedOnDisk();
        for (const auto& [key, value] : expected)
            QCOMPARE(stored.value(key), value);
    }

    void conversions_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("truth"); // -1: unreadable
        QTest::addColumn<int>("whole"); // INT_MIN: unreadable
        QTest::newRow("True") << QStringLiteral("True") << 1 << INT_MIN;
        QTest::newRow("False") << QStringLiteral("False") << 0 << INT_MIN;
        QTest::newRow("1") << QStringLiteral("1") << 1 << 1;
        QTest::newRow("0") << QStringLiteral("0") << 0 << 0;
        QTest::newRow("-1") << QStringLiteral("-1") << 1 << -1;
        QTest::newRow("0.0") << QStringLiteral("0.0") << 0 << INT_MIN;
        QTest::newRow("empty") << QString() << -1 << INT_MIN;
        QTest::newRow("word") << QStringLiteral("yes") << -1 << INT_MIN;
        QTest::newRow("nan") << QStringLiteral("nan") << -1 << INT_MIN;
        QTest::newRow("huge") << QStringLiteral("99999999999") << 1 << INT_MIN;
    }
    void conversions() {
        QFETCH(QString, stored);
        QFETCH(int, truth);
        QFETCH(int, whole);
        const std::optional<bool> t = parseTruth(stored);
        QCOMPARE(t.has_value() ? int(*t) : -1, truth);
        QCOMPARE(parseWholeNumber(stored).value_or(INT_MIN), whole);
    }

    void everyKeyIsInTheTable() {
        QStringList keys;
        for (const SettingEntry& entry : kSettings) {
            keys << QString::fromLatin1(entry.key);
            QCOMPARE(&settingEntry(entry.id), &entry);
        }
        QCOMPARE(keys, (QStringList{QStringLiteral("Option1"), QStringLiteral("Option2"),
                                    QStringLiteral("Option6"), QStringLiteral("Option7"),
                                    QStringLiteral("Slider2"), QStringLiteral("Text1"),
                                    QStringLiteral("ShowAgain")}));
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
