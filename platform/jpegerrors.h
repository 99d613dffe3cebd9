#pragma once

#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

namespace qw {

// libjpeg's fatal errors end in error_exit, which must not return: it jumps back to the setjmp
// of the call that failed, with the library's own words kept for the message.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void onJpegError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    cinfo->err->format_message(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// The line between damage and oddity: where libjpeg goes on with filler for pixel data it no
// longer has (the data ends, a marker cuts a scan short, it must skip to the next restart
// marker), the picture would be silently wrong, so the work ends like any error. Everything else
// libjpeg warns of and reads past (a bad Huffman code, extraneous bytes before a marker, a
// repeated or odd scan) is decoded as libjpeg decodes it, as djpeg shows it.
inline void onJpegDataWarning(j_common_ptr cinfo, int level) {
    if (level != -1)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
        onJpegError(cinfo);
    default:
        break;
    }
}

} // namespace qw
