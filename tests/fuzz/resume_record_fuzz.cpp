// The resume record, through the whole start-up check.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/log.h>

#include "config/resumer_info.h"

namespace {

std::string recordPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    wxLog::EnableLogging(false);
    char path[] = "/tmp/tidewell-resume-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(2);
    }
    close(fd);
    recordPath = path;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(recordPath.c_str(), "wb");
    if (!file) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    // A configuration of the record's own files, so the check goes past the
    // comparison whenever the record parses.
    std::vector<FileEntry> files;
    try {
        const ResumerInfo record = ReadResumeRecord(std::vector<char>(data, data + size));
        for (const ResumeEntry& entry : record.GetEntries()) {
            files.push_back({entry.group, entry.url, entry.hash, entry.id});
        }
    } catch (const std::runtime_error&) {
    }
    ResumerInfo info = CheckResume(recordPath, files);
    info.SetDownloadDir("/tmp/fuzz-downloads");
    return 0;
}
