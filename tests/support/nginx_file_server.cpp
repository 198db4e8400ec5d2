/*
 * Runs nginx as a child process on a loopback port, with its configuration, logs and temporary
 * files in one sandbox folder. Construction makes up to five tries, and each one picks a free
 * port, writes the configuration, starts nginx and polls until the port answers or the process
 * ends. The request figures are read back from the access log, so the log format written in Start
 * and the parsing in BodyBytes must stay in step.
 */
#include "support/nginx_file_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "support/socket.h"

namespace test {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr int kPortTries = 5;

bool Answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

}  // namespace

NginxFileServer::NginxFileServer(const std::string& root, bool ranges) {
    for (int i = 0; i < kPortTries && !Start(root, ranges); ++i) {
    }
}

NginxFileServer::~NginxFileServer() = default;

bool NginxFileServer::Start(const std::string& root, bool ranges) {
    // process is set again only once nginx answers, so a failed try leaves it null and Started()
    // false.
    process.reset();
    {
        // A port that was free a moment ago; another process may take it
        // first, and then nginx ends and the next try takes another.
        Socket probe = Socket::Listen(port);
        if (!probe.Valid()) {
            return false;
        }
    }
    const std::string base = prefix.Path();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // nginx reads it.
    std::ofstream(base + "/nginx.conf")
        << "daemon off;\n"
           "master_process off;\n"
           "pid "
        << base << "/nginx.pid;\nerror_log " << base
        << "/error.log;\n"
           "events { worker_connections 256; }\n"
           "http {\n"
           "  log_format lines '$uri $status $body_bytes_sent \"$http_range\"';\n"
           "  access_log "
        << base << "/access.log lines;\n"
        << "  client_body_temp_path " << base << "/tmp;\n"
        << "  proxy_temp_path " << base << "/tmp;\n"
        << "  fastcgi_temp_path " << base << "/tmp;\n"
        << "  uwsgi_temp_path " << base << "/tmp;\n"
        << "  scgi_temp_path " << base << "/tmp;\n"
        << "  max_ranges " << (ranges ? "16" : "0") << ";\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root << ";\n  }\n}\n";
    auto started = std::make_unique<ChildProcess>(
        kNginx, std::vector<std::string>{"-p", base, "-c", base + "/nginx.conf"});
    if (!started->Started()) {
        return false;
    }
    // An early exit, as when the port was taken, ends the wait at once. Running() is asked again
    // because the answer may have come from another process that holds the port.
    const bool up =
        WaitFor([&] { return !started->Running() || Answers(port); }, std::chrono::seconds(10)) &&
        started->Running();
    if (up) {
        process = std::move(started);
    }
    return up;
}

std::string NginxFileServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::vector<std::string> NginxFileServer::Requests() const {
    std::ifstream log(prefix.Path() + "/access.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
    }
    return lines;
}

uint64_t NginxFileServer::BodyBytes() const {
    uint64_t total = 0;
    for (const std::string& line : Requests()) {
        std::istringstream fields(line);
        std::string uri;
        int status = 0;
        uint64_t bytes = 0;
        // A line such as /a 206 100 "bytes=0-99" adds 100; the quoted range is left unread.
        fields >> uri >> status >> bytes;
        total += bytes;
    }
    return total;
}

}  // namespace test
