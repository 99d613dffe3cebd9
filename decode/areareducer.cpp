/*
 * Shrinks rows as they stream by and regroups them into bands. AreaReducer folds each source row
 * into per-column sums across the row. It then splits those sums between the current and the next
 * output row by their vertical overlap, and sends an output row to its sink whenever the current
 * one is complete. BandResampler either passes source bands straight to its band sink or sends
 * them through an AreaReducer, collecting the reduced rows in one reused band image. It hands that
 * band on when it is full, and once more from finish for a partial last band.
 */
#include "decode/areareducer.h"

#include <algorithm>
#include <cstring>

namespace qw {

// Positions are counted in integer units so that no share is rounded: across, a source pixel
// spans to.width() units and an output pixel from.width(); down likewise. Each output pixel
// thus sums from.width() x from.height() units of weight: within the pixel limit, 255 x 2^30 at
// most, far inside 64 bits.
AreaReducer::AreaReducer(QSize from, QSize to)
    : m_from(from)
    , m_to(to)
    , m_across(size_t(to.width()) * 3)
    , m_out(size_t(to.width()) * 3) {
    Q_ASSERT(!to.isEmpty() && to.width() <= from.width() && to.height() <= from.height());
    m_sums[0].assign(size_t(to.width()) * 3, 0);
    m_sums[1].assign(size_t(to.width()) * 3, 0);
}

// The bytes are three quint64 rows (the row across and the two sum rows) and one byte row, each
// holding three channels per output pixel: 25 bytes per channel, so an output 1000 pixels wide
// needs 75000 bytes.
qint64 AreaReducer::workingBytes(QSize to) {
    return qint64(to.width()) * 3 * (3 * qint64(sizeof(quint64)) + 1);
}

bool AreaReducer::addRows(const QImage& band, const RowSink& sink) {
    // Rows past the source height are ignored, so a final band that runs long adds nothing.
    for (int y = 0; y < band.height() && m_sourceRow < m_from.height(); ++y)
        if (!addRow(band.constScanLine(y), sink))
            return false;
    return true;
}

bool AreaReducer::addRow(const uchar* row, const RowSink& sink) {
    const qint64 sw = m_from.width();
    const qint64 dw = m_to.width();
    std::fill(m_across.begin(), m_across.end(), 0);
    qint64 column = 0;
    // Worked case, 5 pixels into 2: source pixel x spans units [2x, 2x+2) and output column c
    // spans [5c, 5c+5). Pixels 0 and 1 fall wholly in column 0. Pixel 2 spans [4, 6) and gives 1
    // unit to each column. Pixels 3 and 4 fall in column 1. Each column collects 5 units.
    for (qint64 x = 0; x < sw; ++x) {
        const qint64 start = x * dw;
        const qint64 end = start + dw;
        const qint64 boundary = (column + 1) * sw;
        const uchar* pixel = row + x * 3;
        quint64* into = m_across.data() + column * 3;
        if (end <= boundary) {
            for (int c = 0; c < 3; ++c)
                into[c] += quint64(pixel[c]) * quint64(dw);
            // The last pixel ends exactly on the last boundary; the guard keeps column inside the
            // row.
            if (end == boundary && column + 1 < dw)
                ++column;
            continue;
        }
        // The pixel straddles two output columns (it never spans more: to is the smaller).
        const quint64 first = quint64(boundary - start);
        const quint64 second = quint64(end - boundary);
        for (int c = 0; c < 3; ++c) {
            into[c] += pixel[c] * first;
            into[c + 3] += pixel[c] * second;
        }
        ++column;
    }

    const qint64 sh = m_from.height();
    const qint64 dh = m_to.height();
    const qint64 start = qint64(m_sourceRow) * dh;
    const qint64 end = start + dh;
    const qint64 boundary = (qint64(m_outputRow) + 1) * sh;
    // The same split is made down the picture. upper is this source row's overlap with the current
    // output row and lower is its spill into the next one, which is zero unless the row straddles
    // a boundary.
    const quint64 upper = quint64(std::min(end, boundary) - start);
    const quint64 lower = quint64(end - start) - upper;
    const size_t n = m_across.size();
    for (size_t i = 0; i < n; ++i)
        m_sums[0][i] += m_across[i] * upper;
    if (lower > 0)
        for (size_t i = 0; i < n; ++i)
            m_sums[1][i] += m_across[i] * lower;
    ++m_sourceRow;
    // Waits for more rows unless this row reached the output row's lower edge or was the last
    // source row.
    if (end < boundary && m_sourceRow < sh)
        return true;

    // Every output pixel has gathered sw x sh units of weight; adding half of that before dividing
    // rounds to the nearest value.
    const quint64 total = quint64(sw) * quint64(sh);
    for (size_t i = 0; i < n; ++i)
        m_out[i] = static_cast<uchar>((m_sums[0][i] + total / 2) / total);
    if (!sink(m_outputRow, m_out.data()))
        return false;
    ++m_outputRow;
    // The spill into the next output row becomes the current sums, and a zeroed row takes its
    // place.
    std::swap(m_sums[0], m_sums[1]);
    std::fill(m_sums[1].begin(), m_sums[1].end(), 0);
    return true;
}

// The sink is held by reference, so it must outlive this object.
BandResampler::BandResampler(QSize from, QSize to, int bandRows, const BandSink& sink,
                             const std::atomic<bool>* cancelled)
    : m_sink(sink)
    , m_cancelled(cancelled) {
    // With equal sizes no reducer or band is made, and add hands bands on unchanged.
    if (from != to) {
        m_reducer = std::make_unique<AreaReducer>(from, to);
        m_band = QImage(to.width(), std::min(bandRows, to.height()), QImage::Format_BGR888);
    }
}

bool BandResampler::add(int first, const QImage& band) {
    if (!m_reducer)
        return (!m_cancelled || !*m_cancelled) && m_sink(first, band);
    // Each reduced row is copied into the band. When the band fills, y + 1 is the output row just
    // past it, from which flush works out the band's first row.
    return m_reducer->addRows(band, [this](int y, const uchar* row) {
        std::memcpy(m_band.scanLine(m_rows++), row, size_t(m_band.width()) * 3);
        return m_rows < m_band.height() || flush(y + 1);
    });
}

// Nothing is pending when bands pass through or the last band came out full. height is the output
// height, so a partial band starts at height minus its rows.
bool BandResampler::finish(int height) {
    return !m_reducer || m_rows == 0 || flush(height);
}

bool BandResampler::flush(int end) {
    if (m_cancelled && *m_cancelled)
        return false;
    const int rows = m_rows;
    m_rows = 0;
    // Only a short last band is copied down to its real height; a full band is handed over as it
    // is.
    return m_sink(end - rows,
                  rows == m_band.height() ? m_band : m_band.copy(0, 0, m_band.width(), rows));
}

} // namespace qw
