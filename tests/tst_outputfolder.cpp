#include "app/mainwindow.h"
#include "app/outputfolder.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>

using namespace qw;
using qw::test::WindowFixture;

class TestOutputFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void browseSetsTheFolder_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected"); // empty: unchanged
        QTest::newRow("cancel") << QString() << QString();
        QTest::newRow("a folder") << QStringLiteral("/srv/pictures/2013")
                                  << QStringLiteral("/srv/pictures/2013/");
        QTest::newRow("the root keeps its single separator")
            << QStringLiteral("/") << QStringLiteral("/");
        QTest::newRow("a folder given with its separator")
            << QStringLiteral("/srv/out/") << QStringLiteral("/srv/out/");
        QTest::newRow("blanks in the name")
            << QStringLiteral("/srv/my pictures") << QStringLiteral("/srv/my pictures/");
    }
    void browseSetsTheFolder() {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        WindowFixture f;
        f.c().text1->setText(QStringLiteral("/before/"));
        if (!answer.isEmpty())
            f.world.dialogs.folderAnswers.enqueue(answer);

        QTest::mouseClick(f.c().pushButton9, Qt::LeftButton);

        QCOMPARE(f.world.dialogs.asked.size(), 1);
        QCOMPARE(f.world.dialogs.asked[0].kind, QStringLiteral("folder"));
        QCOMPARE(f.world.dialogs.asked[0].prompt, QStringLiteral("Please select folder:"));
        const QString shown = expected.isEmpty() ? QStringLiteral("/before/") : expected;
        QCOMPARE(f.c().text1->text(), shown);
        QCOMPARE(f.world.settings.read(QStringLiteral("Text1")), std::optional(shown));
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void helpShowsTheFixedMessage() {
        WindowFixture f;
        const QString before = f.c().text1->text();

        QTest::mouseClick(f.c().pushButton8, Qt::LeftButton);

        QCOMPARE(f.world.messages.shown.size(), 1);
        const test::ShownMessage& box = f.world.messages.shown[0];
        QCOMPARE(box.title, QStringLiteral("Quiltwell"));
        QCOMPARE(box.icon, MessageIcon::None);
        QVERIFY(!box.question);
        const QStringList paragraphs = box.text.split(QStringLiteral("\n\n"));
        QCOMPARE(paragraphs.size(), 2);
        const QString first = QStringLiteral("If the software does not produce results, you may "
                                             "need to download and install the latest .NET "
                                             "Framework found at: https://");
        const QString second =
            QStringLiteral("Questions? Please contact Team Marrowby at https://");
        QVERIFY2(paragraphs[0].startsWith(first), qPrintable(paragraphs[0]));
        QVERIFY2(paragraphs[1].startsWith(second), qPrintable(paragraphs[1]));
        // Each paragraph ends with one web address.
        const QRegularExpression endsWithAddress(QStringLiteral(" https://[^\\s]+\\.[^\\s]+$"));
        for (const QString& paragraph : paragraphs)
            QVERIFY2(endsWithAddress.match(paragraph).hasMatch(), qPrintable(paragraph));
        QCOMPARE(f.c().text1->text(), before);
    }

    void keyboardFocusSelectsTheWholeText_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("from");
        QTest::newRow("Tab from the slider") << Qt::Key_Tab << QStringLiteral("Slider2");
        QTest::newRow("Backtab from \"...\"") << Qt::Key_Backtab << QStringLiteral("PushButton9");
    }
    void keyboardFocusSelectsTheWholeText() {
        QFETCH(Qt::Key, key);
        QFETCH(QString, from);
        WindowFixture f;
        QApplication::setActiveWindow(f.window.get());
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QLineEdit* text1 = f.c().text1;
        text1->setText(QStringLiteral("/home/user/Desktop/"));
        // A part left selected from before must not survive: the whole text is selected.
        text1->setSelection(2, 3);
        QWidget* start = f.window->findChild<QWidget*>(from);
        start->setFocus(Qt::OtherFocusReason);
        QVERIFY(start->hasFocus());

        QTest::keyClick(start, key);

        QVERIFY(text1->hasFocus());
        QCOMPARE(text1->selectedText(), text1->text());
        QTest::keyClicks(text1, QStringLiteral("/tmp/"));
        QCOMPARE(text1->text(), QStringLiteral("/tmp/"));
    }

    void clickingIntoTheTextPlacesTheCaret() {
        WindowFixture f;
        QApplication::setActiveWindow(f.window.get());
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QLineEdit* text1 = f.c().text1;
        text1->setText(QStringLiteral("/home/user/Desktop/"));
        QTest::mouseClick(text1, Qt::LeftButton, {}, QPoint(text1->width() - 4, 6));
        QVERIFY(text1->hasFocus());
        QVERIFY(!text1->hasSelectedText());
    }

    void typedTextStaysAsTyped() {
        WindowFixture f;
        QLineEdit* text1 = f.c().text1;
        text1->clear();
        QTest::keyClicks(text1, QStringLiteral("/srv/out"));
        QCOMPARE(text1->text(), QStringLiteral("/srv/out"));
        QCOMPARE(f.world.settings.read(QStringLiteral("Text1")),
                 std::optional(QStringLiteral("/srv/out")));
    }
};

QTEST_MAIN(TestOutputFolder)
#include "tst_outputfolder.moc"
