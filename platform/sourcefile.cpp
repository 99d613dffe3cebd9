/*
 * Opens a picture file for reading after checking, by path and again by descriptor, that it is a
 * regular file. Only after both checks does it read the size. Reads go through pread() at explicit
 * offsets, and short reads are reported as errors. stream() hands decoders a stdio copy of the
 * descriptor.
 */
#include "platform/sourcefile.h"

#include "platform/systemerror.h"
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qw {

namespace {

// Gives the text open() returns, e.g. "it is a folder, not a picture file."
QString notRegular(mode_t mode) {
    return QStringLiteral("it is %1, not a picture file.").arg(notRegularFile(mode));
}

} // namespace

QString notRegularFile(unsigned mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("a special file");
}

SourceFile::~SourceFile() {
    // Only a descriptor that open() obtained is closed.
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SourceFile::open() {
    const QByteArray name = QFile::encodeName(m_path);
    struct stat st {};
    // Looked at before opening: opening some devices has effects of its own.
    if (::stat(name.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? QStringLiteral("the file does not exist.")
                                                   : systemError(errno) + QLatin1Char('.');
    if (!S_ISREG(st.st_mode))
        return notRegular(st.st_mode);
    // Non-blocking, so that a pipe put in the file's place since stat() cannot hang the open.
    m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        return systemError(errno) + QLatin1Char('.');
    // Checked again on the descriptor, because the path may name another file than the one stat()
    // saw.
    if (::fstat(m_fd, &st) != 0)
        return systemError(errno) + QLatin1Char('.');
    if (!S_ISREG(st.st_mode))
        return notRegular(st.st_mode);
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_size = static_cast<qint64>(st.st_size);
    // The descriptor stays open on this refusal; the destructor closes it.
    if (m_size == 0)
        return QStringLiteral("the file is empty.");
    return {};
}

// pread() leaves the file offset alone, so these reads do not disturb the offset that stream()'s
// duplicate shares.
bool SourceFile::readAt(qint64 offset, char* data, qint64 length, QString* problem) const {
    while (length > 0) {
        const ssize_t done = ::pread(m_fd, data, static_cast<size_t>(length), offset);
        // A read that a signal interrupts before any data arrives is retried.
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            *problem = systemError(errno) + QLatin1Char('.');
            return false;
        }
        // Reaching end of file before `length` bytes means the file shrank below the size open()
        // saw.
        if (done == 0) {
            *problem = QStringLiteral("the file ended early; it was cut while being read.");
            return false;
        }
        data += done;
        offset += done;
        length -= done;
    }
    return true;
}

QByteArray SourceFile::read(qint64 offset, qint64 limit, QString* problem) const {
    // For example, with m_size 100, offset 90 and limit 50 this reads 10 bytes; an offset past the
    // end gives 0 and an empty array.
    const qint64 length = std::max<qint64>(0, std::min(limit, m_size - offset));
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!readAt(offset, bytes.data(), length, problem))
        return {};
    return bytes;
}

std::FILE* SourceFile::stream() const {
    // The caller's fclose() closes only this copy and leaves m_fd open. The copy shares m_fd's
    // offset, hence the seek to the start.
    const int fd = ::dup(m_fd);
    if (fd < 0)
        return nullptr;
    ::lseek(fd, 0, SEEK_SET);
    std::FILE* file = ::fdopen(fd, "rb");
    // If fdopen() fails, no stream owns the copy, so it is closed here.
    if (!file)
        ::close(fd);
    return file;
}

} // namespace qw
