// Posts one JSON document to the report service and returns the reply body.
#pragma once

#include <cstddef>
#include <string>

#include "platform/http_post.h"

// One object per request; used by one thread at a time. Opens its session on
// the first Post and keeps it after a success; a failure closes everything.
class PostHTTP {
  public:
    PostHTTP();
    virtual ~PostHTTP();
    PostHTTP(const PostHTTP&) = delete;
    PostHTTP& operator=(const PostHTTP&) = delete;

    // POSTs body to url with the "Content-Type: application/json" header, the
    // system's proxy setting and 5-second limits for connecting and for any
    // stretch without progress. True only for status 200 with the whole body
    // read into reply; false on any failure, reply untouched. A body longer
    // than kMaxReplyBytes is a failure ("FAILED WinHttpReadData[23]"): the
    // service's replies are a few short JSON members. Never throws.
    bool Post(const std::string& url, const std::string& body, std::string& reply);
    static constexpr size_t kMaxReplyBytes = 64 * 1024;

    // The text of the last failure ("FAILED ..."), empty after a success.
    const std::string& LastError() const { return lastError; }

    using UrlParts = HttpUrlParts;
    // Splits url; on failure every piece stays empty and the port 0.
    static UrlParts CrackUrl(const std::string& url) { return CrackHttpUrl(url); }

  private:
    HttpPostSession transport;
    std::string lastError;
};
