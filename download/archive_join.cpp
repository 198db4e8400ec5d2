#include "download/archive_join.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <string>
#include <vector>

#include <wx/filename.h>

#include "download/file_descriptor.h"
#include "kiln/log/logger.h"

namespace {

// Large steps keep the copy at disk speed; each is still short enough for a
// stop request to be seen within a few milliseconds.
constexpr size_t kCopyStep = 16 << 20;
constexpr size_t kFallbackBlock = 1 << 20;

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Narrow(const wxString& text) {
    return std::string(text.utf8_str());
}

// Appends in to out at offset; false on a read or write error.
bool CopyPiece(int in, int out, off_t& offset, const std::function<void()>& checkpoint) {
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        checkpoint();
        if (kernelCopy) {
            const ssize_t copied = ::copy_file_range(in, nullptr, out, &offset, kCopyStep, 0);
            if (copied > 0) {
                continue;
            }
            if (copied == 0) {
                return true;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                return false;
            }
            kernelCopy = false;
            buffer.resize(kFallbackBlock);
            continue;
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (WriteFully(out, buffer.data(), static_cast<size_t>(got), &offset) !=
            static_cast<size_t>(got)) {
            return false;
        }
    }
}

}  // namespace

bool JoinPieces(const wxString& archive, const std::function<void()>& checkpoint) {
    const wxFileName name(archive);
    if (name.GetExt().CmpNoCase("001") != 0) {
        return true;
    }
    wxFileName stem(name);
    stem.ClearExt();
    std::vector<std::string> pieces;
    for (int n = 1;; ++n) {
        const std::string candidate = Narrow(stem.GetFullPath() + wxString::Format(".%03d", n));
        if (!IsFile(candidate)) {
            break;
        }
        pieces.push_back(candidate);
    }
    if (pieces.size() < 2) {
        return true;
    }
    const FileDescriptor first(::open(pieces.front().c_str(), O_WRONLY));
    struct stat info {};
    if (first.get() < 0 || ::fstat(first.get(), &info) != 0) {
        Logger::ErrorLog("Fail to open first piece for joining : " + archive);
        return false;
    }
    // Until every piece is in, a stop or a failure puts the first piece back
    // as it was, so that a later run joins the same pieces again.
    const off_t original = info.st_size;
    off_t offset = original;
    try {
        for (size_t index = 1; index < pieces.size(); ++index) {
            checkpoint();
            const FileDescriptor piece(::open(pieces[index].c_str(), O_RDONLY));
            if (piece.get() < 0 || !CopyPiece(piece.get(), first.get(), offset, checkpoint)) {
                (void)::ftruncate(first.get(), original);
                Logger::ErrorLog("Fail to join piece : " + wxString::FromUTF8(pieces[index]));
                return false;
            }
        }
    } catch (...) {
        (void)::ftruncate(first.get(), original);
        throw;
    }
    // Deleting in order leaves a gap after the first piece once any piece is
    // gone, so no later run appends a piece twice.
    for (size_t index = 1; index < pieces.size(); ++index) {
        if (::unlink(pieces[index].c_str()) == 0) {
            continue;
        }
        Logger::ErrorLog("Fail to delete joined piece : " + wxString::FromUTF8(pieces[index]));
        if (index == 1) {
            (void)::ftruncate(first.get(), original);
            return false;
        }
        break;
    }
    return true;
}
