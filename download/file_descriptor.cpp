/*
 * Closes descriptors and moves whole blocks through system calls that may transfer less than was
 * asked, each loop going on after the bytes already moved.
 */
#include "download/file_descriptor.h"

#include <unistd.h>
#include <cerrno>

bool FileDescriptor::Close() {
    // An fd of -1 counts as a successful close. fd becomes -1 even after a failed one, so that a
    // second call cannot close a number the system has since given to another file.
    const int result = fd >= 0 ? ::close(fd) : 0;
    fd = -1;
    return result == 0;
}

size_t WriteFully(int fd, const char* data, size_t n, off_t* offset) {
    size_t written = 0;
    while (written < n) {
        const ssize_t result = offset != nullptr
                                   ? ::pwrite(fd, data + written, n - written, *offset)
                                   : ::write(fd, data + written, n - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        // Zero ends the loop as an error does: repeating a call that moves nothing could spin
        // forever.
        if (result <= 0) {
            break;
        }
        written += static_cast<size_t>(result);
        if (offset != nullptr) {
            *offset += result;
        }
    }
    return written;
}

size_t ReadFully(int fd, char* data, size_t n, uint64_t offset) {
    size_t done = 0;
    while (done < n) {
        const ssize_t result =
            ::pread(fd, data + done, n - done, static_cast<off_t>(offset + done));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            break;
        }
        done += static_cast<size_t>(result);
    }
    return done;
}
