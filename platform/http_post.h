// One HTTP(S) POST session for the report service, on the system's own client
// (libcurl on Linux, WinHTTP on Windows). Each step raises std::runtime_error
// carrying its "FAILED <call>[code]" text; the caller turns it into a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// The pieces of a cracked URL, as UTF-8.
struct HttpUrlParts {
    std::string scheme;  // lower case: "http" or "https"
    std::string host;
    std::string path;
    std::string extra;  // "?query", sent with the path; a fragment is never sent
    uint16_t port = 0;
    std::string pathAndExtra;
};

// Splits an http or https URL (UTF-8); on failure every piece stays empty and
// the port 0, which OpenConnection then refuses.
HttpUrlParts CrackHttpUrl(const std::string& url);

struct HttpPostSettings {
    std::string userAgent;
    std::string contentType;  // the one header added to each request
    // Each phase (name resolution, connect, send, each wait for bytes) fails
    // after this long without progress.
    long phaseMilliseconds = 0;
    // A longer reply fails with kReplyTooLong as soon as it is seen to be,
    // without reading the rest.
    size_t maxReplyBytes = 0;
};

// Opened step by step: session, then connection, then one request per post.
// Redirects are not followed (a redirect fails with its status), the system's
// proxy setting applies, the system's certificate checks apply.
// Used by one thread at a time.
class HttpPostSession {
  public:
    explicit HttpPostSession(HttpPostSettings settings);
    // Closes the connection, then the session.
    ~HttpPostSession();
    HttpPostSession(const HttpPostSession&) = delete;
    HttpPostSession& operator=(const HttpPostSession&) = delete;

    bool HasSession() const;
    bool HasConnection() const;
    void OpenSession();
    // To the host and port of parts; a later request through this session
    // goes to the same origin whatever its own URL names.
    void OpenConnection(const HttpUrlParts& parts);
    // POSTs body to parts' path and extra, secured exactly when the scheme is
    // "https"; the whole body of a status-200 reply. Any other status fails
    // with HttpStatusFailure before any body is read.
    std::string RequestResponse(const HttpUrlParts& parts, const std::string& body);
    // Closes whatever is open; harmless when nothing is.
    void Close();

    // The code of "FAILED WinHttpReadData[...]" for a reply past maxReplyBytes.
    static constexpr long kReplyTooLong = 23;

  private:
    struct Handles;
    HttpPostSettings settings;
    std::unique_ptr<Handles> handles;
};

// "FAILED <step>[<code>]".
std::runtime_error HttpPostFailure(const char* step, long code);
// "FAILED Response HTTP STATUS is [<status>]".
std::runtime_error HttpStatusFailure(long status);
