#include "platform/utf8_files.h"

#include <fcntl.h>
#include <io.h>
#include <unistd.h>

#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "platform/windows/wide_path.h"

namespace utf8 {

int open(const char* path, int flags, mode_t mode) {
    return ::_wopen(WidePath(path).c_str(), flags, static_cast<int>(mode));
}

// Not the C run-time's stat, which refuses the long form's "?" as a wildcard.
// The engine reads the type and the size.
int stat(const char* path, struct stat* info) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES : ENOENT;
        return -1;
    }
    *info = {};
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const mode_t access = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    info->st_mode =
        static_cast<decltype(info->st_mode)>(folder ? S_IFDIR | access | 0111 : S_IFREG | access);
    info->st_nlink = 1;
    info->st_size = static_cast<off_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
    return 0;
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
