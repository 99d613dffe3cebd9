/*
 * Rewrites a progressive JPEG of one or three components as a sequential one in memory by copying
 * its DCT coefficients, so the picture is not decoded to pixels. Every APPn segment and comment of
 * the source is copied to the output, except the JFIF or Adobe segment libjpeg writes itself.
 * Calls share a static timed mutex, so only one holds its whole-picture coefficient arrays at a
 * time. libjpeg errors jump back to the setjmp in progressiveAsBaseline, which reports the message
 * and whether the memory limit was hit.
 */
#include "decode/jpegtranscode.h"

#include "decode/jpegstream.h"

#include "platform/jpegerrors.h"
#include "platform/jpegsource.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <jerror.h>
#include <memory>
#include <mutex>

namespace qw {

namespace {

// State in memory, not in locals, so a longjmp back leaves nothing indeterminate.
struct Transcoder {
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    JpegErrorManager errors{};
    // Set once the compressor has been created, so the destructor destroys it only then.
    bool compressing = false;
    // jpeg_mem_dest's output, grown by libjpeg and released with std::free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Transcoder() {
        in.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = onJpegError;
        errors.pub.emit_message = onJpegDataWarning;
        errors.message[0] = '\0';
        jpeg_create_decompress(&in);
    }
    ~Transcoder() {
        if (compressing)
            jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        std::free(buffer);
    }
};

// True when the marker has this code and its data begins with the signature's characters, without
// the terminating zero.
bool isMarker(const jpeg_saved_marker_ptr marker, int code, const char* signature) {
    const size_t length = std::strlen(signature);
    return marker->marker == code && marker->data_length >= length &&
           std::memcmp(marker->data, signature, length) == 0;
}

std::timed_mutex& oneAtATime() {
    static std::timed_mutex mutex;
    return mutex;
}

} // namespace

bool progressiveAsBaseline(std::FILE* stream, qint64 memoryLimit, qint64 copiedFrom,
                           QByteArray* baseline, QString* error, bool* overLimit,
                           const std::atomic<bool>* cancelled, QString* oddity) {
    baseline->clear();
    error->clear();
    *overLimit = false;
    auto t = std::make_unique<Transcoder>();
    auto watch = std::make_unique<JpegWatch>();
    // Deferred: the lock is taken only for a picture that needs transcoding. It lives in this
    // frame, so returning after the jump still releases it.
    std::unique_lock<std::timed_mutex> turn(oneAtATime(), std::defer_lock);
    if (setjmp(t->errors.jump)) {
        *error = QString::fromLocal8Bit(t->errors.message);
        if (watch->stopped)
            error->clear();
        *overLimit = t->errors.pub.msg_code == JERR_NO_BACKING_STORE ||
                     t->errors.pub.msg_code == JERR_OUT_OF_MEMORY;
        return false;
    }
    jpeg_decompress_struct& in = t->in;
    watchJpeg(in, *watch, cancelled);
    if (oddity)
        noteJpegOddities(in, oddity);
    useJpegFileSource(&in, stream);
    in.mem->max_memory_to_use = static_cast<long>(memoryLimit);
    // Every application segment and comment goes along (a colour profile above all).
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&in, JPEG_APP0 + m, 0xFFFF);
    jpeg_save_markers(&in, JPEG_COM, 0xFFFF);
    jpeg_read_header(&in, TRUE);
    // True with an empty result means the stream is left as it is.
    if (!in.progressive_mode || (in.num_components != 1 && in.num_components != 3))
        return true;
    // Below copiedFrom bytes of coefficients the picture is also left as it is.
    if (jpegCoefficientBytes(in) < copiedFrom)
        return true;
    // Waits in 10 ms steps so a cancel is seen while another call holds the turn.
    while (!turn.try_lock_for(std::chrono::milliseconds(10)))
        if (cancelled && *cancelled)
            return false;
    if (cancelled && *cancelled)
        return false;
    // Reads every scan into whole-picture coefficient arrays, within max_memory_to_use.
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);

    jpeg_compress_struct& out = t->out;
    // Shares the error manager, so a compression failure jumps to the same handler.
    out.err = in.err;
    jpeg_create_compress(&out);
    t->compressing = true;
    jpeg_mem_dest(&out, &t->buffer, &t->size);
    jpeg_copy_critical_parameters(&in, &out);
    out.optimize_coding = FALSE; // the standard tables: one pass, a copy only this join reads
    jpeg_write_coefficients(&out, coefficients);
    // libjpeg writes its own JFIF or Adobe segment where the colour space wants one.
    for (auto* marker = in.marker_list; marker; marker = marker->next) {
        if ((out.write_JFIF_header && isMarker(marker, JPEG_APP0, "JFIF")) ||
            (out.write_Adobe_marker && isMarker(marker, JPEG_APP0 + 14, "Adobe")))
            continue;
        jpeg_write_marker(&out, marker->marker, marker->data, marker->data_length);
    }
    jpeg_finish_compress(&out);
    // Reads on to the end marker: a file cut after its last scan is damaged here too.
    jpeg_finish_decompress(&in);
    *baseline = QByteArray(reinterpret_cast<const char*>(t->buffer), qsizetype(t->size));
    return true;
}

} // namespace qw
