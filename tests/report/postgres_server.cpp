#include "postgres_server.h"

#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "support/sandbox.h"
#include "support/socket.h"

namespace test {

namespace {

// The newest installed server's bin folder, or "".
std::string FindBinaries() {
    glob_t found{};
    std::string folder;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        // glob sorts its matches, so with versions 14 and 16 installed the last one is 16. The
        // parent of .../bin/initdb is the bin folder.
        folder = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path();
    }
    globfree(&found);
    return folder;
}

int FreePort() {
    int port = 0;
    Socket::Listen(port);  // closed at once, leaving the port free
    return port;
}

}  // namespace

PostgresServer::PostgresServer() {
    binaries = FindBinaries();
    if (binaries.empty()) {
        problem = "no PostgreSQL server under /usr/lib/postgresql (install the postgresql package)";
        return;
    }
    available = true;
    char pattern[] = "/tmp/tidewell-postgres.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        problem = "no temporary folder";
        return;
    }
    folder = pattern;
    chmod(folder.c_str(), 0755);
    const std::string data = folder + "/data";
    mkdir(data.c_str(), 0700);
    const bool root = geteuid() == 0;
    const passwd* account = root ? getpwnam("nobody") : getpwuid(geteuid());
    if (account == nullptr) {
        problem = "no account to run the server as";
        return;
    }
    user = account->pw_name;
    if (root && chown(data.c_str(), account->pw_uid, account->pw_gid) != 0) {
        problem = "cannot hand the data folder to nobody";
        return;
    }
    if (!Run(binaries + "/initdb",
             "-D " + data + " -A trust -U " + user + " -E UTF8 --no-sync --no-instructions",
             folder + "/initdb.log")) {
        problem = "initdb failed: " + Sandbox::ReadFile(folder + "/initdb.log");
        return;
    }
    port = FreePort();
    Start();
}

bool PostgresServer::Start() {
    const bool root = geteuid() == 0;
    const std::string data = folder + "/data";
    // Everything the child needs is made before the fork: it only calls exec.
    const std::string log = folder + "/server.log";
    const std::string postgres = binaries + "/postgres";
    const std::string portText = std::to_string(port);
    std::vector<const char*> argv;
    if (root) {
        argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    // The socket folder is the data folder: the only one nobody may write.
    for (const char* argument :
         {postgres.c_str(), "-D", data.c_str(), "-p", portText.c_str(), "-k", data.c_str(), "-c",
          "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "full_page_writes=off", "-c",
          "synchronous_commit=off"}) {
        argv.push_back(argument);
    }
    argv.push_back(nullptr);
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid = fork();
    if (pid == 0) {
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        if (chdir(folder.c_str()) == 0) {
            execvp(argv[0], const_cast<char* const*>(argv.data()));
        }
        _exit(127);
    }
    close(output);
    const std::string ping =
        "host=127.0.0.1 port=" + std::to_string(port) + " user=" + user + " dbname=postgres";
    running = WaitFor([&] { return PQping(ping.c_str()) == PQPING_OK; }, std::chrono::seconds(30));
    if (!running) {
        problem = "the server did not answer: " + Sandbox::ReadFile(log);
    }
    return running;
}

void PostgresServer::Stop() {
    if (pid > 0) {
        // Fast shutdown: open connections are ended.
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    running = false;
}

bool PostgresServer::Run(const std::string& program, const std::string& arguments,
                         const std::string& log) {
    const std::string as =
        geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    // The shell opens the log before setpriv changes the account, so the file can lie in a folder
    // where nobody may not write.
    const std::string command =
        "cd " + folder + " && " + as + program + " " + arguments + " >" + log + " 2>&1";
    return std::system(command.c_str()) == 0;
}

PostgresServer::~PostgresServer() {
    Stop();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string PostgresServer::Url() const {
    // No password is needed, as initdb was run with "-A trust".
    return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port) + "/postgres";
}

}  // namespace test
