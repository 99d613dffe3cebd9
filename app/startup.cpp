#include "app/startup.h"

#include "app/mainwindow.h"
#include "engine/processsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

namespace qw {

QStringList pathsFromArguments(const QStringList& arguments, const QString& workingFolder) {
    QStringList paths;
    const QDir here(workingFolder);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QUrl url(argument);
        const QString local = url.isLocalFile() ? url.toLocalFile() : argument;
        QString path = QDir::toNativeSeparators(QDir::cleanPath(here.absoluteFilePath(local)));
        while (path.size() > 1 && path.endsWith(QDir::separator()))
            path.chop(1);
        paths << path;
    }
    return paths;
}

QStringList installTranslations(QCoreApplication& app, const QString& programFolder) {
    QStringList found;
    const QLocale locale;
    const auto install = [&](const QString& name, const QString& folder) {
        auto* translator = new QTranslator(&app);
        if (translator->load(locale, name, QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            found << name + QLatin1Char(':') + translator->language();
        } else {
            delete translator;
        }
    };
    install(QStringLiteral("qt"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    install(QStringLiteral("quiltwell"),
            QDir(programFolder).filePath(QStringLiteral("translations")));
    return found;
}

int endAfterClose(MainWindow& window, int status, int graceMs) {
    if (window.waitForJobs(QDeadlineTimer(graceMs)) && !abandonedDecodesRunning())
        return status;
    // A decode still running past its cancel, or left running on a thread of its own: the user
    // asked the program to end, so it ends now, without the destructors that would wait for it
    // or run under it.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace qw
