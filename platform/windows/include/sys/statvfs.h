// File-system sizes, from GetDiskFreeSpaceExW.
#pragma once

#include <cstdint>

struct statvfs {
    unsigned long f_bsize = 0;
    unsigned long f_frsize = 0;  // the unit of the counts: one byte here
    uint64_t f_blocks = 0;
    uint64_t f_bfree = 0;
    uint64_t f_bavail = 0;  // free to the caller
};

// path is UTF-8. -1 with errno when the volume cannot be asked.
int statvfs(const char* path, struct statvfs* info);
