#pragma once

#include "app/mainwindow.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/settingsstore.h"
#include "support/scripted.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace qw::test {

// A temporary folder tree built in one call: entries ending in "/" are folders, others are files
// (made with the given content).
class SandBoxDir {
public:
    SandBoxDir();
    QString path() const { return m_dir.path(); }
    // Native full path of a relative name.
    QString pathOf(const QString& relative) const;
    void fill(const QStringList& entries, const QByteArray& content = "x");

private:
    QTemporaryDir m_dir;
};

// Writes the bytes under the name in the folder and answers the path; a test cannot go on
// without its files, so a failed write ends it.
QString saveBytes(const QString& folder, const QString& name, const QByteArray& bytes);

// Paths relative to the sandbox, so that tables read like the trees they describe.
QStringList relativeTo(const SandBoxDir& box, const QStringList& paths);

// One entry per letter: letters("ABC") is {"A", "B", "C"}.
QStringList letters(const QString& spelled);

// The outside world of one test: scripted boxes and dialogs, a real settings file in a temporary
// configuration home, a temporary program folder and the real clock.
struct TestPlatform {
    TestPlatform();
    ~TestPlatform();

    SandBoxDir programDir;
    ScriptedMessages messages;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    QtSettingsStore settings;
    SteadyClock clock;
    Platform platform;

private:
    QTemporaryDir m_configHome;
    QByteArray m_oldConfigHome;
};

// The real main window on a TestPlatform, started up as the program does.
struct WindowFixture {
    WindowFixture();
    TestPlatform world;
    std::unique_ptr<MainWindow> window;
    const MainControls& c() const { return window->controls(); }
};

} // namespace qw::test
