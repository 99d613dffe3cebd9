#pragma once

#include "platform/outputfile.h"
#include "write/imagewriter.h"

#include <deque>
#include <future>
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
    // Deflated: groups of strips compressed on every core at once, written in order.
    bool submitGroup();
    bool writeOldestGroup();
    std::vector<QByteArray> m_group; // strips gathered for the next worker
    uint32_t m_nextStrip = 0;        // the next strip to be written to the file
    std::deque<std::future<std::vector<QByteArray>>> m_inFlight;
    size_t m_cores = 1;
};

} // namespace qw
