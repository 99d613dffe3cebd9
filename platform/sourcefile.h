#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace qw {

// A picture file opened for reading with plain reads, never mapped: a file another program cuts
// short while it is read gives a short read, which is reported, not a SIGBUS. Only regular files
// open; a pipe or device named like a picture is refused without blocking on it.
class SourceFile {
public:
    explicit SourceFile(const QString& path)
        : m_path(path) {}
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Empty when open; else why not, as the end of a sentence.
    QString open();
    qint64 size() const { return m_size; }

    // Reads exactly `length` bytes at `offset`; false with *problem set when the file ends
    // sooner (it was cut while being read) or reading fails.
    bool readAt(qint64 offset, char* data, qint64 length, QString* problem) const;
    // The file from `offset` on, up to `limit` bytes.
    QByteArray read(qint64 offset, qint64 limit, QString* problem) const;
    // A stdio stream of the file from its start, for decoders that read on their own; the
    // caller closes it.
    std::FILE* stream() const;

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
};

// What a path names that is not a regular file, for a sentence "it is ...": "a folder", "a named
// pipe (FIFO)", "a socket", "a device". The one text for an input and an output alike.
QString notRegularFile(unsigned mode);

} // namespace qw
