/*
 * Writes a file under a hidden temporary name beside its target, and renames it into place only on
 * commit. open creates the temporary file. append and writeAt write through pwrite at explicit
 * offsets, while m_end tracks the furthest byte written. commit gives the file ordinary
 * permissions and renames it. After the first failure is kept in m_error, every later write and
 * commit returns false, and discard removes the partial file.
 */
#include "join/outputfile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qw {

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code)) + QLatin1Char('.');
}

} // namespace

OutputFile::OutputFile(const QString& targetPath)
    : m_target(targetPath) {
}

int OutputFile::handle() const {
    return m_file ? m_file->handle() : -1;
}

bool OutputFile::fail(const QString& reason) {
    // Only the first reason is kept, so a later failure cannot hide what went wrong first.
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
    const int fd = m_file->handle();
    while (length > 0) {
        // pwrite may write fewer bytes than asked, so the loop continues from where it stopped. A
        // call interrupted by a signal with EINTR is retried.
        const ssize_t done = ::pwrite(fd, data, static_cast<size_t>(length), offset);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return fail(systemError(errno));
        }
        data += done;
        offset += done;
        length -= done;
        // The max is needed because writeAt may patch an earlier offset, and that must not pull
        // back the end that append continues from.
        m_end = std::max(m_end, offset);
    }
    return true;
}

bool OutputFile::commit() {
    if (!m_file || !m_error.isEmpty())
        return false;
    const int fd = m_file->handle();
    // A temporary file is private; the joined picture gets the permissions of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const QByteArray from = QFile::encodeName(m_file->fileName());
    const QByteArray to = QFile::encodeName(QFileInfo(m_target).absoluteFilePath());
    // rename() replaces the old file in one step: a reader sees the old picture or the new one.
    if (::rename(from.constData(), to.constData()) != 0)
        return fail(systemError(errno));
    // After the rename the temporary name no longer exists, so auto-removal is turned off before
    // closing.
    m_file->setAutoRemove(false);
    m_file->close();
    m_file.reset();
    return true;
}

void OutputFile::discard() {
    m_file.reset(); // QTemporaryFile removes its file
}

} // namespace qw
