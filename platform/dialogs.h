#pragma once

#include <QString>
#include <QStringList>

namespace qw {

// The modal questions a command can ask. Each returns an empty answer when the user cancels.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A prompt with a one-line text field holding defaultText, under the application's title.
    virtual QString inputText(const QString& prompt, const QString& defaultText) = 0;
    // A multi-selection file-open dialog; the chosen files' full paths in the dialog's order.
    virtual QStringList openFiles(const QString& title, const QString& filter) = 0;
    // The folder browser: the chosen folder's full path, without a trailing separator except
    // for the root, or "" on cancel.
    virtual QString browseForFolder(const QString& prompt) = 0;
};

} // namespace qw
