/*
 * Writes debug lines about the program folder: how many files its Samples and Splash folders hold
 * and whether each companion file is there. The category's debug level must be enabled for any of
 * it to run.
 */
#include "app/companions.h"

#include "imagelist/folderwalk.h"
#include "platform/paths.h"

namespace qw {

Q_LOGGING_CATEGORY(lcFiles, "quiltwell.files", QtWarningMsg)

void reportCompanionFiles(const QString& programFolder) {
    // Returns before any folder is listed, so an ordinary run does no disk walks here.
    if (!lcFiles().isDebugEnabled())
        return;
    qCDebug(lcFiles).noquote() << "program folder:" << programFolder;
    for (const char* folder : {"Samples", "Splash"}) {
        const QString path = joinPath(programFolder, QString::fromLatin1(folder));
        qCDebug(lcFiles).noquote() << QStringLiteral("%1: %2 files")
                                          .arg(path)
                                          .arg(listFiles(path, QStringLiteral("*.*")).size());
    }
    for (const char* file : {"HAND-M.CUR", "drag.ico", "x/o.cjs"}) {
        const QString path = joinPath(programFolder, QString::fromLatin1(file));
        qCDebug(lcFiles).noquote() << QStringLiteral("%1: %2").arg(
            path, fileExists(path) ? QStringLiteral("found") : QStringLiteral("missing"));
    }
}

} // namespace qw
