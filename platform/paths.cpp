#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qw {

namespace {
bool isSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QDir::separator();
}
} // namespace

QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return QDir::toNativeSeparators(name);
    qsizetype start = 0;
    while (start < name.size() && isSeparator(name.at(start)))
        ++start;
    return withTrailingSeparator(folder) + QDir::toNativeSeparators(name.mid(start));
}

QString withTrailingSeparator(const QString& folder) {
    QString native = QDir::toNativeSeparators(folder);
    if (native.isEmpty() || !isSeparator(native.back()))
        native += QDir::separator();
    return native;
}

bool fileExists(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}

QString applicationFolder() {
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

// The programs are built at the top of their build tree, beside CMake's cache; an installed
// program folder never holds one. No build path is compiled in, so what is installed does not
// depend on where it was built.
bool isBuildTreeRun() {
    return QFileInfo::exists(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("CMakeCache.txt")));
}

} // namespace qw
