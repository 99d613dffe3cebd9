#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>
#include <vector>

namespace qw {

class SourceFile;

// A sequential, Huffman-coded JPEG's one scan held in memory with an index of where its MCUs
// begin, so that its blocks can be decoded in any order: a picture turned a quarter shows each of
// its stored MCU columns as a row, and is then read a column at a time rather than whole.
//
// The coded bytes are kept with their byte stuffing removed and restart markers taken out (their
// places noted), so a position in the scan is a bit offset. One pass decodes every MCU and
// records, at each MCU (or at each MCU row's first), that offset and the DC predictors; any MCU
// then decodes from its entry. libjpeg reads the header and the tables. Damage is found by that
// first pass, on the line libjpeg draws for this program (`platform/jpegerrors.h`): data that
// ends before the scan does or a restart marker out of place stops the read; a bad Huffman code
// decodes as libjpeg decodes it.
class JpegScanIndex {
public:
    // Bytes an index entry takes: a byte offset, a bit, the DC predictors.
    static constexpr qint64 kEntryBytes = 12;
    // Coded data this long or longer does not fit the entries' offsets; such a picture is read
    // another way.
    static constexpr qint64 kMostCodedBytes = qint64(1) << 32;

    enum class Opened { Ready, Unsupported, Failed };
    enum class Entries { EveryMcu, RowStarts };

    JpegScanIndex();
    ~JpegScanIndex();
    JpegScanIndex(const JpegScanIndex&) = delete;
    JpegScanIndex& operator=(const JpegScanIndex&) = delete;

    // Opens the file, which must still be `size` bytes long, and reads its header. Unsupported
    // (with *why) when it is not one scan of at most three components, sequential and
    // Huffman-coded; Failed when it cannot be read or its header is damaged.
    Opened open(const QString& path, qint64 size, QString* why);
    // Reads the coded data and decodes it once, keeping an entry at every MCU or only where each
    // MCU row begins. Empty when sound; else the damage, in libjpeg's words.
    QString index(Entries entries);

    int components() const { return m_components; }
    int mcusAcross() const { return m_mcusAcross; }
    int mcusDown() const { return m_mcusDown; }
    // A component's blocks in the whole picture, MCUs' padding blocks included, as libjpeg's
    // coefficient arrays hold them.
    int blocksAcross(int c) const { return m_mcusAcross * m_h[size_t(c)]; }
    int blocksDown(int c) const { return m_mcusDown * m_v[size_t(c)]; }

    // The blocks of a rectangle of MCUs, each 64 coefficients in natural order.
    struct Region {
        int mcuX = 0, mcuY = 0;
        std::array<int, 3> across{}, down{}; // per component, in blocks
        std::array<int, 3> h{}, v{};         // blocks a MCU
        std::array<std::vector<qint16>, 3> blocks;
        // The block at (x, y) of the picture's blocks of component c, inside the region.
        const qint16* block(int c, int x, int y) const {
            return blocks[size_t(c)].data() + offset(c, x, y);
        }
        qint16* block(int c, int x, int y) { return blocks[size_t(c)].data() + offset(c, x, y); }
        size_t offset(int c, int x, int y) const {
            const auto k = size_t(c);
            const int lx = x - mcuX * h[k], ly = y - mcuY * v[k];
            return (size_t(ly) * size_t(across[k]) + size_t(lx)) * 64;
        }
    };
    // Decodes MCU column x, top to bottom (an index of every MCU), or MCU row y.
    void decodeColumn(int x, Region* region) const;
    void decodeRow(int y, Region* region) const;

private:
    struct Table;
    struct Entry {
        quint32 byte = 0;
        std::array<qint16, 3> dc{};
        quint8 bit = 0;
    };
    struct State;
    struct BitReader;
    void decode(int x, int y, int across, int down, Region* region) const;
    bool decodeMcu(State& state, Region* region, int x, int y) const;
    template <bool Store>
    static void decodeBlock(BitReader& in, const Table& dc, const Table& ac, int* predictor,
                            qint16* block);

    std::unique_ptr<SourceFile> m_file;
    qint64 m_dataBegin = 0;
    int m_components = 0;
    int m_mcusAcross = 0, m_mcusDown = 0;
    int m_restartInterval = 0;
    std::array<int, 3> m_h{}, m_v{};
    std::array<int, 3> m_scanOrder{}; // the frame's component of each of the scan's
    std::array<int, 3> m_dcTable{}, m_acTable{};
    std::vector<Table> m_tables;         // DC 0-3, then AC 0-3
    std::vector<uchar> m_data;           // unstuffed, followed by zeros
    std::vector<quint32> m_intervalEnds; // each restart interval's end in m_data
    bool m_everyMcu = true;
    std::vector<Entry> m_entries;
};

} // namespace qw
