#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

namespace qw {

// Which folder on disk a path reaches; two paths through links to one folder share it.
struct FolderId {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FolderId&) const = default;
};

inline size_t qHash(const FolderId& id, size_t seed = 0) {
    return qHashMulti(seed, id.device, id.inode);
}

// One folder's entries, read in a single pass with an enumeration of its own, so walks that run
// interleaved (one yields, another starts) never disturb each other.
//
// Names come sorted by name, case-insensitively, never in readdir's arbitrary order. Files are
// regular files (links followed), hidden ones (a leading ".") included; folders are the
// non-hidden subfolders, links to folders included. Sockets, pipes, devices and dangling links
// are left out. Names that are not valid in the file-name encoding (UTF-8) cannot be held in a
// QString that opens the file again, so they are listed apart, for a report, with each stray
// byte written as \xHH.
class DirListing {
public:
    explicit DirListing(const QString& folder);
    ~DirListing();
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;

    // False when the folder could not be opened for reading.
    bool isOpen() const { return m_dir != nullptr; }
    FolderId id() const { return m_id; }

    // Reads every entry. `stop` is asked every few hundred entries; true ends the read early, so
    // that a huge folder does not hold up a cancelled walk. False when reading stopped on an
    // error (what was read stays).
    bool read(const std::function<bool()>& stop = {});

    const QStringList& files() const { return m_files; }
    const QStringList& folders() const { return m_folders; }
    const QStringList& unrepresentableFiles() const { return m_unnamedFiles; }
    const QStringList& unrepresentableFolders() const { return m_unnamedFolders; }

private:
    void* m_dir = nullptr; // DIR*, kept opaque so that users need no POSIX headers
    FolderId m_id;
    QStringList m_files;
    QStringList m_folders;
    QStringList m_unnamedFiles;
    QStringList m_unnamedFolders;
};

enum class PathKind { Missing, File, Folder, Other };

// What a path names, links followed: a regular file, a folder, something else, or nothing
// readable (missing, or below something that is not a folder).
PathKind pathKind(const QString& path);

// True when name matches pattern, ignoring case, with "*" for any run of characters and "?" for
// exactly one. A pattern ending in ".*" also matches names without an extension, so "*.*" matches
// every name.
bool matchesPattern(QStringView name, QStringView pattern);

// Sorts names in the listing's order: by name, ignoring case.
void sortNames(QStringList& names);

} // namespace qw
