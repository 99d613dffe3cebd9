#pragma once

#include <csignal>
#include <sys/resource.h>

namespace qw::test {

// Files past this size cannot be written while it is in force: a full disk, as the writers see
// it, with no need for a small file system.
struct FileSizeLimit {
    rlimit old{};
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN); // else the process is killed instead of write() failing
        getrlimit(RLIMIT_FSIZE, &old);
        const rlimit small{bytes, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

} // namespace qw::test
