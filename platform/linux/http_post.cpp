#include "platform/http_post.h"

#include <chrono>
#include <cstdlib>

#include <curl/curl.h>

#include "platform/curl_handles.h"

// libcurl under the report transport. The failure texts name the step as the
// Windows build's WinHTTP calls do, so the log reads the same on both systems;
// the codes are curl's.

namespace {

// Copies one part out and frees curl's own string. A part the URL lacks, such as a query, comes
// back empty, the same as an error.
std::string UrlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string value(text);
    curl_free(text);
    return value;
}

// State of a single transfer, passed to both callbacks as their user pointer, so it must outlive
// curl_easy_perform.
struct Receiver {
    CURL* handle = nullptr;
    size_t maxReplyBytes = 0;
    std::chrono::milliseconds phase{0};
    std::string body;
    long status = 0;
    bool tooLong = false;
    // The last time any byte moved either way.
    curl_off_t sent = 0;
    curl_off_t received = 0;
    std::chrono::steady_clock::time_point moved = std::chrono::steady_clock::now();
};

// curl's low-speed check averages over a window and fires late; this ends a
// transfer once nothing has moved for the whole phase limit.
int Stalled(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* receiver = static_cast<Receiver*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Any change of either counter restarts the clock. With a phase of 30000 ms and the last byte
    // seen at 10 s, the first call from 40 s on returns 1, and curl ends with
    // CURLE_ABORTED_BY_CALLBACK.
    if (received != receiver->received || sent != receiver->sent) {
        receiver->received = received;
        receiver->sent = sent;
        receiver->moved = now;
        return 0;
    }
    return now - receiver->moved >= receiver->phase ? 1 : 0;
}

// curl calls this for each piece of the body. Returning fewer bytes than offered makes curl abort
// with a write error, so RequestResponse looks at the status and tooLong before curl's code.
size_t Receive(char* data, size_t size, size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    curl_easy_getinfo(receiver->handle, CURLINFO_RESPONSE_CODE, &receiver->status);
    if (receiver->status != 200) {
        return 0;  // a failed status: the body is not wanted
    }
    // The body never exceeds the limit, so the subtraction cannot wrap. With a limit of 1000 and
    // 900 bytes held, a piece of 100 fits and one of 101 is refused.
    if (size * count > receiver->maxReplyBytes - receiver->body.size()) {
        receiver->tooLong = true;  // not kept in memory, nor read any further
        return 0;
    }
    receiver->body.append(data, size * count);
    return size * count;
}

}  // namespace

struct HttpPostSession::Handles {
    EasyHandle session;
    // The scheme-less origin ("host:port") the session is bound to; empty
    // until connected.
    std::string connection;
};

HttpUrlParts CrackHttpUrl(const std::string& url) {
    HttpUrlParts parts;
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return parts;
    }
    const std::string scheme = UrlPart(handle.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        return parts;
    }
    char* port = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) {
        return parts;
    }
    const long number = std::strtol(port, nullptr, 10);
    curl_free(port);
    if (number <= 0 || number > 65535) {
        return parts;
    }
    parts.scheme = scheme;
    parts.host = UrlPart(handle.get(), CURLUPART_HOST);
    parts.path = UrlPart(handle.get(), CURLUPART_PATH);
    const std::string query = UrlPart(handle.get(), CURLUPART_QUERY);
    parts.extra = query.empty() ? std::string() : "?" + query;
    parts.port = static_cast<uint16_t>(number);
    parts.pathAndExtra = parts.path + parts.extra;
    return parts;
}

HttpPostSession::HttpPostSession(HttpPostSettings settings)
    : settings(std::move(settings)), handles(std::make_unique<Handles>()) {}

HttpPostSession::~HttpPostSession() {
    Close();
}

bool HttpPostSession::HasSession() const {
    return static_cast<bool>(handles->session);
}

bool HttpPostSession::HasConnection() const {
    return !handles->connection.empty();
}

void HttpPostSession::Close() {
    handles->connection.clear();
    handles->session.reset();
}

// An earlier handle is replaced. The new one is stored before its options are set, so after an
// option fails HasSession stays true until Close.
void HttpPostSession::OpenSession() {
    handles->session.reset(curl_easy_init());
    if (!handles->session) {
        throw HttpPostFailure("WinHttpOpen", 0);
    }
    CURL* handle = handles->session.get();
    CURLcode code = curl_easy_setopt(handle, CURLOPT_USERAGENT, settings.userAgent.c_str());
    if (code == CURLE_OK) {
        // Without this curl may use signals for resolver timeouts, which does not suit a program
        // with several threads.
        code = curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    }
    if (code != CURLE_OK) {
        throw HttpPostFailure("WinHttpOpen", code);
    }
    // Name resolution plus connect, then any stretch without progress.
    code = curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, settings.phaseMilliseconds);
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    }
    if (code == CURLE_OK) {
        // curl counts whole seconds here. Rounding up turns 1500 ms into 2 s and keeps 500 ms from
        // becoming 0, which would switch the check off.
        code = curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                                (settings.phaseMilliseconds + 999) / 1000);
    }
    if (code != CURLE_OK) {
        throw HttpPostFailure("WinHttpSetTimeouts", code);
    }
}

void HttpPostSession::OpenConnection(const HttpUrlParts& parts) {
    if (parts.host.empty() || parts.port == 0) {
        throw HttpPostFailure("WinHttpConnect", CURLE_URL_MALFORMAT);
    }
    // An IPv6 address needs brackets to keep its colons apart from the port: "::1" and 8080 give
    // "[::1]:8080".
    const bool literal6 = parts.host.find(':') != std::string::npos && parts.host[0] != '[';
    handles->connection =
        (literal6 ? "[" + parts.host + "]" : parts.host) + ":" + std::to_string(parts.port);
}

std::string HttpPostSession::RequestResponse(const HttpUrlParts& parts, const std::string& body) {
    CURL* handle = handles->session.get();
    // The scheme text decides the security, exactly "https"; the origin stays
    // the one this session connected to.
    const std::string target = (parts.scheme == "https" ? "https://" : "http://") +
                               handles->connection + parts.pathAndExtra;
    const std::string contentType = "Content-Type: " + settings.contentType;
    curl_slist* raw = curl_slist_append(nullptr, contentType.c_str());
    HeaderList headers(raw);
    // The service sees only the one header: no Accept, no Expect: 100-continue.
    for (const char* removed : {"Accept:", "Expect:"}) {
        if (raw == nullptr || (raw = curl_slist_append(raw, removed)) == nullptr) {
            throw HttpPostFailure("WinHttpOpenRequest", CURLE_OUT_OF_MEMORY);
        }
    }
    Receiver receiver;
    receiver.handle = handle;
    receiver.maxReplyBytes = settings.maxReplyBytes;
    receiver.phase = std::chrono::milliseconds(settings.phaseMilliseconds);
    CURLcode code = curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    }
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    }
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(body.size()));
    }
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    }
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Receive);
    }
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_WRITEDATA, &receiver);
    }
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, Stalled);
    }
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &receiver);
    }
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    if (code != CURLE_OK) {
        throw HttpPostFailure("WinHttpOpenRequest", code);
    }
    code = curl_easy_perform(handle);
    // The session must not keep pointers into this frame.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 0 && status != 200) {
        throw HttpStatusFailure(status);
    }
    if (receiver.tooLong) {
        throw HttpPostFailure("WinHttpReadData", kReplyTooLong);
    }
    if (code != CURLE_OK) {
        if (status == 0) {
            curl_off_t connected = 0;
            curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
            const bool timedOut =
                code == CURLE_OPERATION_TIMEDOUT || code == CURLE_ABORTED_BY_CALLBACK;
            const bool sent = code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
                              (timedOut && connected > 0);
            throw HttpPostFailure(sent ? "WinHttpReceiveResponse" : "WinHttpSendRequest", code);
        }
        throw HttpPostFailure("WinHttpReadData", code);
    }
    return std::move(receiver.body);
}
