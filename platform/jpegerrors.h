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

// libjpeg reports premature end of data and broken entropy data as warnings and goes on with
// filler; the picture would be silently wrong, so those end the work like any error.
inline void onJpegDataWarning(j_common_ptr cinfo, int level) {
    if (level != -1)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_HUFF_BAD_CODE:
        onJpegError(cinfo);
    default:
        break;
    }
}

} // namespace qw
