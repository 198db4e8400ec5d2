// A game folder listed, and its files opened again for packing, without
// following a symbolic link anywhere below the folder and without taking a
// file that changed after it was listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/file_descriptor.h"

// What identifies one state of a file: a rewrite of the same size still moves
// its times (the change time cannot be set back).
struct FileState {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileState&) const = default;
};

struct FolderEntry {
    std::string name;  // relative to the game folder, "/" separated, UTF-8
    bool directory = false;
    uint64_t size = 0;
    unsigned mode = 0;     // st_mode: type and permission bits
    int64_t modified = 0;  // seconds since the epoch
    FileState state;
};

// Every folder and regular file below folder, parents before children, in
// byte order of their names; each folder is read through the one listed
// above it, never through a link. Raises std::runtime_error for a symbolic
// link, a special file, a name that is not UTF-8 or anything unreadable.
std::vector<FolderEntry> ListFolder(const std::string& folder);

// Opens the game folder for OpenListedFile.
FileDescriptor OpenGameFolder(const std::string& folder);

// Opens the listed file below the folder open as root, walking its path one
// name at a time without following links. Raises std::runtime_error when it
// cannot be opened or is no longer the file listed (a link or another file
// now, another size or time).
FileDescriptor OpenListedFile(int root, const FolderEntry& entry);

// Raises std::runtime_error when the open file is no longer in the state it
// was listed in: call it after reading the file whole.
void CheckUnchanged(int fd, const FolderEntry& entry);
