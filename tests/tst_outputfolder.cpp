/*
 * Tests the output-folder controls and the help button through the window fixture, whose fake
 * dialogs, message boxes and settings record what the window asked and showed. Browsing with the
 * "..." button puts the chosen folder into text1 and the "Text1" setting, ending in one separator.
 * The help button shows one fixed message. When keyboard focus arrives at text1 it selects all the
 * text, while a click only places the caret.
 */
#include "app/mainwindow.h"
#include "app/outputfolder.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace qw;
using qw::test::WindowFixture;

class TestOutputFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void browseSetsTheFolder_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        // An empty answer enqueues nothing, which this row treats as a cancelled dialog, so the
        // text keeps "/before/"; every other row expects exactly one trailing separator, added
        // when missing and never doubled, even for the root.
        QTest::newRow("cancel") << QString() << QStringLiteral("/before/");
        QTest::newRow("a folder") << QStringLiteral("/srv/my pictures")
                                  << QStringLiteral("/srv/my pictures/");
        QTest::newRow("the root keeps its single separator")
            << QStringLiteral("/") << QStringLiteral("/");
        QTest::newRow("a folder given with its separator")
            << QStringLiteral("/srv/out/") << QStringLiteral("/srv/out/");
    }
    void browseSetsTheFolder() {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        WindowFixture f;
        f.c().text1->setText(QStringLiteral("/before/"));
        if (!answer.isEmpty())
            f.world.dialogs.folderAnswers.enqueue(answer);

        QTest::mouseClick(f.c().pushButton9, Qt::LeftButton);

        QCOMPARE(f.world.dialogs.asked.size(), 1);
        QCOMPARE(f.world.dialogs.asked[0].kind, QStringLiteral("folder"));
        QCOMPARE(f.world.dialogs.asked[0].prompt, QStringLiteral("Please select folder:"));
        QCOMPARE(f.c().text1->text(), shown);
        // The setting is expected to equal the shown text in every row, the cancelled one
        // included.
        QCOMPARE(f.world.settings.read(QStringLiteral("Text1")), std::optional(shown));
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void helpShowsTheFixedMessage() {
        WindowFixture f;
        QTest::mouseClick(f.c().pushButton8, Qt::LeftButton);

        QCOMPARE(f.world.messages.shown.size(), 1);
        const test::ShownMessage& box = f.world.messages.shown[0];
        QCOMPARE(box.title, QStringLiteral("Quiltwell"));
        QCOMPARE(box.icon, MessageIcon::None);
        QVERIFY(!box.question);
        // Two paragraphs, each ending with one web address.
        const QRegularExpression text(QStringLiteral(
            "^If the software does not produce results, you may need to download and install the "
            "latest \\.NET Framework found at: https://[^\\s]+\\.[^\\s]+\n\nQuestions\\? Please "
            "contact Team Marrowby at https://[^\\s]+\\.[^\\s]+$"));
        QVERIFY2(text.match(box.text).hasMatch(), qPrintable(box.text));
    }

    void onlyKeyboardFocusSelectsTheWholeText_data() {
        QTest::addColumn<QString>("from"); // empty: a click into the text
        QTest::addColumn<int>("key");
        // Tab from Slider2 and Backtab from PushButton9 both land on text1, its neighbours in the
        // window's tab order.
        QTest::newRow("Tab from the slider") << QStringLiteral("Slider2") << int(Qt::Key_Tab);
        QTest::newRow("Backtab from \"...\"")
            << QStringLiteral("PushButton9") << int(Qt::Key_Backtab);
        QTest::newRow("a click places the caret") << QString() << 0;
    }
    void onlyKeyboardFocusSelectsTheWholeText() {
        QFETCH(QString, from);
        QFETCH(int, key);
        WindowFixture f;
        // Keyboard focus only moves inside the active window, so the window is activated and
        // waited for before any Tab or click.
        QApplication::setActiveWindow(f.window.get());
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QLineEdit* text1 = f.c().text1;
        const QString before = QStringLiteral("/home/user/Desktop/");
        text1->setText(before);
        // A part left selected from before must not survive a keyboard arrival.
        text1->setSelection(2, 3);
        if (from.isEmpty()) {
            // The click lands 4 pixels inside the right edge, past the end of the text, so the
            // caret goes to the end and typing appends.
            QTest::mouseClick(text1, Qt::LeftButton, {}, QPoint(text1->width() - 4, 6));
        } else {
            QWidget* start = f.window->findChild<QWidget*>(from);
            start->setFocus(Qt::OtherFocusReason);
            QVERIFY(start->hasFocus());
            QTest::keyClick(start, Qt::Key(key));
        }

        QVERIFY(text1->hasFocus());
        // Typing replaces the text only when the whole of it was selected, so "/tmp/" alone proves
        // a full selection, while the click case keeps the old text and appends.
        QTest::keyClicks(text1, QStringLiteral("/tmp/"));
        QCOMPARE(text1->text(),
                 from.isEmpty() ? before + QStringLiteral("/tmp/") : QStringLiteral("/tmp/"));
    }
};

QTEST_MAIN(TestOutputFolder)
#include "tst_outputfolder.moc"
