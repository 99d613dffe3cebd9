#pragma once

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/settingsstore.h"
#include "platform/shell.h"

#include <QString>

namespace qw {

// Everything outside the program that commands reach, handed to them by the window that owns it.
struct Platform {
    Messages& messages;
    Dialogs& dialogs;
    Shell& shell;
    SettingsStore& settings;
    const Clock& clock;
    // The folder holding the program file, without a trailing separator (but for the root).
    QString programFolder;
    // A run from the build tree (or one a test asked for): waits are shortened.
    bool developmentRun = false;
};

} // namespace qw
