#include "app/outputfolder.h"

#include "app/mainwindow.h"

namespace qw {

void browseForOutputFolder(MainWindow& window) {
    Q_UNUSED(window)
}

void showHelp(MainWindow& window) {
    Q_UNUSED(window)
}

} // namespace qw
