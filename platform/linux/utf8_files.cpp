/*
 * Forwards calls unchanged to the system functions of the same names, so paths keep their bytes
 * and callers see the usual return values and errno. The leading "::" is essential: without it a
 * call would find the function in utf8 and recurse without end.
 */
#include "platform/utf8_files.h"

#include <fcntl.h>
#include <unistd.h>

namespace utf8 {

int open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

int stat(const char* path, struct stat* info) {
    return ::stat(path, info);
}

int lstat(const char* path, struct stat* info) {
    return ::lstat(path, info);
}

int mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}

int chmod(const char* path, mode_t mode) {
    return ::chmod(path, mode);
}

int unlink(const char* path) {
    return ::unlink(path);
}

int truncate(const char* path, off_t length) {
    return ::truncate(path, length);
}

int statvfs(const char* path, struct statvfs* info) {
    return ::statvfs(path, info);
}

int symlink(const char* target, const char* path) {
    return ::symlink(target, path);
}

}  // namespace utf8
