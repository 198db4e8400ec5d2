/*
 * Lists a folder tree and later reopens its files, making sure that what is read is what was
 * listed. List walks down through open folder descriptors instead of full paths, so renaming a
 * parent cannot redirect it, and records a FileState with each entry. OpenListedFile compares that
 * state after opening, and CheckUnchanged compares it again once the caller has read the file.
 * Every failure is thrown as std::runtime_error through Fail.
 */
#include "tools/pack/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <wx/string.h>

namespace {

[[noreturn]] void Fail(const std::string& text) {
    throw std::runtime_error(text);
}

std::string ErrnoText() {
    return std::strerror(errno);
}

// wxString::FromUTF8 returns an empty string for invalid input, so truly empty input has to be
// accepted first.
bool IsUtf8(const std::string& bytes) {
    return bytes.empty() || !wxString::FromUTF8(bytes.data(), bytes.size()).empty();
}

int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileState StateOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
            S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0,
            Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

std::vector<std::string> Names(int folder, const std::string& shown) {
    // The stream takes its own descriptor, so the folder's stays open.
    const int copy = ::dup(folder);
    // On success the stream owns copy and closes it; on failure copy is still ours to close. A
    // duplicate shares its read position with the original, so a second listing of the same
    // descriptor would start where this one stopped.
    std::unique_ptr<DIR, DirCloser> dir(copy < 0 ? nullptr : ::fdopendir(copy));
    if (!dir) {
        if (copy >= 0) {
            ::close(copy);
        }
        Fail("cannot read the folder " + shown + ": " + ErrnoText());
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared again before each call because the loop body may set it.
    errno = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    if (errno != 0) {
        Fail("cannot read the folder " + shown + ": " + ErrnoText());
    }
    // The system returns names in no fixed order; sorting makes the listing repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Appends each folder just before its contents. The order is therefore by name within each folder,
// not by full path: "a", "a/x", "a.txt", although '.' sorts before '/'.
void List(int folder, const std::string& base, const std::string& relative,
          std::vector<FolderEntry>& entries) {
    const std::string shown = relative.empty() ? base : base + "/" + relative;
    for (const std::string& name : Names(folder, shown)) {
        const std::string child = relative.empty() ? name : relative + "/" + name;
        const std::string path = base + "/" + child;
        if (!IsUtf8(name)) {
            Fail("the name of " + path + " is not UTF-8");
        }
        struct stat info {};
        // Describes a link itself, not its target; otherwise the link test below could never
        // match.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            Fail("cannot read " + path + ": " + ErrnoText());
        }
        if (S_ISLNK(info.st_mode)) {
            Fail("symbolic links cannot be packed (copy the file instead): " + path);
        }
        const bool directory = S_ISDIR(info.st_mode);
        if (!directory && !S_ISREG(info.st_mode)) {
            Fail("only folders and regular files can be packed: " + path);
        }
        entries.push_back({child, directory, directory ? 0 : static_cast<uint64_t>(info.st_size),
                           static_cast<unsigned>(info.st_mode), static_cast<int64_t>(info.st_mtime),
                           StateOf(info)});
        if (!directory) {
            continue;
        }
        FileDescriptor sub(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (!sub.IsOpen() || ::fstat(sub.get(), &opened) != 0) {
            Fail("cannot read the folder " + path + ": " + ErrnoText());
        }
        // The name may have been given to another folder between fstatat and openat; device and
        // inode show whether both saw the same one.
        if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
            Fail(path + " changed while it was listed");
        }
        // One descriptor stays open for each level of depth.
        List(sub.get(), base, child, entries);
    }
}

}  // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    const FileDescriptor root = OpenGameFolder(folder);
    List(root.get(), folder, "", entries);
    return entries;
}

FileDescriptor OpenGameFolder(const std::string& folder) {
    // No O_NOFOLLOW here: the game folder itself may be given as a link.
    FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen()) {
        Fail("cannot read the folder " + folder + ": " + ErrnoText());
    }
    return root;
}

FileDescriptor OpenListedFile(int root, const FolderEntry& entry) {
    FileDescriptor current;
    int at = root;
    size_t start = 0;
    while (true) {
        const size_t slash = entry.name.find('/', start);
        const bool last = slash == std::string::npos;
        // "data/maps/a.pak" is opened as "data", "maps", then "a.pak". O_NOFOLLOW covers just the
        // last part of a path, so each part needs its own open.
        const std::string part = entry.name.substr(start, last ? std::string::npos : slash - start);
        // Non-blocking: a FIFO put in the file's place must not hold the packer.
        const int flags =
            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK | O_NOCTTY : O_DIRECTORY);
        FileDescriptor next(::openat(at, part.c_str(), flags));
        if (!next.IsOpen()) {
            Fail("cannot open " + entry.name + " without following a link: " + ErrnoText());
        }
        // Only now may the parent's descriptor be let go, as the open above was relative to it.
        // root stays the caller's.
        current = std::move(next);
        at = current.get();
        if (last) {
            break;
        }
        start = slash + 1;
    }
    // Asks the open descriptor, not the path, so the file checked is the one the caller reads.
    struct stat info {};
    if (::fstat(current.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !(StateOf(info) == entry.state)) {
        Fail(entry.name +
             " changed after it was listed: pack again when nothing writes to the "
             "game folder");
    }
    // Now known to be a regular file, it goes back to ordinary blocking reads.
    const int status = ::fcntl(current.get(), F_GETFL);
    if (status < 0 || ::fcntl(current.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        Fail("cannot read " + entry.name + ": " + ErrnoText());
    }
    return current;
}

void CheckUnchanged(int fd, const FolderEntry& entry) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(StateOf(info) == entry.state)) {
        Fail(entry.name +
             " changed while it was packed: pack again when nothing writes to the "
             "game folder");
    }
}
