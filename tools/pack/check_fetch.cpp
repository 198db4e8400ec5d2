/*
 * Fetches web bodies block by block and whole documents into memory, each held to a byte limit,
 * the web ones also to a shared deadline. FetchDocument reads a local path directly but sends a
 * URL through FetchStream, where libcurl hands the blocks to Deliver, which counts them in a
 * Stream before the caller's sink sees them. FetchStream returns a failure as words; FetchDocument
 * throws it.
 */
#include "tools/pack/check_fetch.h"

#include <sys/stat.h>

#include <stdexcept>

#include <curl/curl.h>
#include <wx/string.h>

#include "config/document_source.h"
#include "download/curler.h"

namespace {

bool IsHttp(const std::string& location) {
    const wxString text = wxString::FromUTF8(location).Lower();
    return text.StartsWith("http://") || text.StartsWith("https://");
}

std::string SizeText(uint64_t bytes) {
    return std::to_string(bytes) + " bytes";
}

struct Stream {
    const StreamSink* sink;
    uint64_t limit;
    uint64_t received = 0;
    bool tooLong = false;
};

size_t Deliver(char* data, size_t size, size_t count, void* context) {
    auto* stream = static_cast<Stream*>(context);
    const size_t bytes = size * count;
    // received never exceeds limit, so the subtraction cannot wrap as a sum could. With limit 100
    // and 90 received, a block of 16 is over the 10 left: returning 0 makes libcurl abort, and
    // none of that block reaches the sink.
    if (bytes > stream->limit - stream->received) {
        stream->tooLong = true;
        return 0;
    }
    stream->received += bytes;
    (*stream->sink)(data, bytes);
    return bytes;
}

}  // namespace

// The steady clock keeps the end in place when the system time is set.
CheckDeadline::CheckDeadline(std::chrono::seconds budget)
    : budget(budget), end(std::chrono::steady_clock::now() + budget) {}

bool CheckDeadline::Passed() const {
    return std::chrono::steady_clock::now() >= end;
}

long CheckDeadline::RemainingMilliseconds() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // With 0.4 ms left the cast truncates to 0, and 1 is returned.
    return left.count() < 1 ? 1 : static_cast<long>(left.count());
}

std::string FetchStream(const std::string& url, uint64_t limit, const CheckDeadline& deadline,
                        const StreamSink& sink) {
    // RemainingMilliseconds never reports zero, so without this test a spent deadline would still
    // start a request.
    if (deadline.Passed()) {
        return "not fetched: the check's " + std::to_string(deadline.Budget().count()) +
               " s ran out";
    }
    CURLer curler;
    Stream stream{&sink, limit};
    EasyHandle transfer;
    try {
        transfer = curler.CreateTransfer(wxString::FromUTF8(url), &stream, &Deliver);
        CURLer::CheckCode(
            curl_easy_setopt(transfer.get(), CURLOPT_TIMEOUT_MS, deadline.RemainingMilliseconds()));
    } catch (const std::exception& error) {
        return std::string("cannot ask for it: ") + error.what();
    }
    const CURLcode code = curl_easy_perform(transfer.get());
    const long status = CURLer::GetResponseCode(transfer);
    // Tested before code, because Deliver's refusal shows there only as a write error.
    if (stream.tooLong) {
        return "the server sends more than " + SizeText(limit);
    }
    // libcurl reports its other time limits with the same code, so the deadline is blamed only
    // when it has really passed.
    if (code == CURLE_OPERATION_TIMEDOUT && deadline.Passed()) {
        return "not fetched whole: the check's " + std::to_string(deadline.Budget().count()) +
               " s ran out";
    }
    if (code != CURLE_OK) {
        return std::string("cannot fetch it: ") + curl_easy_strerror(code);
    }
    if (CURLer::IsFailureStatus(status)) {
        return "the server answers HTTP " + std::to_string(status);
    }
    return "";
}

std::string FetchDocument(const std::string& location, size_t limit,
                          const CheckDeadline& deadline) {
    if (!IsHttp(location)) {
        struct stat info {};
        if (::stat(location.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            throw std::runtime_error("no such file");
        }
        if (static_cast<uint64_t>(info.st_size) > limit) {
            throw std::runtime_error("larger than " + SizeText(limit));
        }
        std::vector<char> bytes;
        if (!ReadFileBytes(wxString::FromUTF8(location), bytes)) {
            throw std::runtime_error("cannot be read");
        }
        return std::string(bytes.begin(), bytes.end());
    }
    std::string body;
    const std::string failure = FetchStream(
        location, limit, deadline, [&](const char* data, size_t size) { body.append(data, size); });
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    return body;
}
