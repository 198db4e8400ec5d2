/*
 * Decides whether a request may see the dashboard by comparing what it carries with one token held
 * in memory. Load must succeed first: until then the token is empty and both Admits and LogIn
 * refuse. A script sends the token itself in a header; a browser sends it once through LogIn and
 * from then on presents the value from CookieValue, which Admits computes afresh, so no session is
 * stored.
 */
#include "tools/report_service/dashboard_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace {

const char kCookie[] = "tidewell_dashboard";
constexpr size_t kShortest = 16;

// High half first: the byte 0x3f gives "3f", so 16 bytes become 32 characters.
std::string Hex(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

std::string Trimmed(const std::string& text) {
    const char* const space = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(space);
    // A text of white space alone has no first position, and substr would throw on npos.
    return first == std::string::npos
               ? std::string()
               : text.substr(first, text.find_last_not_of(space) - first + 1);
}

// CRYPTO_memcmp takes as long whichever byte differs, so the time taken does not show how much of
// a guess was right. The sizes are compared first because it reads a.size() bytes from both.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Hexadecimal, so that it needs no escaping in a header, a form or a cookie.
bool CreateTokenFile(const std::string& path, std::string& error) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        error = "no random bytes for a dashboard token";
        return false;
    }
    const std::string line = Hex(bytes, sizeof bytes) + "\n";
    // O_EXCL makes this fail if another process created the file after Load looked, instead of
    // overwriting that token.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) {
        error = "cannot write " + path;
    }
    return written;
}

}  // namespace

bool DashboardAccess::Load(const std::string& path, std::string& error) {
    struct stat info {};
    // Only a missing file is created. After any other stat failure the read below is still tried,
    // and a file that cannot be opened ends as an empty token.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT && !CreateTokenFile(path, error)) {
        return false;
    }
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    token = Trimmed(line);
    if (token.size() < kShortest) {
        token.clear();
        error = "no token of 16 characters or more in " + path;
        return false;
    }
    return true;
}

std::string DashboardAccess::CookieValue() const {
    static const char kLabel[] = "tidewell dashboard session";
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The terminating zero of the label is left out. A new token gives a new value, which ends the
    // logins made with the old one.
    HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()),
         reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1, mac, &size);
    return Hex(mac, size);
}

bool DashboardAccess::Admits(const httplib::Request& request) const {
    // Without this test a bare "Bearer " header would equal an empty token.
    if (token.empty()) {
        return false;
    }
    const std::string bearer = request.get_header_value("Authorization");
    if (bearer.rfind("Bearer ", 0) == 0 && SameText(Trimmed(bearer.substr(7)), token)) {
        return true;
    }
    const std::string cookies = request.get_header_value("Cookie");
    const std::string name = std::string(kCookie) + "=";
    for (size_t at = 0; at < cookies.size();) {
        // With no further semicolon, min turns npos into the end of the text. In "a=1; b=2" the
        // first pair ends at 3, the next begins at 4, and Trimmed drops its leading space.
        const size_t end = std::min(cookies.find(';', at), cookies.size());
        const std::string pair = Trimmed(cookies.substr(at, end - at));
        if (pair.rfind(name, 0) == 0 && SameText(pair.substr(name.size()), CookieValue())) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

bool DashboardAccess::LogIn(const httplib::Request& request, httplib::Response& response) const {
    if (token.empty() || !SameText(Trimmed(request.get_param_value("token")), token)) {
        return false;
    }
    // Secure only where the browser reached us over HTTPS (a front end says
    // so): over plain HTTP the browser would drop the cookie.
    const bool https = request.get_header_value("X-Forwarded-Proto") == "https";
    response.set_header("Set-Cookie", std::string(kCookie) + "=" + CookieValue() +
                                          "; Path=/; HttpOnly; SameSite=Strict" +
                                          (https ? "; Secure" : ""));
    return true;
}

// The notice goes into the page as markup; it is not escaped here.
std::string LoginPage(const std::string& notice) {
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<title>Tidewell downloads</title></head><body style=\"font-family:sans-serif\">"
           "<h1>Tidewell downloads</h1><p>" +
           notice +
           "</p><form method=\"post\" action=\"/dashboard/login\">"
           "<label>Dashboard token <input type=\"password\" name=\"token\" "
           "autocomplete=\"current-password\" autofocus></label> "
           "<button type=\"submit\">Open</button></form></body></html>";
}
