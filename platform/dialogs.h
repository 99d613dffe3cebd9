#pragma once

#include <QString>
#include <QStringList>

namespace qw {

// The questions a command can ask. Each returns an empty answer when the user cancels.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A prompt with a one-line text field holding defaultText, under the application's title.
    virtual QString inputText(const QString& prompt, const QString& defaultText) = 0;
    // A multi-selection file-open dialog; the chosen files' full paths in the dialog's order.
    // `filter` lists the choices, the first being the default; the dialog comes back on the one
    // chosen last.
    virtual QStringList openFiles(const QString& title, const QString& filter) = 0;
    // The folder browser, opened at startFolder (or, when that is "" or gone, where it was last):
    // the chosen folder's full path, without a trailing separator except for the root, or "".
    virtual QString browseForFolder(const QString& prompt, const QString& startFolder) = 0;
};

} // namespace qw
