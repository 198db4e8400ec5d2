// Posts one JSON document to the report service and returns the reply body.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <curl/curl.h>

// One object per request; used by one thread at a time. Opens its session on
// the first Post and keeps it after a success; a failure closes everything.
class PostHTTP {
  public:
    PostHTTP() = default;
    virtual ~PostHTTP();
    PostHTTP(const PostHTTP&) = delete;
    PostHTTP& operator=(const PostHTTP&) = delete;

    // POSTs body to url with the "Content-Type: application/json" header, the
    // environment's proxy settings and 5-second limits for connecting and for
    // any stretch without progress. True only for status 200 with the whole body
    // read into reply; false on any failure, reply untouched. A body longer
    // than kMaxReplyBytes is a failure ("FAILED WinHttpReadData[23]"): the
    // service's replies are a few short JSON members. Never throws.
    bool Post(const std::string& url, const std::string& body, std::string& reply);
    static constexpr size_t kMaxReplyBytes = 64 * 1024;

    // The text of the last failure ("FAILED ..."), empty after a success.
    const std::string& LastError() const { return lastError; }

    struct UrlParts {
        std::string scheme;
        std::string host;
        std::string path;
        std::string extra;  // "?query", sent with the path
        uint16_t port = 0;
        std::string pathAndExtra;
    };
    // Splits url; on failure every piece stays empty and the port 0.
    static UrlParts CrackUrl(const std::string& url);

  private:
    struct EasyDeleter {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };

    void OpenSession();
    void OpenConnection(const UrlParts& parts);
    std::string RequestResponse(const UrlParts& parts, const std::string& body);
    void Close();

    std::unique_ptr<CURL, EasyDeleter> session;
    // The scheme-less origin ("host:port") the session is bound to; empty until
    // opened. A later post through this object goes to the same origin.
    std::string connection;
    std::string lastError;
};
