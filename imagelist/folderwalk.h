#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace qw {

// Asked often during a walk; true ends it early with what it found so far.
using StopFn = std::function<bool()>;
// Receives each entry of a walk, in list order, as soon as it is found.
using EntryFn = std::function<void(const QString& path)>;

struct WalkResult {
    QStringList entries;    // full paths, in list order
    QStringList unreadable; // paths that could not be read or named, and were skipped
};

// "Add All Image File(s) In Folder": the files of folder matching "*." + extension, then those of
// every deeper level, breadth-first; names beginning with "~" are skipped.
WalkResult scanFolderForExtension(const QString& folder, const QString& extension,
                                  const StopFn& stop = {});

// Dropped paths: a folder contributes every file of its tree except "~" names, a file itself.
WalkResult expandDroppedPaths(const QStringList& paths, const StopFn& stop = {});

// The same two walks handing each entry to `found` as it comes; they answer the paths that
// could not be read.
QStringList scanFolderForExtension(const QString& folder, const QString& extension,
                                   const EntryFn& found, const StopFn& stop);
QStringList expandDroppedPaths(const QStringList& paths, const EntryFn& found, const StopFn& stop);

// Walks folder and every folder below it, level by level: the folder's own files first, then
// those of its subfolders one folder after the other (parents in their own order, each one's
// subfolders by name), then the next level. Files matching namePattern are handed to `found`,
// but for names beginning with "~" (such folders are still walked). Hidden folders below the
// starting one are neither listed nor walked, and each folder is walked at most once, so a link
// back up the tree ends instead of looping. Answers the folders that could not be read, and the
// files and folders whose names are not valid UTF-8 (named with their stray bytes as \xHH).
QStringList walkFolderTree(const QString& folder, const QString& namePattern, const EntryFn& found,
                           const StopFn& stop);

// The names of the files (hidden ones included, no subfolders) in folder that match pattern,
// in the listing's order. A missing or unreadable folder has none.
QStringList listFiles(const QString& folder, const QString& pattern);

} // namespace qw
