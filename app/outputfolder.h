#pragma once

namespace qw {

class MainWindow;

// "...": picks the output folder in the folder browser.
void browseForOutputFolder(MainWindow& window);
// "Help": the fixed help message.
void showHelp(MainWindow& window);

} // namespace qw
