#include "tools/report_service/report_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <json/writer.h>

std::string OneLineJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

ReportLog::~ReportLog() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool ReportLog::Open(const std::string& path, std::string& error) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReportLog::Append(const Json::Value& line) {
    const std::string text = OneLineJson(line) + '\n';
    std::lock_guard<std::mutex> lock(guard);
    // One write per line: with O_APPEND a reader never sees half a line of
    // a report, and other writers of the file do not cut into it.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}
