// Debian's nginx serving a folder on 127.0.0.1, as a publisher's file server
// would, in a process of its own that ends with the object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sandbox.h"

namespace test {

class NginxFileServer {
  public:
    // Serves the files below root. ranges false: Range headers are ignored
    // (every reply is the whole file with 200), as some servers do.
    explicit NginxFileServer(const std::string& root, bool ranges = true);
    ~NginxFileServer();
    NginxFileServer(const NginxFileServer&) = delete;
    NginxFileServer& operator=(const NginxFileServer&) = delete;

    // False when nginx could not be started on a free port.
    bool Started() const { return process != nullptr; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;
    // One line per request served so far: "<uri> <status> <body bytes> <range>".
    std::vector<std::string> Requests() const;
    // The body bytes of every reply so far.
    uint64_t BodyBytes() const;

  private:
    bool Start(const std::string& root, bool ranges);

    Sandbox prefix;
    int port = 0;
    std::unique_ptr<ChildProcess> process;
};

}  // namespace test
