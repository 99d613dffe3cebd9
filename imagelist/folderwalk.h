#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace qw {

// Called often during a walk so the window can repaint; may throw Interrupted.
using YieldFn = std::function<void()>;

struct WalkResult {
    QStringList entries;    // full paths, in list order
    QStringList unreadable; // paths that could not be read and were skipped
};

// "Add All Image File(s) In Folder": the files of folder matching "*." + extension, then those of
// every deeper level, breadth-first; names beginning with "~" are skipped.
WalkResult scanFolderForExtension(const QString& folder, const QString& extension,
                                  const YieldFn& yield = {});

// Dropped paths: a folder contributes every file of its tree except "~" names, a file itself.
WalkResult expandDroppedPaths(const QStringList& paths, const YieldFn& yield = {});

} // namespace qw
