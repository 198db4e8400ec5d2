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
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // A line torn by a crash or a full disk would swallow the next one.
    const off_t whole = WholeLinesEnd();
    if (whole < 0 || !CutBack(whole)) {
        error = "cannot cut the torn last line of " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

off_t ReportLog::WholeLinesEnd() const {
    off_t end = ::lseek(fd, 0, SEEK_END);
    char block[4096];
    while (end > 0) {
        const off_t start = end > static_cast<off_t>(sizeof block) ? end - sizeof block : 0;
        const ssize_t got = ::pread(fd, block, static_cast<size_t>(end - start), start);
        if (got != end - start) {
            return -1;
        }
        for (ssize_t i = got; i > 0; --i) {
            if (block[i - 1] == '\n') {
                return start + i;
            }
        }
        end = start;
    }
    return 0;
}

bool ReportLog::CutBack(off_t size) {
    if (::lseek(fd, 0, SEEK_END) == size) {
        return true;
    }
    return ::ftruncate(fd, size) == 0;
}

bool ReportLog::Append(const Json::Value& line) {
    const std::string text = OneLineJson(line) + '\n';
    std::lock_guard<std::mutex> lock(guard);
    // A write that failed part way (a full disk) is cut back before anything
    // else is written; until then nothing is.
    if (torn >= 0) {
        if (!CutBack(torn)) {
            return false;
        }
        torn = -1;
    }
    const off_t before = ::lseek(fd, 0, SEEK_END);
    // One write per line: with O_APPEND a reader never sees half a line of
    // a report, and other writers of the file do not cut into it.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            if (done > 0 && !CutBack(before)) {
                torn = before;
            }
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

namespace {

// The "received" second of the first whole line at or after offset, the
// line's start in start; -1 at the end or for a line without one.
std::time_t ReceivedAt(std::ifstream& in, std::streamoff offset, std::streamoff& start) {
    in.clear();
    in.seekg(offset);
    std::string line;
    if (offset > 0) {
        std::getline(in, line);  // the rest of a line begun before
    }
    start = in.tellg();
    if (!std::getline(in, line)) {
        return -1;
    }
    const size_t at = line.find("\"received\":\"");
    return at == std::string::npos ? -1 : ParseUtcStamp(line.substr(at + 12, 20));
}

}  // namespace

bool FeedLog(const std::string& path, std::time_t since, std::streamoff end,
             const std::function<void(const DashboardRow&)>& feed, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Lines are appended as reports arrive: the window begins at the first
    // line received since, found by halving the file instead of reading it.
    std::streamoff low = 0;
    std::streamoff high = end;
    while (high - low > 4096) {
        const std::streamoff middle = low + (high - low) / 2;
        std::streamoff start = 0;
        const std::time_t received = ReceivedAt(in, middle, start);
        if (received >= 0 && received < since) {
            low = middle;
        } else {
            high = middle;
        }
    }
    std::streamoff start = 0;
    ReceivedAt(in, low, start);
    in.clear();
    in.seekg(low == 0 ? 0 : start);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string line;
    while (in.tellg() < end && std::getline(in, line)) {
        Json::Value value;
        std::string ignored;
        if (!reader->parse(line.data(), line.data() + line.size(), &value, &ignored) ||
            !value.isObject() || !value["received"].isString()) {
            continue;
        }
        DashboardRow row;
        row.endpoint = value["endpoint"].asString();
        row.key = value["key"].asString();
        row.received = ParseUtcStamp(value["received"].asString());
        row.fields = FieldsOf(value["report"]);
        if (row.received >= since) {
            feed(row);
        }
    }
    return true;
}
