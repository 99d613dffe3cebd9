#pragma once

#include "platform/outputfile.h"
#include "write/imagewriter.h"

#include <memory>

namespace qw {

struct PngEncoder;

// An 8-bit RGB PNG: libpng writes the header chunks; the image data is filtered here and
// deflated in pieces of rows on every core at once through libdeflate, each piece an independent
// deflate stream whose final block is made an inner one ending on a byte boundary, so that they
// join into the one zlib stream the format asks for, its Adler-32 combined from the pieces'.
class PngWriter final : public ImageWriter {
public:
    // The deflate level when none is asked for: the fastest, see bench/RESULTS-formats.md.
    static constexpr int kDefaultCompression = 1;

    // pieceRows: rows a piece, 0 for about 4 MiB of filtered data.
    PngWriter(const QString& targetPath, const WriterOptions& options, int pieceRows = 0);
    ~PngWriter() override;

private:
    bool start() override;
    bool put(int first, const QImage& band) override;
    bool finish() override;
    void drop() override;

    // Hands the rows gathered so far to a deflating worker, writing out the oldest pieces
    // when every core is busy; `last` finishes the stream.
    bool flushPiece(bool last);
    bool writeOldest();

    int m_level;
    int m_pieceRows;
    OutputMetadata m_metadata;
    OutputFile m_file;
    std::unique_ptr<PngEncoder> m_encoder;
};

} // namespace qw
