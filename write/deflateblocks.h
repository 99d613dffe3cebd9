#pragma once

#include <cstddef>
#include <cstdint>

namespace qw {

// Where a raw deflate stream's blocks lie, in bits from its start (bit 0 is the first byte's
// lowest): the header of its last block (the one whose final bit is set) and the end of that
// block's end-of-block code.
struct DeflateEnd {
    std::int64_t lastHeader = 0;
    std::int64_t end = 0;
};

// Walks the stream's blocks by their Huffman codes alone, writing nothing out: what a joiner of
// separately compressed pieces needs to know, at a fraction of inflating them. False when the
// data is not a whole, valid deflate stream that ends within its last byte.
bool findDeflateEnd(const unsigned char* data, std::size_t size, DeflateEnd* end);

} // namespace qw
