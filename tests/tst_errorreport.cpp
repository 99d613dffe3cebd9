/*
 * Checks how a failing step is reported. errorReportText builds the message from a description, a
 * place and a line number. ErrorTrap runs numbered steps one at a time: for each step that throws
 * it shows a warning, and it goes on with the next. The scripted messages object records each box
 * instead of showing it, so the tests read titles, icons and texts back from it.
 */
#include "platform/errorreport.h"
#include "support/scripted.h"

#include <QTest>

using namespace qw;

class TestErrorReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportTextIsExact() {
        QCOMPARE(errorReportText(QStringLiteral("Cannot read \"/tmp/a.jpg\"."),
                                 QStringLiteral("Tessellon11/7/2013.Form1.PushButton6_Click"), 104),
                 QStringLiteral("Cannot read \"/tmp/a.jpg\".\nin Tessellon11/7/2013.Form1."
                                "PushButton6_Click at line 104\n\nPlease email screenshot of "
                                "this message to support@quiltwell.org"));
    }

    // run returns false for a step that throws, whether it throws Failure or std::runtime_error.
    // Each such step counts once in failures() and shows one box, and the steps before and after
    // it still run. The shown place has more text ahead of the name given to the trap.
    void failingStatementIsReportedAndHandlerGoesOn() {
        test::ScriptedMessages messages;
        ErrorTrap trap(messages, QStringLiteral("Form1.PushButton2_Click"));
        QStringList ran;
        QVERIFY(trap.run(100, [&] { ran << QStringLiteral("100"); }));
        QVERIFY(!trap.run(102, [&] { throw Failure(QStringLiteral("first")); }));
        QVERIFY(!trap.run(104, [&] { throw std::runtime_error("second"); }));
        trap.run(106, [&] { ran << QStringLiteral("106"); });

        QCOMPARE(ran, (QStringList{QStringLiteral("100"), QStringLiteral("106")}));
        QCOMPARE(trap.failures(), 2);
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(messages.shown[0].title, QStringLiteral("Application Error"));
        QCOMPARE(messages.shown[0].icon, MessageIcon::Warning);
        QVERIFY(messages.shown[0].text.startsWith(
            QStringLiteral("first\nin Tessellon11/7/2013.Form1.PushButton2_Click at line 102\n")));
        QVERIFY(messages.shown[1].text.startsWith(QStringLiteral("second\n")));
        QVERIFY(messages.shown[1].text.contains(QStringLiteral("at line 104")));
    }

    // A silent trap has no messages object to show on, yet run still returns false for a throwing
    // step and true for the next one, which runs.
    void silentTrapSkipsWithoutAWord() {
        ErrorTrap trap = ErrorTrap::silent();
        bool after = false;
        QVERIFY(!trap.run(100, [] { throw Failure(QStringLiteral("x")); }));
        QVERIFY(trap.run(102, [&] { after = true; }));
        QVERIFY(after);
    }
};

QTEST_GUILESS_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
