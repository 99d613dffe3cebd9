#pragma once

#include "platform/outputfile.h"
#include "write/imagewriter.h"

#include <memory>

namespace qw {

struct PngEncoder;

// An 8-bit RGB PNG through libpng, written row by row as the bands come.
class PngWriter final : public ImageWriter {
public:
    // The deflate level when none is asked for: zlib's fastest, see bench/RESULTS-formats.md.
    static constexpr int kDefaultCompression = 1;

    PngWriter(const QString& targetPath, const WriterOptions& options);
    ~PngWriter() override;

private:
    bool start() override;
    bool put(int first, const QImage& band) override;
    bool finish() override;
    void drop() override;

    int m_level;
    OutputMetadata m_metadata;
    OutputFile m_file;
    std::unique_ptr<PngEncoder> m_encoder;
};

} // namespace qw
