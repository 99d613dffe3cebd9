#include "app/companions.h"
#include "app/identity.h"
#include "app/mainwindow.h"
#include "engine/processsettings.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/settingsstore.h"
#include "platform/ui/qtplatform.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    qw::applyJoinProcessSettings();
    qw::setApplicationIdentity();

    qw::QtMessages messages;
    qw::QtDialogs dialogs;
    qw::QtShell shell;
    qw::QtSettingsStore settings;
    qw::SteadyClock clock;
    qw::Platform platform{
        messages, dialogs, shell, settings, clock, qw::applicationFolder(), qw::isBuildTreeRun()};
    qw::reportCompanionFiles(platform.programFolder);

    qw::MainWindow window(platform);
    messages.setOwner(&window);
    dialogs.setOwner(&window);
    window.startUp();
    window.show();
    return QApplication::exec();
}
