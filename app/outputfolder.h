#pragma once

#include <QString>

class QLineEdit;

namespace qw {

class MainWindow;

// "...": picks the output folder in the folder browser; the folder is set with one trailing
// separator, and a cancel changes nothing.
void browseForOutputFolder(MainWindow& window);
// "Help": the fixed help message.
void showHelp(MainWindow& window);
// The help message's text.
QString helpText();
// Focus arriving in the output folder's text box by keyboard selects all of its text, so that
// typing replaces it.
void selectAllOnKeyboardFocus(QLineEdit& text);

} // namespace qw
