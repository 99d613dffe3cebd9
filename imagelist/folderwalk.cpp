#include "imagelist/folderwalk.h"

namespace qw {

WalkResult scanFolderForExtension(const QString& folder, const QString& extension,
                                  const YieldFn& yield) {
    Q_UNUSED(folder)
    Q_UNUSED(extension)
    Q_UNUSED(yield)
    return {};
}

WalkResult expandDroppedPaths(const QStringList& paths, const YieldFn& yield) {
    Q_UNUSED(yield)
    return {paths, {}};
}

} // namespace qw
