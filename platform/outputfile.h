#pragma once

#include <QFile>
#include <QString>
#include <functional>
#include <unistd.h>

namespace qw {

// A hidden temporary file beside the target that becomes the target only on commit(): a write
// that fails or is abandoned never touches an existing file. Errors name the target.
// Writes all of `length` bytes at `offset`, however many calls it takes; 0, or the errno of the
// write that failed. Threads may call it at once for parts of a file that do not overlap.
int writeFully(int fd, qint64 offset, const char* data, qint64 length);

// Why `path` cannot be replaced by an output, as the end of a sentence; empty when it can: it is
// missing, a regular file, or a symbolic link to one (written through, the link kept).
QString outputTargetProblem(const QString& path);
// The file an output at `path` replaces: the path itself, or for a symbolic link the file it
// finally points to.
QString outputWritePath(const QString& path);

class OutputFile {
public:
    explicit OutputFile(const QString& targetPath);
    ~OutputFile(); // removes a temporary file not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file; false with error() set when the folder cannot take it.
    // Temporaries of this target left by earlier joins that were killed are removed first.
    bool open();
    // Appends at the end of what was written so far.
    bool append(const char* data, qint64 length);
    // Writes at any offset (the end moves past it when it reaches further).
    bool writeAt(qint64 offset, const char* data, qint64 length);
    // Syncs the file, renames it over the target (keeping an existing target's permissions, a
    // new one gets those of any new file) and syncs the folder, so that after a power cut the
    // target holds the old picture or the new one, never an empty file. A target that is a
    // symbolic link stays one: the file it points to is replaced.
    bool commit();
    // Removes the temporary file.
    void discard();

    bool isOpen() const { return m_fd >= 0; }
    int handle() const;
    qint64 size() const { return m_end; }
    QString targetPath() const { return m_target; }
    QString error() const { return m_error; }
    // How data reaches the disk, fsync() unless a test records it instead.
    using SyncFunction = int (*)(int fd);
    void setSync(SyncFunction sync) { m_sync = sync; }
    // Records a failure met elsewhere (an encoder, the caller's contract), keeping the first.
    bool fail(const QString& reason);

private:
    // Gives the output a hidden name beside its target through `create` (which answers a
    // descriptor, or -1 with errno set), trying new names while one is taken.
    bool createNamed(const std::function<int(const QByteArray& name)>& create);

    QString m_target;
    QString m_writePath; // the target, or the file its symbolic link points to
    QString m_temporary; // empty while the file has no name
    int m_fd = -1;
    qint64 m_end = 0;
    // Bytes a file's writeback is started for at once, and where the next starts.
    static constexpr qint64 kWritebackBytes = qint64(8) << 20;
    qint64 m_writeback = 0;
    qint64 m_startedSecs; // when this output was begun, by the file system's clock
    QString m_error;
    SyncFunction m_sync = ::fsync;
};

} // namespace qw
