#include "nginx_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <httplib.h>

#include "support/sandbox.h"
#include "support/socket.h"

namespace test {

namespace {

const char kNginx[] = "/usr/sbin/nginx";

}  // namespace

std::string NginxServer::Upstream(const std::vector<int>& upstreams) {
    // A process that refuses connections is passed over for a while; a
    // report is passed to the next one only when it was not sent (nginx
    // never sends a POST twice), so none is stored twice.
    std::string block = "upstream tidewell_reports {\n";
    for (const int upstream : upstreams) {
        block +=
            "    server 127.0.0.1:" + std::to_string(upstream) + " max_fails=1 fail_timeout=10s;\n";
    }
    return block + "    keepalive 64;\n}\n";
}

NginxServer::NginxServer(const std::vector<int>& upstreams) {
    if (access(kNginx, X_OK) != 0) {
        problem = "no nginx (install the nginx package)";
        return;
    }
    available = true;
    char pattern[] = "/tmp/tidewell-nginx.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        problem = "no temporary folder";
        return;
    }
    folder = pattern;
    // Its workers (nobody) write their temporary files here.
    chmod(folder.c_str(), 0777);
    int free = 0;
    Socket::Listen(free);  // closed at once, leaving the port free
    port = free;
    std::ofstream(folder + "/nginx.conf")
        << "worker_processes 2;\npid " << folder << "/nginx.pid;\nerror_log " << folder
        << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n    access_log off;\n"
        << "    client_body_temp_path " << folder << "/body;\n    proxy_temp_path " << folder
        << "/proxy;\n    fastcgi_temp_path " << folder << "/fastcgi;\n    uwsgi_temp_path "
        << folder << "/uwsgi;\n    scgi_temp_path " << folder << "/scgi;\n"
        << Upstream(upstreams) << "    server {\n        listen 127.0.0.1:" << port << ";\n"
        << "        location / {\n"
        << "            proxy_pass http://tidewell_reports;\n"
        << "            proxy_http_version 1.1;\n"
        << "            proxy_set_header Connection \"\";\n"
        << "            proxy_set_header X-Forwarded-For $remote_addr;\n"
        << "            proxy_next_upstream error timeout;\n"
        << "        }\n    }\n}\n";
    const std::string config = folder + "/nginx.conf";
    const std::string log = folder + "/nginx.out";
    std::vector<const char*> argv;
    if (geteuid() == 0) {
        argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    for (const char* argument :
         {kNginx, "-p", folder.c_str(), "-c", config.c_str(), "-g", "daemon off;"}) {
        argv.push_back(argument);
    }
    argv.push_back(nullptr);
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid = fork();
    if (pid == 0) {
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(output);
    running = WaitFor(
        [&] {
            httplib::Client probe("127.0.0.1", port);
            probe.set_connection_timeout(1);
            return static_cast<bool>(probe.Get("/getthrowinterval"));
        },
        std::chrono::seconds(20));
    if (!running) {
        problem = "nginx did not start: " + Sandbox::ReadFile(log) +
                  Sandbox::ReadFile(folder + "/error.log");
    }
}

NginxServer::~NginxServer() {
    if (pid > 0) {
        kill(pid, SIGQUIT);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

}  // namespace test
