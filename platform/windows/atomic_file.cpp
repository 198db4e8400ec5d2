/*
 * Replaces a file by writing a new one beside it, flushing and closing that, then renaming it over
 * the target, so a write that fails leaves the target's old contents in place. WriteAll does the
 * writing, and ErrnoOf turns the Windows error into the errno that callers see with a false
 * result.
 */
#include "platform/atomic_file.h"

#include <windows.h>

#include <cerrno>
#include <memory>

#include "platform/windows/wide_path.h"

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
            return ENOENT;
        case ERROR_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in 32 bits, so a call gets at most 1 GiB: 2.5 GiB go out as 1, 1 and
        // 0.5 GiB when each write completes.
        const DWORD chunk =
            bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // Success with nothing written counts as failure, or the loop would never end.
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

// MoveFileExW replaces the target in one step (on NTFS, a rename in place).
// The mode has no meaning here beyond the owner's write bit.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    const std::wstring target = WidePath(path);
    if (target.empty()) {
        errno = ENOENT;
        return false;
    }
    std::wstring temporary;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                    std::to_wstring(GetTickCount64() + attempt) + L".tmp";
        // CREATE_NEW refuses a name already in use, so no other writer's file is overwritten; only
        // that refusal leads to another name.
        raw = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            errno = ErrnoOf(GetLastError());
            return false;
        }
    }
    if (raw == INVALID_HANDLE_VALUE) {
        errno = EEXIST;
        return false;
    }
    std::unique_ptr<void, HandleCloser> file(raw);
    bool written = WriteAll(raw, bytes) && FlushFileBuffers(raw);
    // Read before the handle closes, as CloseHandle may replace the last error.
    DWORD error = written ? ERROR_SUCCESS : GetLastError();
    // The file was opened without sharing, so the rename needs it closed.
    file.reset();
    if (written && (mode & 0200) == 0) {
        SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    if (written && MoveFileExW(temporary.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    if (written) {
        error = GetLastError();
    }
    DeleteFileW(temporary.c_str());
    errno = ErrnoOf(error);
    return false;
}
