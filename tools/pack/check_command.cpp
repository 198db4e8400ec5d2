/*
 * Checks that the files a published configuration lists can be downloaded as it says. The
 * configuration is fetched and parsed into a PublishedSet, then each file is asked for its first
 * bytes and, separately, for its length alone. One deadline, started in RunCheck, is shared by the
 * fetch, the file checks and the deep check. Problems with a file are collected as texts and
 * printed, while an unreadable configuration raises an exception.
 */
#include "tools/pack/check_command.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <curl/curl.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include "config/document_source.h"
#include "download/curler.h"
#include "tools/pack/deep_check.h"
#include "tools/pack/progress.h"

namespace {

// The range every check asks for: enough to see that ranges are honoured.
constexpr int64_t kRangeBytes = 1024;

// Filled by the two callbacks while a transfer runs, so it has to outlive that transfer.
struct RangeReply {
    std::string body;
    std::string contentRange;
};

// Returning less than was handed over makes libcurl stop with CURLE_WRITE_ERROR, which
// CheckPublishedFile expects. The limit is tested before appending, so the body can pass 4096
// bytes by one chunk.
size_t KeepBody(char* data, size_t size, size_t count, void* context) {
    auto* reply = static_cast<RangeReply*>(context);
    // Only the start matters: a server that ignores the range would
    // otherwise send the whole piece.
    if (reply->body.size() > static_cast<size_t>(kRangeBytes) * 4) {
        return 0;
    }
    reply->body.append(data, size * count);
    return size * count;
}

// Called for each header line. "Content-Range: bytes 0-1023/5000" is kept as "bytes 0-1023/5000",
// without blanks and line end. Header names are compared without regard to case, as HTTP requires.
size_t KeepContentRange(char* data, size_t size, size_t count, void* context) {
    const std::string line(data, size * count);
    const std::string name = "content-range:";
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
        std::string value = line.substr(name.size());
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r\n") + 1);
        static_cast<RangeReply*>(context)->contentRange = value;
    }
    // Lines of no interest must be reported as taken too, or libcurl would abort the transfer.
    return size * count;
}

std::string Size(uint64_t bytes) {
    return std::to_string(bytes) + " bytes";
}

std::string OutOfTime(const CheckDeadline& deadline) {
    return "not checked whole: the check's " + std::to_string(deadline.Budget().count()) +
           " s ran out";
}

}  // namespace

PublishedSet ReadPublishedSet(const std::string& location, const CheckDeadline& deadline) {
    std::string text;
    try {
        text = FetchDocument(location, CURLer::kLongestDocument, deadline);
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot read the configuration " + location + ": " + error.what());
    }
    const std::vector<char> bytes(text.begin(), text.end());
    wxXmlDocument document;
    // The order matters: the root is asked for only once the parse has succeeded.
    if (bytes.empty() || !ParseXmlDocument(bytes, document) || !document.GetRoot()) {
        throw std::runtime_error("the configuration " + location +
                                 " is not a well-formed UTF-8 XML document");
    }
    PublishedSet set;
    // Files of all files elements are gathered in document order. A missing attribute arrives as
    // an empty text; an empty hash is later reported as not a byte count.
    for (wxXmlNode* child = document.GetRoot()->GetChildren(); child; child = child->GetNext()) {
        // The last manifest element counts, as in the program.
        if (IsElement(*child, "manifest")) {
            set.manifestUrl = child->GetAttribute("url").utf8_string();
            set.manifestSha256 = child->GetAttribute("sha256").utf8_string();
            set.manifestSize = child->GetAttribute("size").utf8_string();
        }
        if (!IsElement(*child, "files")) {
            continue;
        }
        for (wxXmlNode* file = child->GetChildren(); file; file = file->GetNext()) {
            if (IsElement(*file, "file")) {
                set.files.push_back({file->GetAttribute("url").utf8_string(),
                                     file->GetAttribute("hash").utf8_string()});
            }
        }
    }
    if (set.files.empty()) {
        throw std::runtime_error("the configuration " + location + " lists no files");
    }
    return set;
}

// Returns every problem found, or an empty list for a file in order. It returns early where the
// later tests could tell nothing more.
std::vector<std::string> CheckPublishedFile(const PublishedFile& file,
                                            const CheckDeadline& deadline) {
    std::vector<std::string> problems;
    char* end = nullptr;
    // The hash attribute holds the file's size in decimal. Digits must reach its end, so "120x" is
    // refused, and the minus test is needed because strtoull would turn "-1" into a huge number.
    const unsigned long long expected = std::strtoull(file.hash.c_str(), &end, 10);
    const bool sized = !file.hash.empty() && end && *end == '\0' && file.hash[0] != '-';
    if (!sized) {
        problems.push_back("its hash \"" + file.hash + "\" is not a byte count");
    }

    CURLer curler;
    RangeReply reply;
    bool sizeReported = false;
    EasyHandle transfer;
    try {
        transfer = curler.CreateRangeTransfer(wxString::FromUTF8(file.url), &reply, &KeepBody, 0,
                                              kRangeBytes - 1);
        CURLer::CheckCode(
            curl_easy_setopt(transfer.get(), CURLOPT_HEADERFUNCTION, &KeepContentRange));
        CURLer::CheckCode(curl_easy_setopt(transfer.get(), CURLOPT_HEADERDATA, &reply));
        CURLer::CheckCode(
            curl_easy_setopt(transfer.get(), CURLOPT_TIMEOUT_MS, deadline.RemainingMilliseconds()));
    } catch (const std::exception& error) {
        problems.push_back(std::string("cannot ask for it: ") + error.what());
        return problems;
    }
    // The result code is not judged alone: a transfer that KeepBody cut short ends in an error,
    // yet its HTTP status still tells what the server did.
    const CURLcode code = curl_easy_perform(transfer.get());
    const long status = CURLer::GetResponseCode(transfer);
    // A timeout counts as the check's own only when the deadline has passed; any other goes on to
    // the tests below.
    if (code == CURLE_OPERATION_TIMEDOUT && deadline.Passed()) {
        problems.push_back(OutOfTime(deadline));
        return problems;
    }
    if (status == 404 || status == 410) {
        problems.push_back("not found (HTTP " + std::to_string(status) + ")");
        return problems;
    }
    if (status >= 400) {
        problems.push_back("the server refuses it (HTTP " + std::to_string(status) + ")");
        return problems;
    }
    // Tested before the result code, since a whole file sent in reply is usually cut off by
    // KeepBody. The size check below still follows.
    if (status == 200) {
        problems.push_back(
            "Range ignored: a request for its first 1 KiB got the whole file (HTTP 200), so "
            "interrupted downloads cannot resume");
    } else if (code != CURLE_OK && code != CURLE_WRITE_ERROR) {
        problems.push_back(std::string("cannot fetch it: ") + curl_easy_strerror(code));
        return problems;
    } else if (status == 206) {
        unsigned long long first = 0;
        unsigned long long last = 0;
        unsigned long long total = 0;
        if (std::sscanf(reply.contentRange.c_str(), "bytes %llu-%llu/%llu", &first, &last,
                        &total) != 3) {
            problems.push_back("its range reply has no usable Content-Range (\"" +
                               reply.contentRange + "\")");
        } else {
            // A file shorter than the range can only give what it has: with 300 bytes configured
            // and on the server, a body of 300 is right; with 5000 it must be 1024.
            const uint64_t wanted = sized ? std::min<uint64_t>(expected, kRangeBytes)
                                          : static_cast<uint64_t>(kRangeBytes);
            if (first != 0 || reply.body.size() != std::min<uint64_t>(wanted, total)) {
                problems.push_back("its range reply is not the first 1 KiB (Content-Range \"" +
                                   reply.contentRange + "\", " + Size(reply.body.size()) + ")");
            }
            if (sized && total != expected) {
                // Keeps the header-only request below from reporting a wrong size a second time.
                sizeReported = true;
                problems.push_back("size differs: the server has " + Size(total) +
                                   ", the configuration says " + Size(expected));
            }
        }
    } else {
        problems.push_back("unexpected reply to a range request (HTTP " + std::to_string(status) +
                           ")");
    }

    // The downloader sizes every file with a header-only request first.
    double length = 0;
    {
        // Silences wxWidgets' log messages until the end of this block; the outcome is told
        // through the problems instead.
        wxLogNull quiet;
        length = curler.QueryContentLength(wxString::FromUTF8(file.url),
                                           [&] { return deadline.Passed(); });
    }
    // Comes before the length is judged, because a query stopped by the deadline says nothing
    // about the file.
    if (deadline.Passed()) {
        problems.push_back(OutOfTime(deadline));
        return problems;
    }
    // A negative length is sorted out before the casts to unsigned below. Zero is accepted only
    // when the configuration itself says 0.
    if (length < 0) {
        problems.push_back("a header-only request gets no Content-Length");
    } else if (length == 0 && !(sized && expected == 0)) {
        problems.push_back("a header-only request fails or gets a length of 0");
    } else if (sized && static_cast<uint64_t>(length) != expected && !sizeReported) {
        problems.push_back("size differs: a header-only request gets " +
                           Size(static_cast<uint64_t>(length)) + ", the configuration says " +
                           Size(expected));
    }
    return problems;
}

// Counts files, not problems: of ten files, one with two problems prints two FAIL lines and "9 of
// 10 files as configured". The result is 0 when nothing failed.
size_t RunCheck(const std::string& location, bool deep, std::chrono::seconds budget,
                std::FILE* out) {
    const CheckDeadline deadline(budget);
    const PublishedSet set = ReadPublishedSet(location, deadline);
    size_t failed = 0;
    for (const PublishedFile& file : set.files) {
        const std::vector<std::string> problems = CheckPublishedFile(file, deadline);
        if (problems.empty()) {
            std::fprintf(out, "ok    %s (%s bytes)\n", file.url.c_str(), file.hash.c_str());
        } else {
            ++failed;
        }
        for (const std::string& problem : problems) {
            std::fprintf(out, "FAIL  %s: %s\n", file.url.c_str(), problem.c_str());
        }
        // A line per file as it is checked: a slow server shows where it is.
        std::fflush(out);
    }
    std::fprintf(out, "%zu of %zu files as configured\n", set.files.size() - failed,
                 set.files.size());
    // Runs after the summary, whose subtraction needs failed to count listed files only; the deep
    // check's failures are added just to the result.
    if (deep) {
        failed += RunDeepCheck(set, deadline, out);
    }
    return failed;
}
