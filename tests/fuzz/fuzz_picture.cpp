// Feeds bytes through the loading and reducing path the join uses: the header check, a decode
// at full size and band by band, and a reduced decode of each kind; a JPEG also through the scan
// index that lossless joins read turned pictures with.
#include "decode/jpegscanindex.h"
#include "decode/picture.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One in-memory file, rewritten for each input: the loader opens paths, and /proc/self/fd names
// the file without touching a disk.
const QString& inputPath() {
    static const QString path = [] {
        const int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd < 0)
            std::abort();
        return QStringLiteral("/proc/self/fd/%1").arg(fd);
    }();
    return path;
}

int inputFd() {
    return inputPath().section(QLatin1Char('/'), -1).toInt();
}

void exercise(const qw::PictureInfo& info) {
    QString error;
    const auto sink = [](int first, const QImage& band) {
        return first >= 0 && !band.isNull();
    };
    if (qw::decodesInBands(info, info.size))
        qw::decodePictureInBands(info, sink, &error);
    else
        qw::decodePicture(info, info.size, &error);
    // Reduced to an odd size, so that pixels straddle output pixels both ways.
    const QSize reduced(std::max(1, info.size.width() * 3 / 7),
                        std::max(1, info.size.height() * 2 / 5));
    qw::decodePictureInBands(info, reduced, sink, &error);
    qw::decodePicture(info, QSize(std::max(1, info.size.width() / 2), 1), &error);
}

// Both kinds of index, and the MCUs each lets a join reach first and last.
void exerciseScanIndex(qint64 size) {
    using Entries = qw::JpegScanIndex::Entries;
    for (const Entries entries : {Entries::EveryMcu, Entries::RowStarts}) {
        qw::JpegScanIndex index;
        QString why;
        if (index.open(inputPath(), size, &why) != qw::JpegScanIndex::Opened::Ready ||
            !index.index(entries).isEmpty())
            return;
        qw::JpegScanIndex::Region region;
        if (entries == Entries::EveryMcu) {
            index.decodeColumn(0, &region);
            index.decodeColumn(index.mcusAcross() - 1, &region);
        } else {
            index.decodeRow(index.mcusDown() - 1, &region);
            index.decodeRow(0, &region);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = inputFd();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
    const qw::PictureInfo info = qw::inspectPicture(inputPath());
    if (info.ok())
        exercise(info);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        exerciseScanIndex(qint64(size));
    return 0;
}
