/*
 * Writes JSON values to a file, one per line, and reads such a file back into dashboard figures.
 * ReportLog keeps one descriptor from Open until its destructor, and threads share it under the
 * mutex. ReadLogStats opens the path for itself, needs no ReportLog, and passes over a line it
 * cannot parse.
 */
#include "tools/report_service/report_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include <json/reader.h>
#include <json/writer.h>

namespace {

// "2026-12-20T14:05:09Z" as seconds since the epoch; -1 when it is not one.
std::time_t ParseUtcStamp(const std::string& text) {
    // strptime keeps no zone, and timegm, unlike mktime, takes the parts as UTC whatever the local
    // zone: "1970-01-02T00:00:00Z" gives 86400.
    std::tm parts{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return end != nullptr && *end == '\0' ? timegm(&parts) : -1;
}

}  // namespace

std::string OneLineJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer leave out line breaks, and a break inside a string is
    // escaped, so one value can't spread over two lines.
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
    // write may take only part of the text. The loop resumes at done with the lock still held, so
    // no other thread's Append gets in between.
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

bool ReadLogStats(const std::string& path, DashboardStats& stats, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string line;
    while (std::getline(in, line)) {
        Json::Value value;
        std::string ignored;
        // The order of the tests matters: jsoncpp does not allow a lookup by name in an array or a
        // string, so isObject comes before "received".
        if (!reader->parse(line.data(), line.data() + line.size(), &value, &ignored) ||
            !value.isObject() || !value["received"].isString()) {
            continue;
        }
        DashboardRow row;
        row.endpoint = value["endpoint"].asString();
        row.received = ParseUtcStamp(value["received"].asString());
        row.fields = FieldsOf(value["report"]);
        if (row.received >= 0) {
            stats.Add(row);
        }
    }
    return true;
}
