#include "download/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <minizip/unzip.h>
#include <wx/filename.h>
#include <zlib.h>

#include "download/archive_reader.h"
#include "download/file_descriptor.h"
#include "kiln/log/logger.h"
#include "platform/confined_path.h"

namespace {

// Inflated data goes straight from zlib into this block and on to the file.
constexpr unsigned kBlock = 1 << 17;
// The longest name a zip entry can carry, plus its terminator.
constexpr size_t kNameBuffer = 65536;
constexpr unsigned kUnixHost = 3;

struct ArchiveCloser {
    void operator()(void* archive) const { unzClose(archive); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

Archive Open(const wxString& path, ArchiveReader& reader) {
    const std::string narrow(path.utf8_str());
    return Archive(unzOpen2_64(narrow.c_str(), reader.Functions()));
}

wxString EntryName(const char* bytes) {
    wxString name = wxString::FromUTF8(bytes);
    if (name.empty() && bytes[0] != '\0') {
        name = wxString::From8BitData(bytes);
    }
    return name;
}

bool MakeFolders(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error && std::filesystem::is_directory(folder, error);
}

// Permission bits an archive made on Unix stores for the entry, if any.
bool UnixMode(const unz_file_info64& info, mode_t& mode) {
    if ((info.version >> 8) != kUnixHost) {
        return false;
    }
    const auto full = static_cast<mode_t>(info.external_fa >> 16);
    // Links and devices are written as plain files; their bits mean nothing here.
    const mode_t type = full & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) {
        return false;
    }
    const mode_t stored = full & 0777;
    if (stored == 0) {
        return false;
    }
    mode = stored;
    return true;
}

// Copies the current (opened) entry into fd; false on a read or write error.
bool CopyEntry(unzFile archive, int fd, const wxString& name, std::vector<char>& block,
               const std::function<void()>& checkpoint,
               const std::function<void(uint64_t)>& written) {
    for (;;) {
        checkpoint();
        const int got = unzReadCurrentFile(archive, block.data(), kBlock);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            Logger::ErrorLog(
                wxString::Format("Fail to read file in compressed file : %s [%d]", name, got));
            return false;
        }
        if (WriteFully(fd, block.data(), static_cast<size_t>(got)) != static_cast<size_t>(got)) {
            Logger::ErrorLog("Can't write file on extracting");
            return false;
        }
        written(static_cast<uint64_t>(got));
    }
}

// A stored entry needs no inflating: its bytes are read straight from the
// archive in large blocks (minizip would pass them through 16 KiB steps and an
// extra copy) and checked against the stored checksum here.
bool CopyStored(unzFile archive, int archiveFd, const unz_file_info64& info, int fd,
                const wxString& name, std::vector<char>& block,
                const std::function<void()>& checkpoint,
                const std::function<void(uint64_t)>& written) {
    auto offset = static_cast<off_t>(unzGetCurrentFileZStreamPos64(archive));
    uint64_t left = info.compressed_size;
    uLong crc = crc32(0L, Z_NULL, 0);
    while (left > 0) {
        checkpoint();
        const size_t step = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        const ssize_t got = ::pread(archiveFd, block.data(), step, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            Logger::ErrorLog("Fail to read file in compressed file : " + name);
            return false;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(got));
        if (WriteFully(fd, block.data(), static_cast<size_t>(got)) != static_cast<size_t>(got)) {
            Logger::ErrorLog("Can't write file on extracting");
            return false;
        }
        offset += got;
        left -= static_cast<uint64_t>(got);
        written(static_cast<uint64_t>(got));
    }
    if (crc != info.crc) {
        Logger::ErrorLog("Checksum mismatch in compressed file : " + name);
        return false;
    }
    return true;
}

// Extracts the current entry to target; false when it did not arrive whole.
bool ExtractEntry(unzFile archive, int archiveFd, const unz_file_info64& info, const wxString& name,
                  const wxString& target, std::vector<char>& block,
                  const std::function<void()>& checkpoint,
                  const std::function<void(uint64_t)>& written, bool& fatal) {
    const std::string path(target.utf8_str());
    constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    // Most entries land in a folder that exists already: try first, make it after.
    FileDescriptor file(::open(path.c_str(), flags, 0666));
    if (file.get() < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        if (!MakeFolders(std::filesystem::path(path).parent_path().string())) {
            Logger::ErrorLog("Failed to make directory for extract");
            fatal = true;
            return false;
        }
        file.Reset(::open(path.c_str(), flags, 0666));
    }
    if (file.get() < 0) {
        Logger::ErrorLog("Can't create file on extracting");
        fatal = true;
        return false;
    }
    if (unzOpenCurrentFilePassword(archive, nullptr) != UNZ_OK) {
        Logger::ErrorLog("Can't open file in compressed file");
        return false;
    }
    const bool stored = info.compression_method == 0 && (info.flag & 1) == 0 &&
                        info.compressed_size == info.uncompressed_size && archiveFd >= 0;
    bool whole =
        stored ? CopyStored(archive, archiveFd, info, file.get(), name, block, checkpoint, written)
               : CopyEntry(archive, file.get(), name, block, checkpoint, written);
    if (unzCloseCurrentFile(archive) == UNZ_CRCERROR) {
        Logger::ErrorLog("Checksum mismatch in compressed file : " + name);
        whole = false;
    }
    mode_t mode = 0;
    if (UnixMode(info, mode)) {
        (void)::fchmod(file.get(), mode);
    }
    if (!file.Close()) {
        Logger::ErrorLog("Can't write file on extracting");
        whole = false;
    }
    return whole;
}

}  // namespace

uint64_t ArchiveSize(const wxString& archive) {
    ArchiveReader reader;
    const Archive zip = Open(archive, reader);
    if (!zip) {
        Logger::ErrorLog("Failed to open compressed file");
        return 0;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
        Logger::ErrorLog("Fail to get compressed file information");
        return 0;
    }
    uint64_t total = 0;
    for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            Logger::ErrorLog("Fail to get compressed file information for calculating size");
            break;
        }
        total += info.uncompressed_size;
        if (index + 1 < global.number_entry && unzGoToNextFile(zip.get()) != UNZ_OK) {
            break;
        }
    }
    return total;
}

bool ExtractArchive(const wxString& archive, const std::function<void()>& checkpoint,
                    const std::function<void(uint64_t)>& written) {
    ArchiveReader reader;
    const Archive zip = Open(archive, reader);
    if (!zip) {
        Logger::ErrorLog("Fail to open compressed file for extract");
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
        Logger::ErrorLog("Fail to get compressed file information for extract");
        return false;
    }
    const wxString base = wxFileName(archive).GetPath();
    std::vector<char> nameBuffer(kNameBuffer + 1);
    std::vector<char> block(kBlock);
    bool whole = true;
    for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
        checkpoint();
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, nameBuffer.data(), kNameBuffer, nullptr, 0,
                                    nullptr, 0) != UNZ_OK) {
            return false;
        }
        nameBuffer[std::min<size_t>(info.size_filename, kNameBuffer)] = '\0';
        const wxString name = EntryName(nameBuffer.data());
        const std::optional<wxString> target = JoinConfined(base, name);
        if (!target) {
            Logger::ErrorLog("Refused entry outside the archive's folder : " + name);
            whole = false;
        } else if (name.EndsWith("/") || name.EndsWith("\\")) {
            const std::string folder(target->utf8_str());
            if (!MakeFolders(folder)) {
                Logger::ErrorLog("Failed to make directory for extract");
                return false;
            }
            mode_t mode = 0;
            if (UnixMode(info, mode)) {
                // The folder must stay open to us for the entries inside it.
                (void)::chmod(folder.c_str(), mode | S_IRWXU);
            }
        } else {
            bool fatal = false;
            if (!ExtractEntry(zip.get(), reader.Descriptor(), info, name, *target, block,
                              checkpoint, written, fatal)) {
                whole = false;
                if (fatal) {
                    return false;
                }
            }
        }
        if (index + 1 < global.number_entry && unzGoToNextFile(zip.get()) != UNZ_OK) {
            Logger::ErrorLog("Fail to get next compressed file resource");
            return false;
        }
    }
    return whole;
}
