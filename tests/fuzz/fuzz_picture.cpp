// Feeds bytes through the loading and reducing path the join uses: the header check, a decode
// at full size and band by band, and a reduced decode of each kind.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = inputFd();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
    const qw::PictureInfo info = qw::inspectPicture(inputPath());
    if (info.ok())
        exercise(info);
    return 0;
}
