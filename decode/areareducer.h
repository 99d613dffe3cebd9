#pragma once

#include <QImage>
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qw {

// Shrinks a picture by area averaging while its rows stream past: every output pixel is the
// mean of the source area it covers, partly covered source pixels counting by their share.
// Holds two output rows of sums, never the picture, so any width and height reduce alike.
class AreaReducer {
public:
    // Receives each finished output row (BGR888, `to.width()` pixels), top row first.
    using RowSink = std::function<bool(int y, const uchar* row)>;

    // `to` is no larger than `from` on either side, and not empty.
    AreaReducer(QSize from, QSize to);

    // Takes the next source rows (BGR888). False when the sink said stop.
    bool addRows(const QImage& band, const RowSink& sink);

    // Bytes of working memory for these sizes, for checking against a budget first.
    static qint64 workingBytes(QSize to);

private:
    bool addRow(const uchar* row, const RowSink& sink);

    QSize m_from;
    QSize m_to;
    int m_sourceRow = 0;
    int m_outputRow = 0;
    std::vector<quint64> m_across;  // one source row reduced across, in units of 1/from.width()
    std::vector<quint64> m_sums[2]; // the output row being filled and the one after it
    std::vector<uchar> m_out;
};

// Hands bands of rows on at the wanted size: as they come when the sizes agree, else reduced by
// area averaging and gathered into bands of `bandRows` again. A band is handed over only while
// `cancelled` (if given) is not set.
class BandResampler {
public:
    using BandSink = std::function<bool(int first, const QImage& band)>;

    BandResampler(QSize from, QSize to, int bandRows, const BandSink& sink,
                  const std::atomic<bool>* cancelled);
    // The next source band (BGR888), its first row being source row `first`. False when the
    // sink said stop or the flag was set.
    bool add(int first, const QImage& band);
    // Hands over the last, partial band of a picture `height` rows high.
    bool finish(int height);

private:
    bool flush(int end);

    const BandSink& m_sink;
    const std::atomic<bool>* m_cancelled;
    std::unique_ptr<AreaReducer> m_reducer;
    QImage m_band;
    int m_rows = 0;
};

} // namespace qw
