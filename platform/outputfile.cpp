#include "platform/outputfile.h"

#include "platform/sourcefile.h"
#include "platform/systemerror.h"
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qw {

namespace {

// A join that was killed leaves its temporary behind, at full size. Those of this target (the
// name open() makes: six letters or digits) written before this join began are removed.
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

QString outputTargetProblem(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0)
        return {}; // missing: a new file
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return S_ISLNK(link.st_mode)
                   ? QStringLiteral("it is a symbolic link to %1, which does not exist.")
                         .arg(QDir::toNativeSeparators(QFileInfo(path).symLinkTarget()))
                   : systemError(errno) + QLatin1Char('.');
    if (S_ISREG(st.st_mode))
        return {};
    // Replacing these by a regular file would break what the user set up; writing into them
    // would not be a picture file.
    return QStringLiteral("it is %1, not a file a picture can be saved as.")
        .arg(notRegularFile(st.st_mode));
}

QString outputWritePath(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

OutputFile::OutputFile(const QString& targetPath)
    : m_target(targetPath)
    , m_writePath(targetPath)
    , m_startedSecs(qint64(::time(nullptr))) {
}

OutputFile::~OutputFile() {
    discard();
}

int OutputFile::handle() const {
    return m_fd;
}

bool OutputFile::fail(const QString& reason) {
    if (m_error.isEmpty())
        m_error = QStringLiteral("Cannot write \"%1\": %2")
                      .arg(QDir::toNativeSeparators(m_target), reason);
    return false;
}

bool OutputFile::open() {
    if (const QString problem = outputTargetProblem(m_target); !problem.isEmpty())
        return fail(problem);
    m_writePath = outputWritePath(m_target);
    const QFileInfo target(m_writePath);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists())
        return fail(QStringLiteral("the folder %1 does not exist.")
                        .arg(QDir::toNativeSeparators(folder.filePath())));
    if (!folder.isDir())
        return fail(
            QStringLiteral("%1 is not a folder.").arg(QDir::toNativeSeparators(folder.filePath())));
    removeStaleTemporaries(target, m_startedSecs);
    // Unnamed where the file system allows (O_TMPFILE): a join that is killed or abandoned at
    // exit leaves nothing behind. Given its hidden name beside the target only at commit, so
    // the final rename stays within one file system. Created with the mode of any new file
    // (what the umask and the folder's default ACL leave of 0666), so a new output needs no
    // look at the umask.
    m_fd = ::open(QFile::encodeName(target.absolutePath()).constData(),
                  O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd < 0 && !createNamed([](const QByteArray& name) {
            return ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }))
        return fail(systemError(errno) + QLatin1Char('.'));
    m_end = 0;
    return true;
}

bool OutputFile::createNamed(const std::function<int(const QByteArray& name)>& create) {
    const QFileInfo target(m_writePath);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int i = 0; i < 6; ++i)
            suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
        const QString name = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QLatin1Char('.') + suffix;
        const int fd = create(QFile::encodeName(name));
        if (fd >= 0) {
            if (m_fd < 0)
                m_fd = fd;
            m_temporary = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool OutputFile::append(const char* data, qint64 length) {
    return writeAt(m_end, data, length);
}

bool OutputFile::writeAt(qint64 offset, const char* data, qint64 length) {
    if (m_fd < 0 || !m_error.isEmpty())
        return false;
    if (const int code = writeFully(m_fd, offset, data, length))
        return fail(systemError(code) + QLatin1Char('.'));
    m_end = std::max(m_end, offset + length);
#if defined(__linux__)
    // What is written goes to the disk as it comes (started, not waited for), so that the sync
    // at commit, which nothing else can overlap, finds little left to write.
    if (m_end - m_writeback >= kWritebackBytes) {
        ::sync_file_range(m_fd, m_writeback, m_end - m_writeback, SYNC_FILE_RANGE_WRITE);
        m_writeback = m_end;
    }
#endif
    return true;
}

bool OutputFile::commit() {
    if (m_fd < 0 || !m_error.isEmpty())
        return false;
    const QByteArray to = QFile::encodeName(QFileInfo(m_writePath).absoluteFilePath());
    // A replaced output keeps its mode and, where allowed, its owner; a new one has the mode it
    // was created with.
    struct stat old {};
    if (::stat(to.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(m_fd, old.st_mode & 07777);
        if (::fchown(m_fd, old.st_uid, old.st_gid) != 0)
            ::fchmod(m_fd, old.st_mode & 0777);
    }
    // Synced before the rename: otherwise a power cut can leave the new name on an empty file.
    if (m_sync(m_fd) != 0)
        return fail(systemError(errno) + QLatin1Char('.'));
    // An unnamed file gets its hidden name now, complete and synced.
    if (m_temporary.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        if (!createNamed([&](const QByteArray& name) {
                return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                                AT_SYMLINK_FOLLOW) == 0
                           ? m_fd
                           : -1;
            }))
            return fail(systemError(errno) + QLatin1Char('.'));
    }
    const QByteArray from = QFile::encodeName(m_temporary);
    // rename() replaces the old file in one step: a reader sees the old picture or the new one.
    if (::rename(from.constData(), to.constData()) != 0)
        return fail(systemError(errno) + QLatin1Char('.'));
    // The rename itself is durable only once the folder is synced. The picture is complete by
    // now, so a folder that cannot be synced (some file systems refuse) is not a failure.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_writePath).absolutePath());
    if (const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dirFd >= 0) {
        m_sync(dirFd);
        ::close(dirFd);
    }
    ::close(m_fd);
    m_fd = -1;
    m_temporary.clear();
    return true;
}

void OutputFile::discard() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}

} // namespace qw
