/*
 * Walks folder trees breadth-first and hands each matching file path to a callback as it is found.
 * It returns the paths it could not read, including names that are not valid UTF-8. The stop
 * callback is polled between folders and every 512 names, so a caller on another thread can end a
 * long walk. The list-returning overloads collect the callback's paths into a WalkResult.
 */
#include "imagelist/folderwalk.h"

#include "platform/dirlisting.h"
#include "platform/paths.h"

#include <QSet>

namespace qw {

namespace {

const QString& allFiles() {
    static const QString pattern = QStringLiteral("*.*");
    return pattern;
}

bool startsWithTilde(const QString& name) {
    return name.startsWith(QLatin1Char('~'));
}

WalkResult collect(const std::function<QStringList(const EntryFn&)>& walk) {
    WalkResult result;
    // The walk's return value is its unreadable paths; the found paths come in one by one through
    // the callback.
    result.unreadable = walk([&](const QString& path) { result.entries.append(path); });
    return result;
}

} // namespace

QStringList walkFolderTree(const QString& folder, const QString& namePattern, const EntryFn& found,
                           const StopFn& stop) {
    const auto stopNow = [&] {
        return stop && stop();
    };
    // With "*.*", every name passes without calling matchesPattern.
    const bool everyName = namePattern == allFiles();
    QStringList unreadable;
    QSet<FolderId> walked;
    // The folders still to read, in breadth-first order; reading each one as its turn comes hands
    // out its files in exactly the order of a level-by-level listing.
    QStringList queue{folder};
    for (qsizetype next = 0; next < queue.size(); ++next) {
        if (stopNow())
            break;
        const QString current = queue.at(next);
        DirListing listing(current);
        if (!listing.isOpen()) {
            unreadable.append(current);
            continue;
        }
        // Folders are keyed by their FolderId, not their path, so a folder reached a second time
        // by another path is read only once and the walk cannot loop.
        if (walked.contains(listing.id()))
            continue;
        walked.insert(listing.id());
        // A failed read caused by a stop is not reported as unreadable. Whatever files the listing
        // did gather are still handed out below.
        if (!listing.read(stop) && !stopNow())
            unreadable.append(current);
        const QString prefix = withTrailingSeparator(current);
        int sinceAsked = 0;
        for (const QString& name : listing.files()) {
            // Polling every 512 names lets a huge folder end early without a stop call per file;
            // returning here also drops every folder still queued.
            if (++sinceAsked == 512) {
                sinceAsked = 0;
                if (stopNow())
                    return unreadable;
            }
            // Names starting with "~" are skipped whatever the pattern.
            if (startsWithTilde(name) || (!everyName && !matchesPattern(name, namePattern)))
                continue;
            found(prefix + name);
        }
        // Subfolders are queued only after this folder's files, so each level's files come before
        // the next level's.
        for (const QString& name : listing.folders())
            queue.append(prefix + name);
        // Such names cannot be opened through a QString; they are told, never dropped silently.
        for (const QString& name : listing.unrepresentableFiles())
            if (!startsWithTilde(name) && (everyName || matchesPattern(name, namePattern)))
                unreadable.append(prefix + name + QStringLiteral(" (its name is not valid UTF-8)"));
        for (const QString& name : listing.unrepresentableFolders())
            unreadable.append(prefix + name +
                              QStringLiteral(" (a folder whose name is not valid UTF-8)"));
    }
    return unreadable;
}

QStringList scanFolderForExtension(const QString& folder, const QString& extension,
                                   const EntryFn& found, const StopFn& stop) {
    return walkFolderTree(folder, QStringLiteral("*.") + extension, found, stop);
}

// Dropped paths are taken in the given order. A file goes to `found` as it is, with no pattern or
// "~" test; a folder is walked whole; anything else is reported.
QStringList expandDroppedPaths(const QStringList& paths, const EntryFn& found, const StopFn& stop) {
    QStringList unreadable;
    for (const QString& path : paths) {
        if (stop && stop())
            break;
        switch (pathKind(path)) {
        case PathKind::Folder:
            // Dropped folders are walked even when hidden: the user picked this one.
            unreadable += walkFolderTree(path, allFiles(), found, stop);
            break;
        case PathKind::File:
            found(path);
            break;
        case PathKind::Missing:
        case PathKind::Other:
            unreadable.append(path);
            break;
        }
    }
    return unreadable;
}

WalkResult scanFolderForExtension(const QString& folder, const QString& extension,
                                  const StopFn& stop) {
    return collect([&](const EntryFn& found) {
        return scanFolderForExtension(folder, extension, found, stop);
    });
}

WalkResult expandDroppedPaths(const QStringList& paths, const StopFn& stop) {
    return collect([&](const EntryFn& found) { return expandDroppedPaths(paths, found, stop); });
}

// Reads one folder only, with no subfolders and no stop. The read's result is ignored, so an
// unreadable folder simply yields no names. Unlike the walk, names starting with "~" are kept.
QStringList listFiles(const QString& folder, const QString& pattern) {
    DirListing listing(folder);
    listing.read();
    QStringList names;
    for (const QString& name : listing.files()) {
        if (matchesPattern(name, pattern))
            names.append(name);
    }
    return names;
}

} // namespace qw
