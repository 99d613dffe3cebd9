#pragma once

#include <cstddef>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

namespace qw {

// libjpeg's own stdio source reads 4 KiB at a time, but libjpeg-turbo's fast Huffman decoder
// runs only while 512 bytes a block of the MCU are buffered (3 KiB for 4:2:0): with 4 KiB
// buffers it falls back to the slow decoder for most of every buffer. This source reads 64 KiB
// at a time, so the fast decoder does nearly all the work, and behaves otherwise as libjpeg's
// (an empty file is an error, data that ends early a warning followed by an end-of-image marker).
struct JpegFileSource {
    static constexpr std::size_t kBytes = 64 * 1024;
    jpeg_source_mgr pub;
    std::FILE* file;
    JOCTET* buffer;
    bool atStart;

    static void init(j_decompress_ptr cinfo) { self(cinfo)->atStart = true; }
    static boolean fill(j_decompress_ptr cinfo) {
        JpegFileSource* s = self(cinfo);
        std::size_t n = std::fread(s->buffer, 1, kBytes, s->file);
        if (n == 0) {
            if (s->atStart)
                ERREXIT(cinfo, JERR_INPUT_EMPTY);
            WARNMS(cinfo, JWRN_JPEG_EOF);
            s->buffer[0] = 0xFF;
            s->buffer[1] = JPEG_EOI;
            n = 2;
        }
        s->pub.next_input_byte = s->buffer;
        s->pub.bytes_in_buffer = n;
        s->atStart = false;
        return TRUE;
    }
    static void skip(j_decompress_ptr cinfo, long count) {
        jpeg_source_mgr* src = cinfo->src;
        if (count <= 0)
            return;
        while (count > long(src->bytes_in_buffer)) {
            count -= long(src->bytes_in_buffer);
            fill(cinfo);
        }
        src->next_input_byte += count;
        src->bytes_in_buffer -= std::size_t(count);
    }
    static void term(j_decompress_ptr) {}
    static JpegFileSource* self(j_decompress_ptr cinfo) {
        return reinterpret_cast<JpegFileSource*>(cinfo->src);
    }
};

// In place of jpeg_stdio_src: the source and its buffer live in the decompressor's pools.
inline void useJpegFileSource(j_decompress_ptr cinfo, std::FILE* file) {
    auto* s = static_cast<JpegFileSource*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegFileSource)));
    s->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, JpegFileSource::kBytes));
    s->file = file;
    s->atStart = true;
    s->pub.init_source = JpegFileSource::init;
    s->pub.fill_input_buffer = JpegFileSource::fill;
    s->pub.skip_input_data = JpegFileSource::skip;
    s->pub.resync_to_restart = jpeg_resync_to_restart;
    s->pub.term_source = JpegFileSource::term;
    s->pub.bytes_in_buffer = 0;
    s->pub.next_input_byte = nullptr;
    cinfo->src = &s->pub;
}

} // namespace qw
