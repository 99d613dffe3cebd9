#pragma once

#include "platform/outputfile.h"
#include "write/imagewriter.h"

#include <QByteArray>
#include <deque>
#include <future>
#include <vector>

namespace qw {

// A baseline JPEG encoded on every core: the picture is cut into stripes of whole MCU rows, each
// stripe is encoded on its own as soon as its rows are in, with a restart marker after every MCU
// row, and the stripes' data are joined into one stream that any decoder reads. Only the stripes
// being filled or encoded are held, never the whole picture.
// A stripe coded as a JPEG of its own, to be joined into one: [*begin, *end) is what goes into
// the joined file (the first stripe's header and entropy data, the others' entropy data alone,
// never the end-of-image marker), and the first stripe's frame header is given the height of
// the whole picture. False when the encoder wrote no scan.
bool trimCodedStripe(uchar* data, qsizetype size, bool first, int fullHeight, qsizetype* begin,
                     qsizetype* end);

class JpegWriter final : public ImageWriter {
public:
    // stripeRows: rows per stripe, rounded up to a multiple of 8 MCU rows (128 at 4:2:0, 64 at
    // 4:4:4); 0 picks about 4 MiB of pixels.
    JpegWriter(const QString& targetPath, const WriterOptions& options, int stripeRows = 0);
    ~JpegWriter() override;

    // Rows a stripe holds at this width when none is asked for.
    static int defaultStripeRows(int width, bool chroma444);

private:
    struct Stripe {
        QByteArray data; // the first stripe's header and entropy data, the others' entropy data
        QString error;
        std::vector<uchar> pixels; // handed back for the next stripe to fill
    };
    static Stripe encode(std::vector<uchar> pixels, int width, int rows, int fullHeight, bool first,
                         WriterOptions options);

    bool start() override;
    bool put(int first, const QImage& band) override;
    bool finish() override;
    void drop() override;

    // The stripe being filled goes to an encoder; the last one leaves no buffer to fill.
    void encodePending(bool last);
    // Writes the stripes that are done, in order, waiting for the oldest until no more than
    // `stillEncoding` are left.
    bool writeEncoded(size_t stillEncoding);

    WriterOptions m_options;
    int m_stripeRows;
    unsigned m_cores;
    OutputFile m_file;
    std::vector<uchar> m_pending; // the rows of the stripe being filled, packed
    std::vector<std::vector<uchar>> m_spare;
    int m_pendingRows = 0;
    int m_stripesStarted = 0;
    int m_stripesWritten = 0;
    std::deque<std::future<Stripe>> m_encoding;
};

} // namespace qw
