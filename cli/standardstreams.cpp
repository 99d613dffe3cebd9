/*
 * Connects the command line to files. It checks names for UTF-8 and shows their bad bytes in the
 * error message, keeps standard input in a file, and sends a finished file to standard output.
 * notUtf8 builds its sentence through shownBytes, which calls isUtf8 on short slices. Both copy
 * functions read in 1 MiB chunks and return false with a sentence in error when they fail.
 */
#include "cli/standardstreams.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qw::cli {

namespace {

// The bytes as UTF-8 where they are, every other byte as \xHH.
QString shownBytes(QByteArrayView bytes) {
    QString shown;
    // At each position the shortest run of one to four bytes that decodes cleanly is taken; when
    // none does, one byte is shown as two lowercase hex digits and the scan moves on by one. For
    // a, 0xFF, b: a is taken at length 1; 0xFF fails at lengths 1 and 2, and length 3 runs past
    // the end, so it becomes \xff; then b is taken.
    for (qsizetype i = 0; i < bytes.size();) {
        qsizetype n = 1;
        while (n <= 4 && i + n <= bytes.size() && !isUtf8(bytes.sliced(i, n)))
            ++n;
        if (n <= 4 && i + n <= bytes.size()) {
            shown += QString::fromUtf8(bytes.sliced(i, n));
            i += n;
        } else {
            shown += QStringLiteral("\\x%1").arg(uchar(bytes[i]), 2, 16, QLatin1Char('0'));
            ++i;
        }
    }
    return shown;
}

} // namespace

bool isUtf8(QByteArrayView bytes) {
    // Stateless: a sequence cut off at the end is an error, not the start of the next call's.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoded text is dropped and only the decoder's error flag counts, so an empty view
    // reports no error and counts as UTF-8.
    [[maybe_unused]] const QString text = decoder(bytes);
    return !decoder.hasError();
}

QString notUtf8(QByteArrayView name) {
    return QStringLiteral("the name '%1' is not valid UTF-8, which is all quiltwell-join reads "
                          "names in; rename it")
        .arg(shownBytes(name));
}

bool copyStandardInput(const QString& path, QString& error) {
    QFile copy(path);
    QFile in;
    if (!copy.open(QIODevice::WriteOnly) || !in.open(stdin, QIODevice::ReadOnly)) {
        error =
            QStringLiteral("cannot keep standard input in %1: %2").arg(path, copy.errorString());
        return false;
    }
    qint64 total = 0;
    while (true) {
        // An empty chunk ends the loop, so the file ends up holding exactly what was read.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty())
            break;
        if (copy.write(chunk) != chunk.size()) {
            error = QStringLiteral("cannot keep standard input in %1: %2")
                        .arg(path, copy.errorString());
            return false;
        }
        total += chunk.size();
    }
    // A pipe that closed without sending anything would still leave an empty file, so that case is
    // refused here.
    if (total == 0) {
        error = QStringLiteral("standard input holds no picture");
        return false;
    }
    return true;
}

bool copyToStandardOutput(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read back %1: %2").arg(path, file.errorString());
        return false;
    }
    while (true) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            return true;
        for (qsizetype done = 0; done < chunk.size();) {
            // Writes through the raw descriptor in a loop because one call may take only part of
            // the chunk. An interrupted call is retried at the same offset, and a return of zero
            // is treated as a failure.
            const ssize_t n = ::write(STDOUT_FILENO, chunk.constData() + done,
                                      static_cast<size_t>(chunk.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = QStringLiteral("cannot write to standard output: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            done += n;
        }
    }
}

} // namespace qw::cli
