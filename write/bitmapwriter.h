#pragma once

#include "write/bitmapfile.h"
#include "write/imagewriter.h"

#include <memory>

namespace qw {

// The bitmap file behind the writer interface: rows in order, each band one batch of writes.
class BitmapWriter final : public ImageWriter {
public:
    explicit BitmapWriter(const QString& targetPath);

private:
    bool start() override;
    bool put(int first, const QImage& band) override;
    bool finish() override;
    void drop() override;

    std::unique_ptr<BitmapFile> m_file;
};

} // namespace qw
