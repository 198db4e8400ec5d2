// tidewell-report-service: a report service for tests and publishers.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "kiln/build_settings.h"
#include "tools/report_service/report_service.h"

namespace {

// Goes to standard output for --help, and to standard error when the arguments are refused. The
// defaults quoted here are plain text, so a default changed in the options has to be changed here
// too.
const char kUsage[] =
    "Usage: tidewell-report-service --key PRIVATE.pem --log REPORTS.jsonl [options]\n"
    "       tidewell-report-service --key PRIVATE.pem --database postgresql://... [options]\n"
    "\n"
    "Answers getthrowinterval, getseedkey, poststart, postseed and postend, decrypts\n"
    "every report with the private key and appends it to the log as one JSON line\n"
    "{\"endpoint\":..., \"key\":..., \"received\":..., \"report\":{...}}, and/or stores it\n"
    "as a row of the database. Serves /dashboard, one page with charts of the reports.\n"
    "Prints the port it listens on.\n"
    "\n"
    "  --key FILE               RSA private key (PEM) matching the clients' public key\n"
    "  --log FILE               file the decrypted reports are appended to\n"
    "  --database URL           PostgreSQL (postgresql://user@host:port/db) the reports are\n"
    "                           stored in; the schema is migrated at start\n"
    "  --dashboard-token-file FILE  the dashboard's token (the file's first line, 16\n"
    "                           characters or more; a missing file is made with a fresh\n"
    "                           one), asked for by a login form or as Authorization:\n"
    "                           Bearer; without it the dashboard is off\n"
    "  --dashboard-hours N      the dashboard shows this many hours of reports (default 48)\n"
    "  --host ADDRESS           address to bind (default 127.0.0.1)\n"
    "  --port N                 port to bind (default 0: a free port)\n"
    "  --interval SECONDS       \"Milisecond\" of the interval reply (default 20)\n"
    "  --iv TEXT                report IV, 16 characters (default: the build setting)\n"
    "  --nonce-multiplier N     nonce multiplier (default: the build setting)\n"
    "  --nonce-modulus N        nonce modulus (default: the build setting)\n"
    "\n"
    "Limits (a refused request gets the status named and one line on standard error):\n"
    "  --max-body BYTES         request body limit, 413 past it (default 1048576)\n"
    "  --max-header BYTES       request line and headers, 431 past it (default 16384)\n"
    "  --header-timeout SECONDS time from a request's first byte to its last header,\n"
    "                           408 past it (default 2)\n"
    "  --request-timeout SECONDS time from a request's first byte to the end of its body,\n"
    "                           408 past it (default 10)\n"
    "  --idle-timeout SECONDS   a kept-alive connection without a request is closed\n"
    "                           (default 30)\n"
    "  --max-connections N      open connections; past it the longest idle one (or one\n"
    "                           slow for over a second) is closed (default 512)\n"
    "  --key-lifetime SECONDS   a status key is honoured this long after issue; reports\n"
    "                           with an older or unknown key are refused (default 86400)\n"
    "  --replay-window N        accepted envelopes remembered; the same envelope again is\n"
    "                           refused (default 262144, about 19 MiB; 0: none, left\n"
    "                           to the database, whose table refuses every replay)\n"
    "  --help                   this text\n";

// The whole text has to be one base 10 long: "12x" stops strtol at the x and fails, and an empty
// text fails because end never moves. errno is cleared first because strtol sets it on overflow
// but does not reset it on success.
bool ParseNumber(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno == 0;
}

// Decimal seconds, more than 0 and at most a day, as milliseconds.
bool ParseSeconds(const char* text, std::chrono::milliseconds& value) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // Written as a negated range so that "nan" is refused as well: its comparisons are all false,
    // so the range inside does not hold.
    if (end == text || *end != '\0' || !(seconds > 0 && seconds <= 86400)) {
        return false;
    }
    // The added 0.5 rounds to the nearest millisecond: 1.5 gives 1500.5, cut to 1500. A text such
    // as 0.0001 passes the range check but comes to 0 ms, which the return refuses.
    value = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
    return value.count() > 0;
}

// Kept-alive clients each hold a descriptor: allow as many as the system lets us.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

// Reads the options, blocks the stop signals, starts the service, prints its port and sleeps until
// SIGINT or SIGTERM. Exits with 0 after a stop or --help, 1 when the service cannot start and 2
// for bad arguments.
int main(int argc, char** argv) {
    ReportServiceOptions options;
    options.dashboardTitle = std::string(kiln::settings::kDisplayName) + " installs";
    // The build settings go in before the arguments are read, so that --iv and the nonce options
    // can replace them.
    options.iv = kiln::settings::kReportIv;
    options.nonceMultiplier = kiln::settings::kNonceMultiplier;
    options.nonceModulus = kiln::settings::kNonceModulus;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Checked before a value is demanded, since --help stands alone; other options take the
        // next argument whatever it looks like.
        if (name == "--help" || name == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (i + 1 >= argc) {
            std::cerr << "missing value for " << name << "\n" << kUsage;
            return 2;
        }
        const char* value = argv[++i];
        long number = 0;
        const bool numeric = ParseNumber(value, number);
        std::chrono::milliseconds duration{0};
        const bool timed = ParseSeconds(value, duration);
        ServiceLimits& limits = options.limits;
        // Range checks are part of the conditions, so a known name with an unfit value falls
        // through to the last branch: "--port 70000" ends as a bad option. An option given twice
        // keeps its last value.
        if (name == "--key") {
            options.privateKeyPath = value;
        } else if (name == "--log") {
            options.logPath = value;
        } else if (name == "--database") {
            options.databaseUrl = value;
        } else if (name == "--dashboard-token-file") {
            options.dashboardTokenFile = value;
        } else if (name == "--dashboard-hours" && numeric && number > 0 && number <= 24 * 366) {
            options.dashboardHours = static_cast<int>(number);
        } else if (name == "--host") {
            options.host = value;
        } else if (name == "--iv") {
            options.iv = value;
        } else if (name == "--port" && numeric && number >= 0 && number <= 65535) {
            options.port = static_cast<int>(number);
        } else if (name == "--interval" && numeric && number >= 0 && number <= 2147483) {
            options.milisecond = static_cast<int>(number);
        } else if (name == "--nonce-multiplier" && numeric && number > 0) {
            options.nonceMultiplier = number;
        } else if (name == "--nonce-modulus" && numeric && number > 0) {
            options.nonceModulus = number;
        } else if (name == "--max-body" && numeric && number > 0) {
            limits.maxBody = static_cast<size_t>(number);
        } else if (name == "--max-header" && numeric && number >= 1024) {
            limits.maxHeader = static_cast<size_t>(number);
        } else if (name == "--header-timeout" && timed) {
            limits.headerTimeout = duration;
        } else if (name == "--request-timeout" && timed) {
            limits.requestTimeout = duration;
        } else if (name == "--idle-timeout" && timed) {
            limits.idleTimeout = duration;
        } else if (name == "--max-connections" && numeric && number > 0 && number <= 100000) {
            limits.maxConnections = static_cast<size_t>(number);
        } else if (name == "--key-lifetime" && numeric && number > 0) {
            // Whole seconds, unlike the three timeouts, which go through ParseSeconds and take
            // fractions such as 0.5.
            limits.keyLifetime = std::chrono::seconds(number);
        } else if (name == "--replay-window" && numeric && number >= 0) {
            limits.replayWindow = static_cast<size_t>(number);
        } else {
            std::cerr << "bad option " << name << " " << value << "\n" << kUsage;
            return 2;
        }
    }
    // The key is required, and so is at least one place to keep reports: the log, the database or
    // both. An empty value counts as not given.
    if (options.privateKeyPath.empty() ||
        (options.logPath.empty() && options.databaseUrl.empty())) {
        std::cerr << kUsage;
        return 2;
    }
    // Signals are taken by sigwait below, not by the server's threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A new thread inherits the signal mask of its creator, so the block has to come before Start.
    // sigwait needs it too: with the signals unblocked, their default action would end the process
    // before Stop is reached.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Both times run from the request's first byte, so a shorter request timeout would cut off
    // headers still within their own. With --header-timeout 15 and the default of 10 for requests,
    // requests get 15 as well.
    if (options.limits.requestTimeout < options.limits.headerTimeout) {
        options.limits.requestTimeout = options.limits.headerTimeout;
    }
    RaiseDescriptorLimit();
    ReportService service(options);
    std::string error;
    if (!service.Start(error)) {
        std::cerr << error << std::endl;
        return 1;
    }
    // Printed once Start has succeeded, and flushed by endl so that a program reading through a
    // pipe gets the port while the service runs.
    std::cout << service.Port() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    service.Stop();
    return 0;
}
