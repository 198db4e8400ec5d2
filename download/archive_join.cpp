#include "download/archive_join.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <string>
#include <vector>

#include <wx/filename.h>

#include "download/file_descriptor.h"
#include "download/join_record.h"
#include "download/piece_remover.h"
#include "kiln/log/logger.h"
#include "platform/utf8_files.h"

namespace {

constexpr size_t kFallbackBlock = 1 << 20;

std::string Narrow(const wxString& text) {
    return std::string(text.utf8_str());
}

wxString Wide(const std::string& text) {
    return wxString::FromUTF8(text);
}

// The size of the regular file at path, or -1.
// Undoes a failed append. If even that fails, the join record still tells the
// next start where the first piece ends.
void CutBack(int fd, off_t size) {
    [[maybe_unused]] const int result = ::ftruncate(fd, size);
}

off_t FileSize(const std::string& path) {
    struct stat info {};
    return utf8::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
}

// Appends in to out at offset; false on a read or write error.
bool CopyPiece(int in, int out, off_t& offset, size_t step,
               const std::function<void()>& checkpoint) {
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        checkpoint();
        if (kernelCopy) {
            const ssize_t copied = ::copy_file_range(in, nullptr, out, &offset, step, 0);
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
            buffer.resize(std::min(step, kFallbackBlock));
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

// Appends piece (of the recorded size) to first at start, which first reaches
// or passes; false, with first cut back to start, when it cannot.
bool AppendPiece(int first, off_t firstSize, off_t start, const std::string& piecePath,
                 off_t pieceSize, const JoinSteps& steps, const std::function<void()>& checkpoint) {
    const FileDescriptor piece(utf8::open(piecePath.c_str(), O_RDONLY));
    struct stat info {};
    if (!piece.IsOpen() || ::fstat(piece.get(), &info) != 0 || info.st_size != pieceSize) {
        Logger::ErrorLog("Fail to join piece, missing or changed : " + Wide(piecePath));
        return false;
    }
    // Bytes of an earlier, unfinished attempt at this piece.
    if (!ShrinkTo(first, firstSize, start, steps.release, checkpoint)) {
        Logger::ErrorLog("Fail to cut back first piece : " + Wide(piecePath));
        return false;
    }
    // Reserving the blocks at once is faster than growing the file step by
    // step, and a full disk shows before anything is copied. The size stays,
    // so it still tells how far the copy came.
    if (::fallocate(first, FALLOC_FL_KEEP_SIZE, start, pieceSize) != 0 && errno == ENOSPC) {
        Logger::ErrorLog("Fail to join piece, disk full : " + Wide(piecePath));
        CutBack(first, start);
        return false;
    }
    off_t offset = start;
    if (!CopyPiece(piece.get(), first, offset, steps.copy, checkpoint) ||
        offset != start + pieceSize) {
        Logger::ErrorLog("Fail to join piece : " + Wide(piecePath));
        CutBack(first, start);
        return false;
    }
    return true;
}

}  // namespace

bool JoinPieces(const wxString& archive, const std::function<void()>& checkpoint,
                const JoinSteps& steps) {
    const wxFileName name(archive);
    if (name.GetExt().CmpNoCase("001") != 0) {
        return true;
    }
    wxFileName stem(name);
    stem.ClearExt();
    const auto pieceName = [&stem](size_t number) {
        return Narrow(stem.GetFullPath() + wxString::Format(".%03d", static_cast<int>(number)));
    };
    const std::string firstPath = Narrow(archive);
    const std::string recordPath = JoinRecordPath(firstPath);

    JoinRecord record;
    switch (ReadJoinRecord(recordPath, record)) {
        case JoinRecordRead::Unreadable:
            Logger::ErrorLog("Fail to read join record : " + Wide(recordPath));
            return false;
        case JoinRecordRead::Read:
            break;
        case JoinRecordRead::Missing: {
            const off_t firstSize = FileSize(firstPath);
            for (size_t number = 2; firstSize >= 0; ++number) {
                const off_t size = FileSize(pieceName(number));
                if (size < 0) {
                    break;
                }
                record.pieces.push_back(static_cast<uint64_t>(size));
            }
            if (record.pieces.empty()) {
                return true;
            }
            record.first = static_cast<uint64_t>(firstSize);
            if (!WriteJoinRecord(recordPath, record)) {
                Logger::ErrorLog("Fail to write join record : " + Wide(recordPath));
                return false;
            }
            break;
        }
    }

    const FileDescriptor first(utf8::open(firstPath.c_str(), O_WRONLY));
    struct stat info {};
    if (!first.IsOpen() || ::fstat(first.get(), &info) != 0) {
        Logger::ErrorLog("Fail to open first piece for joining : " + archive);
        return false;
    }
    off_t firstSize = info.st_size;
    PieceRemover remover(steps.release);
    auto start = static_cast<off_t>(record.first);
    for (size_t index = 0; index < record.pieces.size(); ++index) {
        const std::string piecePath = pieceName(index + 2);
        const auto pieceSize = static_cast<off_t>(record.pieces[index]);
        if (firstSize < start) {
            Logger::ErrorLog("Fail to join pieces, first piece shorter than recorded : " + archive);
            return false;
        }
        if (firstSize < start + pieceSize) {
            if (!AppendPiece(first.get(), firstSize, start, piecePath, pieceSize, steps,
                             checkpoint)) {
                return false;
            }
            firstSize = start + pieceSize;
        }
        // Its bytes are in the first piece: a kill from here on finds them there.
        remover.Remove(piecePath);
        start += pieceSize;
    }
    if (!remover.Finish(checkpoint)) {
        return false;
    }
    if (firstSize != start) {
        Logger::ErrorLog("Fail to join pieces, first piece longer than recorded : " + archive);
        return false;
    }
    if (utf8::unlink(recordPath.c_str()) != 0) {
        Logger::ErrorLog("Fail to delete join record : " + Wide(recordPath));
    }
    return true;
}
