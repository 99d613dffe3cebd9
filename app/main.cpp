/*
 * Starts the program. It builds the application, applies the join process settings, identity and
 * translations, and parses the command line. It then gathers the Qt-backed services into one
 * Platform and shows the main window, putting any files given as arguments in its list.
 */
#include "app/companions.h"
#include "app/identity.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "engine/processsettings.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/settingsstore.h"
#include "platform/ui/qtplatform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    qw::applyJoinProcessSettings();
    qw::setApplicationIdentity();
    qw::installTranslations(app, qw::applicationFolder());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Joins pictures side by side or one above the other."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QCoreApplication::translate("main", "Pictures and folders to put in the list."),
        QStringLiteral("[files...]"));
    // Handles --help and --version itself, ending the process before any window is built.
    parser.process(app);

    qw::QtMessages messages;
    qw::QtDialogs dialogs;
    qw::QtShell shell;
    qw::QtSettingsStore settings;
    qw::SteadyClock clock;
    qw::Platform platform{
        messages, dialogs, shell, settings, clock, qw::applicationFolder(), qw::isBuildTreeRun()};
    qw::reportCompanionFiles(platform.programFolder);

    qw::MainWindow window(platform);
    // Set only after construction, because these services are built before the window they take as
    // owner.
    messages.setOwner(&window);
    dialogs.setOwner(&window);
    window.startUp();
    window.show();
    // Each start is a window of its own, also with files: they go into this one's list.
    window.openPaths(qw::pathsFromArguments(parser.positionalArguments(), QDir::currentPath()));
    // The event loop's result is passed through endAfterClose instead of being returned directly.
    return qw::endAfterClose(window, QApplication::exec());
}
