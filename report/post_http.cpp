/*
 * Sends one request through the transport, opening the session and connection only when they are
 * not already there, and turns exceptions into false plus lastError.
 */
#include "report/post_http.h"

#include <exception>

PostHTTP::PostHTTP()
    : transport(HttpPostSettings{"BRAMBLEPOST", "application/json", 5000, kMaxReplyBytes}) {}

PostHTTP::~PostHTTP() = default;

bool PostHTTP::Post(const std::string& url, const std::string& body, std::string& reply) {
    try {
        const UrlParts parts = CrackUrl(url);
        if (!transport.HasSession()) {
            transport.OpenSession();
        }
        if (!transport.HasConnection()) {
            transport.OpenConnection(parts);
        }
        // The reply is collected in a local first, so an exception here leaves the caller's string
        // unchanged.
        std::string text = transport.RequestResponse(parts, body);
        lastError.clear();
        reply = std::move(text);
        return true;
    } catch (const std::exception& error) {
        lastError = error.what();
    } catch (...) {
        lastError = "RequestResponse() Unexpected Exception Occurred [0]";
    }
    transport.Close();
    return false;
}
