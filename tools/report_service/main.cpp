// tidewell-report-service: a report service for tests and publishers.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "kiln/build_settings.h"
#include "tools/report_service/report_service.h"

namespace {

const char kUsage[] =
    "Usage: tidewell-report-service --key PRIVATE.pem --log REPORTS.jsonl [options]\n"
    "\n"
    "Answers getthrowinterval, getseedkey, poststart, postseed and postend, decrypts\n"
    "every report with the private key and appends it to the log as one JSON line\n"
    "{\"endpoint\":..., \"key\":..., \"report\":{...}}. Prints the port it listens on.\n"
    "\n"
    "  --key FILE               RSA private key (PEM) matching the clients' public key\n"
    "  --log FILE               file the decrypted reports are appended to\n"
    "  --host ADDRESS           address to bind (default 127.0.0.1)\n"
    "  --port N                 port to bind (default 0: a free port)\n"
    "  --interval SECONDS       \"Milisecond\" of the interval reply (default 20)\n"
    "  --iv TEXT                report IV, 16 characters (default: the build setting)\n"
    "  --nonce-multiplier N     nonce multiplier (default: the build setting)\n"
    "  --nonce-modulus N        nonce modulus (default: the build setting)\n"
    "  --help                   this text\n";

bool ParseNumber(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    ReportServiceOptions options;
    options.iv = kiln::settings::kReportIv;
    options.nonceMultiplier = kiln::settings::kNonceMultiplier;
    options.nonceModulus = kiln::settings::kNonceModulus;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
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
        if (name == "--key") {
            options.privateKeyPath = value;
        } else if (name == "--log") {
            options.logPath = value;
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
        } else {
            std::cerr << "bad option " << name << " " << value << "\n" << kUsage;
            return 2;
        }
    }
    if (options.privateKeyPath.empty() || options.logPath.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    // Signals are taken by sigwait below, not by the server's threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ReportService service(options);
    std::string error;
    if (!service.Start(error)) {
        std::cerr << error << std::endl;
        return 1;
    }
    std::cout << service.Port() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    service.Stop();
    return 0;
}
