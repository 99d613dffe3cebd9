#include "write/deflateblocks.h"

#include <array>
#include <bit>
#include <cstring>

namespace qw {

namespace {

// A table entry: what kind of symbol a code is, and how many bits it takes with its extra bits;
// in the literal/length table, two literals whose codes fit the index together are one entry.
// Codes longer than a table's index are rare and decoded one bit at a time.
enum Kind : std::uint16_t { kInvalid, kLiteral, kLength, kEndOfBlock, kDistance, kLong };
constexpr std::uint16_t entry(Kind kind, int bits) {
    return std::uint16_t(kind << 8 | bits);
}
constexpr int kLiteralIndexBits = 12;
constexpr int kDistanceIndexBits = 9;
constexpr int kMaxCodeBits = 15;

int lengthExtraBits(int symbol) {
    const int s = symbol - 257;
    return s < 8 || s == 28 ? 0 : (s - 4) / 4;
}

int distanceExtraBits(int symbol) {
    return symbol < 4 ? 0 : symbol / 2 - 1;
}

// What a literal/length or distance symbol coded in `bits` bits takes in all.
std::uint16_t literalEntry(int symbol, int bits) {
    if (symbol < 256)
        return entry(kLiteral, bits);
    if (symbol == 256)
        return entry(kEndOfBlock, bits);
    return symbol <= 285 ? entry(kLength, bits + lengthExtraBits(symbol)) : entry(kInvalid, 0);
}

std::uint16_t distanceEntry(int symbol, int bits) {
    return symbol < 30 ? entry(kDistance, bits + distanceExtraBits(symbol)) : entry(kInvalid, 0);
}

template <int IndexBits> struct Code {
    std::array<std::uint16_t, kMaxCodeBits + 1> count{};
    std::array<std::uint16_t, 288> sorted{}; // the symbols in the order of their codes
    std::array<std::uint16_t, 1 << IndexBits> table{};

    // A canonical Huffman code from its lengths; false when they over-subscribe it. An
    // incomplete code is kept: its unused codes are invalid entries, which a stream that is
    // whole never reaches.
    bool build(const std::uint8_t* lengths, int symbols,
               std::uint16_t (*entryOf)(int symbol, int bits)) {
        count.fill(0);
        for (int s = 0; s < symbols; ++s)
            ++count[lengths[s]];
        count[0] = 0;
        int left = 1;
        std::array<int, kMaxCodeBits + 2> offset{};
        for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
            left = (left << 1) - count[bits];
            if (left < 0)
                return false;
            offset[bits + 1] = offset[bits] + count[bits];
        }
        for (int s = 0; s < symbols; ++s)
            if (lengths[s])
                sorted[offset[lengths[s]]++] = std::uint16_t(s);
        table.fill(kInvalid);
        unsigned code = 0;
        int at = 0;
        for (int bits = 1; bits <= kMaxCodeBits; ++bits, code <<= 1) {
            for (int k = 0; k < count[bits]; ++k, ++code) {
                const int symbol = sorted[at++];
                // Deflate sends a code's first bit first: the table is indexed by it reversed.
                unsigned reversed = 0;
                for (int b = 0; b < bits; ++b)
                    reversed |= ((code >> b) & 1) << (bits - 1 - b);
                if (bits <= IndexBits) {
                    const std::uint16_t e = entryOf(symbol, bits);
                    for (unsigned i = reversed; i < table.size(); i += 1u << bits)
                        table[i] = e;
                } else {
                    table[reversed & (table.size() - 1)] = entry(kLong, 0);
                }
            }
        }
        return true;
    }

    // Each literal entry that leaves room in its index for the whole code of a second literal
    // takes both. Downwards, so that the entry read for the second is still a single one.
    void pairLiterals() {
        for (size_t i = table.size(); i-- > 0;) {
            const std::uint16_t first = table[i];
            if (first >> 8 != kLiteral)
                continue;
            const int bits = first & 0xff;
            const std::uint16_t second = table[i >> bits];
            if (second >> 8 == kLiteral && (second & 0xff) <= IndexBits - bits)
                table[i] = entry(kLiteral, bits + (second & 0xff));
        }
    }

    // A code past the table, bit by bit: the symbol, and its length in `bits`; -1 when none.
    int decodeLong(std::uint64_t buffer, int* bits) const {
        int code = 0, first = 0, index = 0;
        for (int length = 1; length <= kMaxCodeBits; ++length) {
            code |= int(buffer & 1);
            buffer >>= 1;
            const int n = count[length];
            if (code - n < first) {
                *bits = length;
                return sorted[index + code - first];
            }
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return -1;
    }
};

using LiteralCode = Code<kLiteralIndexBits>;
using DistanceCode = Code<kDistanceIndexBits>;

struct FixedCodes {
    LiteralCode literals;
    DistanceCode distances;
    FixedCodes() {
        std::array<std::uint8_t, 288> lengths{};
        for (int s = 0; s < 288; ++s)
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        literals.build(lengths.data(), 288, literalEntry);
        literals.pairLiterals();
        lengths.fill(5);
        distances.build(lengths.data(), 30, distanceEntry);
    }
};

// Little-endian bits, refilled eight bytes at a time; past the end it reads zeros and counts
// them, so that a stream cut short is found without reading out of bounds.
struct BitReader {
    const std::uint8_t* start;
    const std::uint8_t* next;
    const std::uint8_t* end;
    std::uint64_t buffer = 0;
    int have = 0;
    std::int64_t padding = 0; // zero bytes read past the end

    // At least 56 bits in the buffer (at most 63). Bits above `have` may already hold the next
    // byte's, which the next refill puts back in the same place.
    void refill() {
        if (end - next >= 8) {
            std::uint64_t word;
            std::memcpy(&word, next, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            buffer |= word << have;
            next += (63 - have) >> 3;
            have |= 56;
            return;
        }
        while (have < 56) {
            std::uint64_t byte = 0;
            if (next < end)
                byte = *next++;
            else
                ++padding;
            buffer |= byte << have;
            have += 8;
        }
    }
    unsigned take(int bits) {
        const auto value = unsigned(buffer & ((std::uint64_t(1) << bits) - 1));
        buffer >>= bits;
        have -= bits;
        return value;
    }
    void skip(int bits) {
        buffer >>= bits;
        have -= bits;
    }
    std::int64_t position() const { return (next - start + padding) * 8 - have; }
};

bool readDynamicCodes(BitReader& in, LiteralCode* literals, DistanceCode* distances) {
    in.refill();
    const int literalCount = int(in.take(5)) + 257;
    const int distanceCount = int(in.take(5)) + 1;
    const int precodeCount = int(in.take(4)) + 4;
    if (literalCount > 286 || distanceCount > 30)
        return false;
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> precodeLengths{};
    for (int i = 0; i < precodeCount; ++i) {
        in.refill();
        precodeLengths[kOrder[i]] = std::uint8_t(in.take(3));
    }
    // Precode lengths are at most 7 bits: a table of 7 bits holds every code, and the entry's
    // bits are the symbol, which a code-length symbol's own extra bits follow.
    Code<7> precode;
    if (!precode.build(precodeLengths.data(), 19, [](int symbol, int bits) {
            return std::uint16_t((symbol + 1) << 8 | bits);
        }))
        return false;
    std::array<std::uint8_t, 286 + 30> lengths{};
    const int total = literalCount + distanceCount;
    for (int i = 0; i < total;) {
        in.refill();
        if (in.padding > 8)
            return false;
        const std::uint16_t e = precode.table[in.buffer & 127];
        if (e == kInvalid)
            return false;
        in.skip(e & 0xff);
        const int symbol = (e >> 8) - 1;
        if (symbol < 16) {
            lengths[size_t(i++)] = std::uint8_t(symbol);
            continue;
        }
        int repeat = 0;
        std::uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = lengths[size_t(i - 1)];
            repeat = 3 + int(in.take(2));
        } else {
            repeat = symbol == 17 ? 3 + int(in.take(3)) : 11 + int(in.take(7));
        }
        if (i + repeat > total)
            return false;
        std::memset(lengths.data() + i, value, size_t(repeat));
        i += repeat;
    }
    if (lengths[256] == 0 || !literals->build(lengths.data(), literalCount, literalEntry))
        return false;
    literals->pairLiterals();
    return distances->build(lengths.data() + literalCount, distanceCount, distanceEntry);
}

// One block's symbols up to its end-of-block code, only their lengths read.
bool walkSymbols(BitReader& reader, const LiteralCode& literals, const DistanceCode& distances) {
    constexpr std::uint64_t literalMask = (1u << kLiteralIndexBits) - 1;
    constexpr std::uint64_t distanceMask = (1u << kDistanceIndexBits) - 1;
    // A copy in registers: through the reference every refill would go by memory.
    BitReader in = reader;
    const auto leave = [&](bool ok) {
        reader = in;
        return ok;
    };
    for (;;) {
        // 56 bits hold two entries of literals (24 bits), or the longest length code with its
        // extra bits (20) and distance (28).
        in.refill();
        if (in.padding > 8)
            return leave(false);
        std::uint16_t e = literals.table[in.buffer & literalMask];
        if (e >> 8 == kLiteral) {
            in.skip(e & 0xff);
            e = literals.table[in.buffer & literalMask];
            if (e >> 8 == kLiteral) {
                in.skip(e & 0xff);
                continue;
            }
            in.refill();
        }
        if (e >> 8 == kLong) {
            int bits = 0;
            const int symbol = literals.decodeLong(in.buffer, &bits);
            e = symbol < 0 ? std::uint16_t(kInvalid) : literalEntry(symbol, bits);
        }
        switch (e >> 8) {
        case kLiteral:
            in.skip(e & 0xff);
            continue;
        case kEndOfBlock:
            in.skip(e & 0xff);
            return leave(true);
        case kLength:
            break;
        default:
            return leave(false);
        }
        in.skip(e & 0xff);
        e = distances.table[in.buffer & distanceMask];
        if (e >> 8 == kLong) {
            int bits = 0;
            const int symbol = distances.decodeLong(in.buffer, &bits);
            e = symbol < 0 ? std::uint16_t(kInvalid) : distanceEntry(symbol, bits);
        }
        if (e >> 8 != kDistance)
            return leave(false);
        in.skip(e & 0xff);
    }
}

} // namespace

bool findDeflateEnd(const unsigned char* data, std::size_t size, DeflateEnd* end) {
    static const FixedCodes fixed;
    BitReader in{data, data, data + size};
    LiteralCode literals;
    DistanceCode distances;
    for (;;) {
        const std::int64_t header = in.position();
        in.refill();
        const bool final = in.take(1);
        const unsigned type = in.take(2);
        bool ok = false;
        if (type == 0) {
            // Stored: from the next byte boundary, a length and its complement, then the bytes.
            in.skip(in.have & 7);
            const unsigned length = in.take(16);
            const unsigned complement = in.take(16);
            const std::int64_t at = in.position() / 8 + length;
            ok = (length ^ complement) == 0xffff && at <= std::int64_t(size);
            if (ok) {
                in.next = data + at;
                in.buffer = 0;
                in.have = 0;
                in.padding = 0;
            }
        } else if (type == 1) {
            ok = walkSymbols(in, fixed.literals, fixed.distances);
        } else if (type == 2) {
            ok =
                readDynamicCodes(in, &literals, &distances) && walkSymbols(in, literals, distances);
        }
        if (!ok || in.position() > std::int64_t(size) * 8)
            return false;
        if (final) {
            end->lastHeader = header;
            end->end = in.position();
            return (end->end + 7) / 8 == std::int64_t(size);
        }
    }
}

} // namespace qw
