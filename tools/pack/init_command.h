// tidewell-pack init: a publisher's build settings file with fresh report
// key material, and the private key beside it.
#pragma once

#include <cstdio>
#include <string>

struct InitOptions {
    std::string programName;  // a Debian package name, e.g. mygame
    std::string displayName;  // empty: the program name with a capital
    std::string baseUrl;      // where the documents will be published; empty: a placeholder
    std::string outFolder = ".";
};

// The arguments after "init". Raises std::invalid_argument with a message
// for the user on bad input.
InitOptions ParseInitCommandLine(int argc, const char* const* argv);

// Writes OUT/NAME.settings.cmake and OUT/NAME-report-key.pem, both mode 0600
// (neither is replaced when it exists), then prints the next commands to
// out. Raises std::runtime_error with the reason on failure.
void RunInit(const InitOptions& options, std::FILE* out);

extern const char* const kInitUsage;
