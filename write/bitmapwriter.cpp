/*
 * Adapts BitmapFile to ImageWriter: start() opens a file of the writer's size, put() writes each
 * band full-width from row first, finish() commits, drop() discards, and file errors go to
 * failWith, whose result is returned.
 */
#include "write/bitmapwriter.h"

namespace qw {

BitmapWriter::BitmapWriter(const QString& targetPath)
    : ImageWriter(OutputFormat::Bmp, targetPath) {
}

bool BitmapWriter::start() {
    m_file = std::make_unique<BitmapFile>(targetPath(), width(), height());
    return m_file->open() || failWith(m_file->errorString());
}

bool BitmapWriter::put(int first, const QImage& band) {
    QString error;
    const QRect whole(0, 0, width(), height());
    return m_file->writeRows(whole, first, band.height(), band, &error) || failWith(error);
}

bool BitmapWriter::finish() {
    return m_file->commit() || failWith(m_file->errorString());
}

void BitmapWriter::drop() {
    if (m_file)
        m_file->discard();
}

} // namespace qw
