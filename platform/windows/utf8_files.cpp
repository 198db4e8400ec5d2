#include "platform/utf8_files.h"

#include <fcntl.h>
#include <io.h>
#include <unistd.h>

#include <cerrno>

#include "platform/windows/wide_path.h"

namespace utf8 {

int open(const char* path, int flags, mode_t mode) {
    return ::_wopen(WidePath(path).c_str(), flags, static_cast<int>(mode));
}

int stat(const char* path, struct stat* info) {
    return ::_wstat64(WidePath(path).c_str(), info);
}

// No symbolic links here (see posix_files.h).
int lstat(const char* path, struct stat* info) {
    return utf8::stat(path, info);
}

// Folders have no mode bits.
int mkdir(const char* path, mode_t) {
    return ::_wmkdir(WidePath(path).c_str());
}

int chmod(const char* path, mode_t mode) {
    return ::_wchmod(WidePath(path).c_str(), static_cast<int>(mode));
}

int unlink(const char* path) {
    return ::_wunlink(WidePath(path).c_str());
}

// The C run-time has no wide truncate: cut through a descriptor.
int truncate(const char* path, off_t length) {
    const int fd = utf8::open(path, O_WRONLY);
    if (fd < 0) {
        return -1;
    }
    const int result = ::ftruncate(fd, length);
    const int error = errno;
    ::_close(fd);
    errno = error;
    return result;
}

// The system's free-space call takes the path wide already.
int statvfs(const char* path, struct statvfs* info) {
    return ::statvfs(path, info);
}

int symlink(const char* target, const char* path) {
    return ::symlink(target, path);
}

}  // namespace utf8
