#pragma once

#include <QLoggingCategory>
#include <QString>

namespace qw {

// Companion-file messages, off unless asked for with QT_LOGGING_RULES="quiltwell.files=true".
Q_DECLARE_LOGGING_CATEGORY(lcFiles)

// Tells, on lcFiles, which program folder this run uses and which companion files it finds there.
// Every companion is optional, so a copy installed without them would otherwise only look plainer
// and offer no samples, with nothing said about where it looked.
void reportCompanionFiles(const QString& programFolder);

} // namespace qw
