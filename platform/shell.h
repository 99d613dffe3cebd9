#pragma once

#include <QString>

namespace qw {

// The desktop shell: opening a folder in the user's file manager.
class Shell {
public:
    virtual ~Shell() = default;
    // Returns false when the desktop could not be asked to open it.
    virtual bool openFolder(const QString& path) = 0;
};

} // namespace qw
