#pragma once

#include "platform/outputfile.h"
#include "write/imagewriter.h"

#include <memory>
#include <vector>

namespace qw {

struct TiffSink;

// An 8-bit RGB TIFF through libtiff, in strips as the bands come; BigTIFF when the file could pass
// 4 GiB. Level 0 stores the strips, 1 to 9 deflates them after the horizontal predictor.
class TiffWriter final : public ImageWriter {
public:
    static constexpr int kDefaultCompression = 1;

    // bigTiff: BigTIFF whatever the size (readers that know BigTIFF read it at any size).
    TiffWriter(const QString& targetPath, const WriterOptions& options, bool bigTiff = false);
    ~TiffWriter() override;

private:
    bool start() override;
    bool put(int first, const QImage& band) override;
    bool finish() override;
    void drop() override;

    bool failFromLibrary();

    int m_level;
    OutputMetadata m_metadata;
    bool m_bigTiff;
    OutputFile m_file;
    std::unique_ptr<TiffSink> m_sink;
    int m_stripRows = 0;
    int m_filled = 0; // rows in the strip being filled
    std::vector<uchar> m_strip;
};

} // namespace qw
