// The system calls the POSIX file code makes again when a signal cuts
// them short, shared by the input and output sides.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "text/cancel_check.h"

namespace velmora {

// open(2), again after EINTR unless the caller's flag (when given) was set
// meanwhile; then -1 with errno EINTR and *cancelled set.
inline int open_retrying(const char* path, int flags, mode_t mode = 0, const int* cancel = nullptr,
                         bool* cancelled = nullptr) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
        if (cancel_requested(cancel)) {
            if (cancelled) *cancelled = true;
            return -1;
        }
    }
}

// close(2), whose EINTR leaves the descriptor closed on Linux.
inline bool close_fd(int fd) { return ::close(fd) == 0 || errno == EINTR; }

}  // namespace velmora
