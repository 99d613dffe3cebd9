#pragma once

#include <csetjmp>
#include <cstdio>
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

} // namespace qw
