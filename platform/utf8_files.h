// File calls by the engine's paths, which are UTF-8 text. POSIX takes the
// bytes as they are; the Windows C run-time would read them in the system's
// code page (a player's "C:\Users\Jürgen" would not be found), so there they
// go to its wide calls.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace utf8 {

// As the POSIX calls of the same names, errno included.
int open(const char* path, int flags, mode_t mode = 0);
int stat(const char* path, struct stat* info);
int lstat(const char* path, struct stat* info);
int mkdir(const char* path, mode_t mode);
int chmod(const char* path, mode_t mode);
int unlink(const char* path);
int truncate(const char* path, off_t length);
int statvfs(const char* path, struct statvfs* info);
int symlink(const char* target, const char* path);

// A std::filesystem path from UTF-8 text and back (a plain char string would
// be read in the system's code page on Windows).
std::filesystem::path ToPath(std::string_view text);
std::string FromPath(const std::filesystem::path& path);

}  // namespace utf8
