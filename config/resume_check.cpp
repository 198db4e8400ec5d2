#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "config/resumer_info.h"
#include "config/url_file_name.h"
#include "config/writable_path.h"
#include "kiln/log/logger.h"
#include "platform/utf8_files.h"

namespace {

// Sizes stay 0, paths and the download folder stay empty and loaded stays false, so the result
// describes a download that has not begun.
ResumerInfo FreshRecord(const std::vector<FileEntry>& files) {
    ResumerInfo fresh;
    for (const FileEntry& file : files) {
        ResumeEntry entry;
        entry.group = file.group;
        entry.id = file.id;
        entry.url = file.url;
        entry.hash = file.hash;
        fresh.GetEntries().push_back(entry);
    }
    return fresh;
}

bool FitsConfiguration(const ResumerInfo& loaded, const ResumerInfo& fresh) {
    // Without this test a record with an extra entry would pass, as the loop below looks up just
    // the configured urls.
    if (loaded.GetEntries().size() != fresh.GetEntries().size()) {
        return false;
    }
    // The first recorded entry of each url, ignoring case; a lookup per
    // configured file keeps the check linear in the number of entries.
    std::unordered_map<std::wstring, const ResumeEntry*> byUrl;
    for (const ResumeEntry& entry : loaded.GetEntries()) {
        byUrl.emplace(entry.url.Lower().ToStdWstring(), &entry);
    }
    for (const ResumeEntry& wanted : fresh.GetEntries()) {
        const auto found = byUrl.find(wanted.url.Lower().ToStdWstring());
        if (found == byUrl.end() || !found->second->hash.IsSameAs(wanted.hash, false)) {
            return false;
        }
    }
    return true;
}

// Updates downloaded_size of files that are gone.
bool AgreesWithDisk(ResumerInfo& loaded) {
    const wxString& folder = loaded.GetDownloadDir();
    if (!wxDirExists(folder) || !IsWritablePath(folder)) {
        return false;
    }
    for (ResumeEntry& entry : loaded.GetEntries()) {
        // A size no file has (an unknown one written as -1 by older versions)
        // or fewer bytes than are stored would refuse every start.
        if (entry.file_size > static_cast<uint64_t>(INT64_MAX) ||
            (entry.file_size != 0 && entry.downloaded_size > entry.file_size)) {
            return false;
        }
        std::optional<wxString> path = LocalPathForUrl(folder, entry.url);
        if (!path) {
            Logger::ErrorLog("No file name inside the download folder for : " + entry.url);
            return false;
        }
        if (!wxFileExists(*path)) {
            entry.downloaded_size = 0;
            entry.segments.Clear();
            continue;
        }
        wxULongLong size = wxFileName::GetSize(*path);
        if (size == wxInvalidSize || size.GetValue() < entry.downloaded_size) {
            return false;
        }
        // Segments the file does not reach are fetched again; one that
        // touches the prefix extends it.
        ByteRanges stored = entry.segments;
        stored.CutAt(size.GetValue());
        stored.Add(0, entry.downloaded_size);
        entry.downloaded_size = stored.PrefixEnd();
        entry.segments = ByteRanges();
        for (const auto& range : stored.Ranges()) {
            if (range.first > entry.downloaded_size) {
                entry.segments.Add(range.first, range.end);
            }
        }
        // The record is written while the download runs: bytes that arrived
        // after it (before a kill or a power loss) are cut off again.
        const uint64_t kept = std::max(entry.downloaded_size, entry.segments.End());
        if (size.GetValue() > kept &&
            utf8::truncate(path->utf8_str(), static_cast<off_t>(kept)) != 0) {
            return false;
        }
    }
    return true;
}

ResumerInfo CheckedRecord(const wxString& path, const ResumerInfo& fresh) {
    if (!wxFileExists(path) || !IsWritablePath(path)) {
        throw std::runtime_error("file not found");
    }
    ResumerInfo loaded = LoadResumeFile(path);
    // Compared before the disk is looked at, because AgreesWithDisk can shorten files and must not
    // do so for a record of another configuration.
    if (!FitsConfiguration(loaded, fresh)) {
        throw std::runtime_error("inconsistent information");
    }
    if (!AgreesWithDisk(loaded)) {
        throw std::runtime_error("invalid resume file");
    }
    loaded.loaded = true;
    return loaded;
}

}  // namespace

ResumerInfo CheckResume(const wxString& path, const std::vector<FileEntry>& files) {
    ResumerInfo fresh = FreshRecord(files);
    try {
        return CheckedRecord(path, fresh);
    } catch (const std::runtime_error& error) {
        Logger::DebugLog("Check resume : " + wxString::FromUTF8(error.what()));
    }
    return fresh;
}
