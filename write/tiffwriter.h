#pragma once

#include "platform/outputfile.h"
#include "write/imagewriter.h"

#include <QImage>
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
    int m_filled = 0;           // rows in the stored strip being filled
    std::vector<uchar> m_strip; // level 0: a strip's rows, as RGB
    // Deflated: groups of strips compressed on every core at once, written in order.
    struct StripGroup {
        std::vector<QImage> bands;        // the bands that hold the rows, kept until compressed
        std::vector<const uchar*> rows;   // the group's rows, in order, within those bands
        std::vector<QByteArray> deflated; // one zlib stream a strip
        QByteArray predicted;             // a strip's rows after the predictor
        bool ok = true;
    };
    static StripGroup deflateGroup(StripGroup group, int width, int stripRows, int level);
    bool submitGroup();
    bool writeOldestGroup();
    StripGroup m_group;              // rows gathered for the next worker
    std::vector<StripGroup> m_spare; // written groups, whose buffers the next ones reuse
    uint32_t m_nextStrip = 0;        // the next strip to be written to the file
    std::deque<std::future<StripGroup>> m_inFlight;
    size_t m_cores = 1;
};

} // namespace qw
