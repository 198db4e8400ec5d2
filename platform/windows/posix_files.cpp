/*
 * Supplies POSIX-style file, environment and volume calls on top of Win32 and the C run-time.
 * Calls on a descriptor fetch the Win32 handle behind it, while calls on a path first turn UTF-8
 * into UTF-16 through WidePath. Failures come back in the POSIX manner, as -1 or a null pointer
 * with errno set. Calls with no counterpart here fail with a fixed errno, except fchmod, which
 * reports success and does nothing.
 */
#include "platform/windows/posix_files.h"

#include "platform/windows/wide_path.h"

#include <sys/statvfs.h>
#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The handle still belongs to the descriptor, so callers here must not close it.
HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Splits a 64-bit offset into the two 32-bit halves Win32 takes: 0x100000005 becomes Offset 5 and
// OffsetHigh 1. Callers reject negative offsets first.
OVERLAPPED At(off_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return position;
}

// From this length on a path takes the long form: near the old limit of 260
// characters, a name added to it (a temporary file's) would not fit.
constexpr size_t kLongPath = 200;

// Win32 counts are 32 bits wide, so a larger request is cut to INT_MAX bytes. pread and pwrite may
// therefore move less than was asked, and their callers must go by the returned count.
DWORD Chunk(size_t count) {
    return count > INT_MAX ? INT_MAX : static_cast<DWORD>(count);
}

}  // namespace

std::wstring WideText(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return std::wstring();
    }
    const int length = static_cast<int>(text.size());
    // The first call measures, the second converts. As the length is given, no terminator is
    // counted in size, and malformed UTF-8 makes the call return 0 instead of putting in
    // replacement characters.
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<size_t>(size) : 0, L'\0');
    if (size <= 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length,
                                         wide.data(), size) != size) {
        return std::wstring();
    }
    return wide;
}

// The long form takes every name literally, so the path is made whole and
// absolute first ("/" to "\", "." and ".." resolved).
std::wstring WidePath(std::string_view text) {
    const std::wstring wide = WideText(text);
    if (wide.size() < kLongPath || wide.rfind(L"\\\\?\\", 0) == 0) {
        return wide;
    }
    // With no buffer the call returns the size including the terminator; with one it returns the
    // length without it. So length >= size means the path did not fit after all, for instance
    // because the current folder changed in between.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size > 0 ? GetFullPathNameW(wide.c_str(), size, full.data(), nullptr) : 0;
    if (length == 0 || length >= size) {
        return wide;
    }
    full.resize(length);
    if (full.size() > 2 && full[1] == L':' && full[2] == L'\\') {
        return L"\\\\?\\" + full;
    }
    // A share path loses its two leading backslashes: "\\server\share\a" becomes
    // "\\?\UNC\server\share\a". Device paths such as "\\.\..." are left alone.
    if (full.rfind(L"\\\\", 0) == 0 && full.size() > 2 && full[2] != L'.' && full[2] != L'?') {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return wide;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    HANDLE file = HandleOf(fd);
    if (file == INVALID_HANDLE_VALUE || offset < 0) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED position = At(offset);
    DWORD got = 0;
    if (!ReadFile(file, buffer, Chunk(count), &got, &position)) {
        // A read that starts at or past the end fails with this error when an offset is given,
        // whereas POSIX callers expect a count of 0.
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(got);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    HANDLE file = HandleOf(fd);
    if (file == INVALID_HANDLE_VALUE || offset < 0) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED position = At(offset);
    DWORD put = 0;
    if (!WriteFile(file, buffer, Chunk(count), &put, &position)) {
        errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
        return -1;
    }
    return static_cast<ssize_t>(put);
}

int fsync(int fd) {
    HANDLE file = HandleOf(fd);
    // FlushFileBuffers needs a handle with write access, so a descriptor opened only for reading
    // fails here.
    if (file == INVALID_HANDLE_VALUE || !FlushFileBuffers(file)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int fchmod(int, mode_t) {
    // Attributes are set by name on Windows (chmod); a descriptor cannot.
    return 0;
}

char* mkdtemp(char* pattern) {
    const size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    ULONGLONG seed = GetTickCount64() ^ (static_cast<ULONGLONG>(GetCurrentProcessId()) << 20);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = length - 6; i < length; ++i) {
            // A linear congruential step. The letter is taken from the high bits, since the low
            // bits of such a generator repeat after short periods.
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            pattern[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        if (CreateDirectoryW(WidePath(pattern).c_str(), nullptr)) {
            return pattern;
        }
        // Only a name already taken is worth another try; a missing parent or denied access would
        // fail the same way each time.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    errno = EEXIST;
    return nullptr;
}

int symlink(const char*, const char*) {
    errno = EPERM;
    return -1;
}

int setenv(const char* name, const char* value, int overwrite) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
        errno = EINVAL;
        return -1;
    }
    // An existing value is kept and the call still counts as a success.
    if (!overwrite && std::getenv(name) != nullptr) {
        return 0;
    }
    // An empty value would remove the variable here.
    return _putenv_s(name, value) == 0 ? 0 : (errno = EINVAL, -1);
}

int unsetenv(const char* name) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
        errno = EINVAL;
        return -1;
    }
    return _putenv_s(name, "") == 0 ? 0 : (errno = EINVAL, -1);
}

int fallocate(int, int, off_t, off_t) {
    errno = ENOSYS;
    return -1;
}

ssize_t copy_file_range(int, off_t*, int, off_t*, size_t, unsigned) {
    errno = ENOSYS;
    return -1;
}

int statvfs(const char* path, struct statvfs* info) {
    const std::wstring wide = WidePath(path);
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    if (wide.empty() || !GetDiskFreeSpaceExW(wide.c_str(), &available, &total, &free)) {
        errno = ENOENT;
        return -1;
    }
    *info = {};
    info->f_bsize = 1;
    info->f_frsize = 1;
    info->f_blocks = total.QuadPart;
    info->f_bfree = free.QuadPart;
    // Can be less than f_bfree where the user has a disk quota.
    info->f_bavail = available.QuadPart;
    return 0;
}
