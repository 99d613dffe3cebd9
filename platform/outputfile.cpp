#include "platform/outputfile.h"

#include "platform/systemerror.h"
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qw {

namespace {

// Where the file system cannot make unnamed temporary files, a join that was killed leaves its
// named temporary behind, at full size. Those of this target (the name QTemporaryFile makes
// from our pattern: six letters or digits) written before this join began are removed.
void removeStaleTemporaries(const QFileInfo& target, qint64 startedSecs) {
    const QString prefix = QStringLiteral(".") + target.fileName() + QLatin1Char('.');
    const QDir folder(target.absolutePath());
    const QStringList names = folder.entryList({prefix + QStringLiteral("??????")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QStringView tail = QStringView(name).mid(prefix.size());
        if (!std::all_of(tail.begin(), tail.end(), [](QChar c) {
                return c.isDigit() || (c.toLatin1() >= 'a' && c.toLatin1() <= 'z') ||
                       (c.toLatin1() >= 'A' && c.toLatin1() <= 'Z');
            }))
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && qint64(st.st_mtime) < startedSecs)
            ::unlink(path.constData());
    }
}

} // namespace

int writeFully(int fd, qint64 offset, const char* data, qint64 length) {
    while (length > 0) {
        const ssize_t done = ::pwrite(fd, data, static_cast<size_t>(length), offset);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += done;
        offset += done;
        length -= done;
    }
    return 0;
}

OutputFile::OutputFile(const QString& targetPath)
    : m_target(targetPath)
    , m_startedSecs(qint64(::time(nullptr))) {
}

int OutputFile::handle() const {
    return m_file ? m_file->handle() : -1;
}

bool OutputFile::fail(const QString& reason) {
    if (m_error.isEmpty())
        m_error = QStringLiteral("Cannot write \"%1\": %2")
                      .arg(QDir::toNativeSeparators(m_target), reason);
    return false;
}

bool OutputFile::open() {
    const QFileInfo target(m_target);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists())
        return fail(QStringLiteral("the folder %1 does not exist.")
                        .arg(QDir::toNativeSeparators(folder.filePath())));
    if (!folder.isDir())
        return fail(
            QStringLiteral("%1 is not a folder.").arg(QDir::toNativeSeparators(folder.filePath())));
    removeStaleTemporaries(target, m_startedSecs);
    // Hidden and beside the target, so the final rename stays within one file system.
    m_file = std::make_unique<QTemporaryFile>(target.absolutePath() + QStringLiteral("/.") +
                                              target.fileName() + QStringLiteral(".XXXXXX"));
    if (!m_file->open()) {
        const QString reason = m_file->errorString() + QLatin1Char('.');
        m_file.reset();
        return fail(reason);
    }
    m_end = 0;
    return true;
}

bool OutputFile::append(const char* data, qint64 length) {
    return writeAt(m_end, data, length);
}

bool OutputFile::writeAt(qint64 offset, const char* data, qint64 length) {
    if (!m_file || !m_error.isEmpty())
        return false;
    if (const int code = writeFully(m_file->handle(), offset, data, length))
        return fail(systemError(code) + QLatin1Char('.'));
    m_end = std::max(m_end, offset + length);
    return true;
}

bool OutputFile::commit() {
    if (!m_file || !m_error.isEmpty())
        return false;
    const int fd = m_file->handle();
    const QByteArray to = QFile::encodeName(QFileInfo(m_target).absoluteFilePath());
    // A temporary file is private. A replaced output keeps its mode and, where allowed, its
    // owner; a new one gets the permissions of any new file.
    struct stat old {};
    if (::stat(to.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            ::fchmod(fd, old.st_mode & 0777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    // Synced before the rename: otherwise a power cut can leave the new name on an empty file.
    if (m_sync(fd) != 0)
        return fail(systemError(errno) + QLatin1Char('.'));
    const QByteArray from = QFile::encodeName(m_file->fileName());
    // rename() replaces the old file in one step: a reader sees the old picture or the new one.
    if (::rename(from.constData(), to.constData()) != 0)
        return fail(systemError(errno) + QLatin1Char('.'));
    // The rename itself is durable only once the folder is synced. The picture is complete by
    // now, so a folder that cannot be synced (some file systems refuse) is not a failure.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_target).absolutePath());
    if (const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dirFd >= 0) {
        m_sync(dirFd);
        ::close(dirFd);
    }
    m_file->setAutoRemove(false);
    m_file->close();
    m_file.reset();
    return true;
}

void OutputFile::discard() {
    m_file.reset(); // QTemporaryFile removes its file
}

} // namespace qw
