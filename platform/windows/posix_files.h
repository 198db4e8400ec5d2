// The POSIX file calls the engine uses that the Windows C run-time lacks,
// built on Win32. Given to every source of the Windows build (-include), so
// the engine's file code stays one text for both systems. Calls by path go
// through platform/utf8_files.h, which takes the engine's UTF-8 paths wide.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

// Windows raises no signal for a closed peer (sockets fail with an error);
// ignoring this number, as the test programs do, is then harmless.
#ifndef SIGPIPE
#define SIGPIPE 13
#endif

// Handles are not inherited by started programs.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif

// Windows files here are never symbolic links (creating them needs a
// privilege players do not have): lstat is stat, symlink fails with EPERM.
#ifndef S_IFLNK
#define S_IFLNK 0120000
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) (((mode)&S_IFMT) == S_IFLNK)
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
inline int lstat(const char* path, struct stat* info) {
    return stat(path, info);
}
int symlink(const char* target, const char* path);
// Folders have no mode bits.
inline int mkdir(const char* path, mode_t) {
    return mkdir(path);
}

// The C run-time maps ftruncate to its 64-bit form but not truncate.
#ifndef truncate
#define truncate truncate64
#endif

// Reads or writes at offset. Unlike POSIX, the descriptor's position moves
// too (Win32 does so on synchronous handles): the engine never mixes these
// with read or write on one descriptor.
ssize_t pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset);
// The process's environment as getenv reads it (the C run-time's copy).
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
// Flushes the file's data to the disk.
int fsync(int fd);
// The read-only attribute follows the owner's write bit.
int fchmod(int fd, mode_t mode);
// Makes a new folder from a UTF-8 name ending in "XXXXXX"; template receives it.
char* mkdtemp(char* pattern);
// No block reservation either: fails with ENOSYS, and the file grows as it is written.
#define FALLOC_FL_KEEP_SIZE 1
int fallocate(int fd, int mode, off_t offset, off_t length);
// No kernel copy on Windows: fails with ENOSYS, and callers copy themselves.
ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count,
                        unsigned flags);
