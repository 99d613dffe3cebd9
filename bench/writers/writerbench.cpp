// Times one writer on a large picture made of photos one above the other: begin, every band
// (64 rows, as the decoder hands them over) and commit. The photos are decoded before the clock
// starts, and the bands point into them, so only the writer is measured.
//
// Usage: writerbench FORMAT OUTPUT COPIES PHOTO... [--quality Q] [--444] [--compression L]
//        writerbench --halves DIR COPIES PHOTO...   (DIR/top.ppm and DIR/bottom.ppm, not timed)

#include "write/imagewriter.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace qw;

namespace {

// The photos cropped to the narrowest, so the column has no background to write.
std::vector<QImage> loadColumn(const QStringList& paths, int copies) {
    QImageReader::setAllocationLimit(0);
    std::vector<QImage> photos;
    for (const QString& path : paths)
        photos.push_back(QImage(path).convertToFormat(QImage::Format_BGR888));
    int width = photos.front().width();
    for (const QImage& photo : photos)
        width = std::min(width, photo.width());
    std::vector<QImage> column;
    for (int i = 0; i < copies; ++i)
        column.push_back(photos[size_t(i) % photos.size()].copy(
            0, 0, width, photos[size_t(i) % photos.size()].height()));
    return column;
}

// Forgets the peak so far (the photos' decoding), so that the next peak is the writer's.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

long residentKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

bool writeHalves(const std::vector<QImage>& column, const QString& top, const QString& bottom) {
    qint64 height = 0;
    for (const QImage& photo : column)
        height += photo.height();
    const int width = column.front().width();
    QFile out[2] = {QFile(top), QFile(bottom)};
    const qint64 half = height / 2;
    for (int k = 0; k < 2; ++k) {
        out[k].open(QIODevice::WriteOnly);
        out[k].write(QByteArray("P6\n") + QByteArray::number(width) + ' ' +
                     QByteArray::number(k == 0 ? half : height - half) + "\n255\n");
    }
    qint64 y = 0;
    for (const QImage& photo : column)
        for (int row = 0; row < photo.height(); ++row, ++y) {
            QByteArray rgb(reinterpret_cast<const char*>(photo.constScanLine(row)), width * 3);
            for (int x = 0; x < width * 3; x += 3)
                std::swap(rgb[x], rgb[x + 2]);
            out[y < half ? 0 : 1].write(rgb);
        }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    WriterOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--quality"))
            options.quality = args.takeAt(i + 1).toInt();
        else if (args[i] == QLatin1String("--compression"))
            options.compression = args.takeAt(i + 1).toInt();
        else if (args[i] == QLatin1String("--444"))
            options.chroma444 = true;
        else
            continue;
        args.removeAt(i--);
    }
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: writerbench FORMAT OUTPUT COPIES PHOTO...\n");
        return 2;
    }
    const std::vector<QImage> column = loadColumn(args.mid(3), args[2].toInt());
    if (args[0] == QLatin1String("--halves"))
        return writeHalves(column, args[1] + QStringLiteral("/top.ppm"),
                           args[1] + QStringLiteral("/bottom.ppm"))
                   ? 0
                   : 1;
    bool known = false;
    const OutputFormat format = formatForPath(QStringLiteral("x.") + args[0], &known);
    const int width = column.front().width();
    int height = 0;
    for (const QImage& photo : column)
        height += photo.height();
    resetPeak();
    const long before = residentKiB("VmRSS:");

    const auto start = std::chrono::steady_clock::now();
    const auto writer = makeWriter(format, args[1], options);
    bool ok = writer->begin(width, height);
    int y = 0;
    for (const QImage& photo : column)
        for (int row = 0; ok && row < photo.height(); row += 64) {
            const int rows = std::min(64, photo.height() - row);
            const QImage band(photo.constScanLine(row), width, rows, photo.bytesPerLine(),
                              QImage::Format_BGR888);
            ok = writer->writeRows(y, band);
            y += rows;
        }
    ok = ok && writer->commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(writer->errorString()));
        return 1;
    }
    std::printf("%-6s %6d x %-6d %8.3f s %9.1f MB %7.1f MiB more\n", qPrintable(args[0]), width,
                height, seconds, double(QFileInfo(args[1]).size()) / 1e6,
                double(residentKiB("VmHWM:") - before) / 1024.0);
    return 0;
}
