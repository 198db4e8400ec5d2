// tidewell-pack: turns a game folder into what a publisher puts on a server,
// and checks a published set. See kUsage.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include <curl/curl.h>
#include <wx/init.h>
#include <wx/log.h>

#include "tools/pack/check_command.h"
#include "tools/pack/init_command.h"
#include "tools/pack/pack_command.h"
#include "tools/pack/pack_options.h"
#include "tools/pack/publish_command.h"

namespace {

// argv starts after the word init. A bad command line gives the usage text and exit code 2, a
// failed run its message and 1, the same split main keeps for the other commands.
int Init(int argc, const char* const* argv) {
    InitOptions options;
    try {
        options = ParseInitCommandLine(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "tidewell-pack: %s\n\n%s", error.what(), kInitUsage);
        return 2;
    }
    try {
        RunInit(options, stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tidewell-pack: %s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken out before ParseCommandLine, which would read the word as a game folder. For
    // "tidewell-pack init NAME" argc is 3, so Init gets one argument, NAME.
    if (argc > 1 && std::string(argv[1]) == "init") {
        return Init(argc - 2, argv + 2);
    }
    CommandLine line;
    try {
        line = ParseCommandLine(argc - 1, argv + 1);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "tidewell-pack: %s\n\n%s", error.what(), kUsage);
        return 2;
    }
    if (line.mode == CommandLine::Mode::Help) {
        std::fputs(kUsage, argc > 1 ? stdout : stderr);
        return argc > 1 ? 0 : 2;
    }
    // Lives until main returns, so the toolkit outlasts the command. curl_global_init is tried
    // only once the toolkit is up, so the early return leaves no initialised curl behind.
    wxInitializer toolkit;
    if (!toolkit.IsOk() || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "tidewell-pack: cannot initialise its libraries\n");
        return 1;
    }
    // Failures are reported by the commands themselves.
    wxLog::EnableLogging(false);
    int status = 0;
    try {
        if (line.mode == CommandLine::Mode::Check) {
            // --deadline wins over both defaults. The parser refuses 0 seconds, so a count of 0
            // means that the option was not given.
            const auto budget = line.checkSeconds.count() != 0 ? line.checkSeconds
                                : line.deep                    ? kDeepCheckSeconds
                                                               : kCheckSeconds;
            status = RunCheck(line.checkLocation, line.deep, budget, stdout) == 0 ? 0 : 1;
        } else if (line.mode == CommandLine::Mode::Publish) {
            RunPublish(line.pack, line.channel, line.rollback, stdout);
        } else {
            RunPack(line.pack, stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tidewell-pack: %s\n", error.what());
        status = 1;
    }
    // Reached after a failed command too, since the catch above sets status instead of returning.
    curl_global_cleanup();
    return status;
}
