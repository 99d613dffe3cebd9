/*
 * Writes a 24-bit bottom-up bitmap into a file whose full size is reserved by open(). write() or
 * writeRows() then place pixel rows at their final offsets in any order, and commit() writes the
 * 54-byte header last and commits the OutputFile. The first error is kept in m_error and makes
 * later write() and commit() calls return false.
 */
#include "write/bitmapfile.h"

#include "platform/outputfile.h"

#include "platform/systemerror.h"
#include <QDir>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace qw {

namespace {

constexpr qint64 kFileHeaderSize = 14;
constexpr qint64 kInfoHeaderSize = 40;
constexpr qint64 kDataOffset = kFileHeaderSize + kInfoHeaderSize;
constexpr qint32 kPixelsPerMetre = 3780; // 96 dots per inch, the screen's resolution
// Rows are gathered into batches of about this many bytes before they go to the file.
constexpr qint64 kBatchBytes = 4 << 20;

// Each row takes three bytes a pixel, rounded up to a multiple of four: width 5 gives 15 + 3 = 18,
// masked down to 16.
qint64 strideOf(qint64 width) {
    return (width * 3 + 3) & ~qint64(3);
}

template <typename T> void put(char*& out, T value) {
    qToLittleEndian(value, out);
    out += sizeof(T);
}

} // namespace

bool bitmapCanHold(qint64 width, qint64 height) {
    // Sides must fit the header's signed 32-bit fields, and the whole file must fit its unsigned
    // 32-bit size field.
    constexpr qint64 maxSide = 0x7fffffff;
    constexpr qint64 maxFile = 0xffffffffLL;
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        return false;
    return kDataOffset + strideOf(width) * height <= maxFile;
}

BitmapFile::BitmapFile(const QString& targetPath, int width, int height)
    : m_target(targetPath)
    , m_width(width)
    , m_height(height)
    , m_stride(strideOf(width)) {
}

BitmapFile::~BitmapFile() {
    discard();
}

QString BitmapFile::describe(const QString& reason) const {
    return QStringLiteral("Cannot write \"%1\": %2")
        .arg(QDir::toNativeSeparators(m_target), reason);
}

bool BitmapFile::fail(const QString& reason) {
    setFailed(describe(reason));
    return false;
}

// Only the first failure is kept; later errors do not replace it.
void BitmapFile::setFailed(const QString& error) {
    if (m_error.isEmpty())
        m_error = error;
}

bool BitmapFile::open() {
    m_file = std::make_unique<OutputFile>(m_target);
    m_file->setSync(m_sync);
    if (!m_file->open()) {
        setFailed(m_file->error());
        m_file.reset();
        return false;
    }
    // Headers plus every padded row: 54 + 16 × 10 = 214 bytes for a 5 by 10 picture.
    const qint64 size = kDataOffset + m_stride * m_height;
    const int fd = m_file->handle();
    // posix_fallocate returns its error code rather than setting errno, and only ENOSPC is treated
    // as final here.
    const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (reserved == ENOSPC)
        return fail(QStringLiteral("not enough free disk space for %1 bytes.").arg(size));
    // Some file systems cannot reserve; the file is then simply sized (and stays sparse).
    if (reserved != 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return fail(systemError(errno) + QLatin1Char('.'));
    return true;
}

// Picture row y lands at file row height - 1 - y, so with height 10, row 0 sits at 54 + 9 ×
// stride.
qint64 BitmapFile::rowOffset(int y) const {
    // Bottom-up: the file starts with the picture's last row.
    return kDataOffset + static_cast<qint64>(m_height - 1 - y) * m_stride;
}

// Reports through the out parameter, never into m_error, which keeps it const so writeRows can use
// it.
bool BitmapFile::writeAt(qint64 offset, const char* data, qint64 length, QString* error) const {
    if (const int code = writeFully(m_file->handle(), offset, data, length)) {
        *error = describe(systemError(code) + QLatin1Char('.'));
        return false;
    }
    return true;
}

bool BitmapFile::write(const QRect& area, const QImage& picture) {
    if (!m_file || failed())
        return false;
    QString error;
    if (writeRows(area, 0, area.height(), picture, &error))
        return true;
    setFailed(error);
    return false;
}

bool BitmapFile::writeRows(const QRect& area, int first, int count, const QImage& band,
                           QString* error) const {
    Q_ASSERT(band.isNull() || band.format() == QImage::Format_BGR888);
    Q_ASSERT(QRect(0, 0, m_width, m_height).contains(area));
    Q_ASSERT(first >= 0 && first + count <= area.height());
    if (!m_file)
        return false;
    // Whole rows lie back to back in the file (last row first), so they go out in batches; a
    // narrower area is one write per row.
    const bool wholeRows = area.width() == m_width;
    // Whole rows include the stride's padding so a batch matches the file bytes exactly; partial
    // rows carry only pixel bytes.
    const qint64 rowBytes = wholeRows ? m_stride : qint64(area.width()) * 3;
    // At least one row a batch: a stride of 12000 bytes gives 4194304 / 12000 = 349 rows.
    const int batchRows = static_cast<int>(std::max<qint64>(1, kBatchBytes / rowBytes));
    // One background row, copied under every row before band pixels overwrite its start; padding
    // bytes stay zero.
    QByteArray background(static_cast<qsizetype>(rowBytes), '\0');
    for (int x = 0; x < area.width(); ++x) {
        char* pixel = background.data() + x * 3;
        pixel[0] = static_cast<char>(qBlue(kBackground));
        pixel[1] = static_cast<char>(qGreen(kBackground));
        pixel[2] = static_cast<char>(qRed(kBackground));
    }
    const qint64 pictureBytes = qint64(std::min(band.width(), area.width())) * 3;
    QByteArray batch(static_cast<qsizetype>(rowBytes * std::min(batchRows, count)), '\0');
    for (int done = 0; done < count; done += batchRows) {
        const int rows = std::min(batchRows, count - done);
        for (int i = 0; i < rows; ++i) {
            const int bandRow = done + i;
            // In the batch the rows stand in file order: the lowest row first.
            char* out = batch.data() + qint64(rows - 1 - i) * rowBytes;
            std::memcpy(out, background.constData(), static_cast<size_t>(rowBytes));
            if (bandRow < band.height() && pictureBytes > 0)
                std::memcpy(out, band.constScanLine(bandRow), static_cast<size_t>(pictureBytes));
        }
        // The batch's bottom-most area row has the lowest file offset, so a whole-row batch starts
        // there.
        const int lastRow = area.top() + first + done + rows - 1;
        if (wholeRows) {
            if (!writeAt(rowOffset(lastRow), batch.constData(), rowBytes * rows, error))
                return false;
            continue;
        }
        for (int i = 0; i < rows; ++i) {
            // Slot i of the batch holds area row lastRow - i, shifted to the area's column within
            // the file row.
            const qint64 offset = rowOffset(lastRow - i) + qint64(area.left()) * 3;
            if (!writeAt(offset, batch.constData() + qint64(i) * rowBytes, rowBytes, error))
                return false;
        }
    }
    return true;
}

bool BitmapFile::commit() {
    if (!m_file || failed())
        return false;
    // The 14-byte file header ('BM', file size, reserved zero, data offset), then the 40-byte info
    // header; the casts keep 32 bits, which hold the sizes only when bitmapCanHold accepted them.
    char header[kDataOffset];
    char* out = header;
    const qint64 imageBytes = m_stride * m_height;
    put<quint8>(out, 'B');
    put<quint8>(out, 'M');
    put<quint32>(out, static_cast<quint32>(kDataOffset + imageBytes));
    put<quint32>(out, 0);
    put<quint32>(out, static_cast<quint32>(kDataOffset));
    put<quint32>(out, static_cast<quint32>(kInfoHeaderSize));
    put<qint32>(out, m_width);
    put<qint32>(out, m_height); // positive: bottom-up, which every viewer reads
    put<quint16>(out, 1);
    put<quint16>(out, 24);
    put<quint32>(out, 0); // BI_RGB
    put<quint32>(out, static_cast<quint32>(imageBytes));
    put<qint32>(out, kPixelsPerMetre);
    put<qint32>(out, kPixelsPerMetre);
    put<quint32>(out, 0);
    put<quint32>(out, 0);
    QString error;
    if (!writeAt(0, header, kDataOffset, &error)) {
        setFailed(error);
        return false;
    }
    if (!m_file->commit()) {
        setFailed(m_file->error());
        return false;
    }
    // With the file gone, later write() and commit() calls return false and discard() has nothing
    // left to drop.
    m_file.reset();
    return true;
}

void BitmapFile::discard() {
    m_file.reset(); // removes the temporary file
}

} // namespace qw
