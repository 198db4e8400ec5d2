#include "platform/http_post.h"

#include <windows.h>
#include <winhttp.h>

// WinHTTP, synchronous. Each failed call raises its name with the thread's
// last error code.

namespace {

struct InternetCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

[[noreturn]] void Fail(const char* step) {
    throw HttpPostFailure(step, static_cast<long>(GetLastError()));
}

// UTF-8 to UTF-16; empty for text that is not UTF-8.
std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(length > 0 ? length : 0, L'\0');
    if (length <= 0 ||
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), wide.data(), length) != length) {
        return {};
    }
    return wide;
}

std::string Narrow(const wchar_t* text, DWORD length) {
    if (text == nullptr || length == 0) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string narrow(size > 0 ? size : 0, '\0');
    if (size <= 0 || WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(),
                                         size, nullptr, nullptr) != size) {
        return {};
    }
    return narrow;
}

}  // namespace

struct HttpPostSession::Handles {
    // Declared so that the connection closes before the session.
    Internet session;
    Internet connection;
};

HttpUrlParts CrackHttpUrl(const std::string& url) {
    HttpUrlParts parts;
    // A fragment belongs to the reader of a page and never goes to the server.
    const std::wstring wide = Wide(url.substr(0, url.find('#')));
    if (wide.empty() || wide.size() > MAXDWORD) {
        return parts;
    }
    URL_COMPONENTS pieces{};
    pieces.dwStructSize = sizeof pieces;
    pieces.dwSchemeLength = static_cast<DWORD>(-1);
    pieces.dwHostNameLength = static_cast<DWORD>(-1);
    pieces.dwUrlPathLength = static_cast<DWORD>(-1);
    pieces.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &pieces) ||
        (pieces.nScheme != INTERNET_SCHEME_HTTP && pieces.nScheme != INTERNET_SCHEME_HTTPS) ||
        pieces.nPort == 0) {
        return parts;
    }
    // The scheme as WinHTTP understood it: "HTTPS://" is secure too.
    parts.scheme = pieces.nScheme == INTERNET_SCHEME_HTTPS ? "https" : "http";
    parts.host = Narrow(pieces.lpszHostName, pieces.dwHostNameLength);
    parts.path = Narrow(pieces.lpszUrlPath, pieces.dwUrlPathLength);
    if (parts.path.empty()) {
        parts.path = "/";
    }
    parts.extra = Narrow(pieces.lpszExtraInfo, pieces.dwExtraInfoLength);
    parts.port = pieces.nPort;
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
    return static_cast<bool>(handles->connection);
}

void HttpPostSession::Close() {
    handles->connection.reset();
    handles->session.reset();
}

void HttpPostSession::OpenSession() {
    const std::wstring agent = Wide(settings.userAgent);
    handles->session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!handles->session) {
        Fail("WinHttpOpen");
    }
    // WinHTTP's own limits are all longer (name resolution has none); every
    // phase gets the short one, whatever the machine's defaults. The wait for
    // the reply's headers has a limit of its own, which Wine keeps apart.
    const int phase = static_cast<int>(settings.phaseMilliseconds);
    DWORD headers = static_cast<DWORD>(phase);
    if (!WinHttpSetTimeouts(handles->session.get(), phase, phase, phase, phase) ||
        !WinHttpSetOption(handles->session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers,
                          sizeof headers)) {
        Fail("WinHttpSetTimeouts");
    }
}

void HttpPostSession::OpenConnection(const HttpUrlParts& parts) {
    const std::wstring host = Wide(parts.host);
    if (host.empty() || parts.port == 0) {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        Fail("WinHttpConnect");
    }
    handles->connection.reset(WinHttpConnect(handles->session.get(), host.c_str(), parts.port, 0));
    if (!handles->connection) {
        Fail("WinHttpConnect");
    }
}

std::string HttpPostSession::RequestResponse(const HttpUrlParts& parts, const std::string& body) {
    const std::wstring object = Wide(parts.pathAndExtra);
    // The scheme text decides the security, exactly "https".
    const DWORD secure = parts.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
    Internet request(WinHttpOpenRequest(handles->connection.get(), L"POST", object.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!request) {
        Fail("WinHttpOpenRequest");
    }
    // A redirected POST would arrive elsewhere as a GET without its body: the
    // redirect fails with its own status instead.
    DWORD feature = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature,
                          sizeof feature)) {
        Fail("WinHttpOpenRequest");
    }
    const std::wstring header = Wide("Content-Type: " + settings.contentType + "\r\n");
    if (body.size() > MAXDWORD) {
        SetLastError(ERROR_INVALID_PARAMETER);
        Fail("WinHttpSendRequest");
    }
    const DWORD length = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(request.get(), header.c_str(), static_cast<DWORD>(header.size()),
                            const_cast<char*>(body.data()), length, length, 0)) {
        Fail("WinHttpSendRequest");
    }
    if (!WinHttpReceiveResponse(request.get(), nullptr)) {
        Fail("WinHttpReceiveResponse");
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        Fail("WinHttpQueryHeaders");
    }
    if (status != 200) {
        throw HttpStatusFailure(static_cast<long>(status));
    }
    // Bounded: every turn adds at least one byte, and the reply never grows
    // past maxReplyBytes.
    std::string reply;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.get(), &available)) {
            Fail("WinHttpQueryDataAvailable");
        }
        if (available == 0) {
            return reply;
        }
        if (available > settings.maxReplyBytes - reply.size()) {
            throw HttpPostFailure("WinHttpReadData", kReplyTooLong);
        }
        const size_t before = reply.size();
        reply.resize(before + available);
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), reply.data() + before, available, &read)) {
            Fail("WinHttpReadData");
        }
        reply.resize(before + read);
        if (read == 0) {
            return reply;
        }
    }
}
