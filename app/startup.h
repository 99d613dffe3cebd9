#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace qw {

class MainWindow;

// The files and folders named on the command line (by "Open With" or `Exec=quiltwell %F`), as
// full native paths in their order: relative ones taken from the working folder, file: URLs
// turned into paths, a folder without its trailing separator.
QStringList pathsFromArguments(const QStringList& arguments, const QString& workingFolder);

// The window in the user's language: Qt's own catalogue (dialogs, standard buttons) from where
// Qt keeps its translations, and the program's from the "translations" folder beside it. Returns
// the languages found, "qt" and "quiltwell" entries being e.g. "de" each.
QStringList installTranslations(QCoreApplication& app, const QString& programFolder);

// How long a closed window waits for its jobs to remove what they had begun before the process
// ends without them.
inline constexpr int kExitGraceMs = 400;

// After the window has closed: the program's exit status. Jobs that have not ended by the grace
// time are left to the end of the process: a join's outputs are unnamed temporary files until
// they are complete, so nothing of them stays behind.
int endAfterClose(MainWindow& window, int status, int graceMs = kExitGraceMs);

} // namespace qw
