#pragma once

#include <QString>

namespace qw {

// Joins a folder and a relative name with exactly one native separator between them, whether or
// not the folder already ends with one (a root folder included) or the name starts with one.
QString joinPath(const QString& folder, const QString& name);

// The folder with exactly one trailing native separator.
QString withTrailingSeparator(const QString& folder);

// True when the path's modification time can be read; any failure gives false.
bool fileExists(const QString& path);

// The folder holding the running program, without a trailing separator.
QString applicationFolder();

// True when the running program is the one in the build tree it was built in.
bool isBuildTreeRun();

} // namespace qw
