// The command line of tidewell-pack.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A program to start after installation, on one system or on all.
struct ExecuteOption {
    std::string os;    // "linux", "windows"; empty: every system
    std::string path;  // relative to the game folder (in PublishedGame: to the download folder)
};

struct PackOptions {
    std::string gameFolder;
    std::string baseUrl;  // without a trailing "/"
    uint64_t pieceSize = uint64_t{1} << 30;
    std::string outFolder;
    std::vector<ExecuteOption> executes;
    std::string service;        // report service address without a trailing "/"; empty for none
    std::string title;          // empty: the game folder's name
    std::string version = "1";  // the manifest's version
    std::vector<std::string> updatesFrom;  // the versions it updates
    bool allowNonPortable = false;         // names only Linux keeps
};

struct CommandLine {
    enum class Mode { Pack, Check, Publish, Help } mode = Mode::Help;
    PackOptions pack;
    std::string checkLocation;
    bool deep = false;                    // --check --deep
    std::chrono::seconds checkSeconds{};  // --deadline; 0: the check's default
    std::string channel;                  // publish --channel
    bool rollback = false;                // publish --rollback
};

// "1G", "512M", "64k", "1000000": binary multiples; nothing for anything else
// (including 0 and values that do not fit 64 bits).
std::optional<uint64_t> ParseByteSize(const std::string& text);

// The arguments after the program name. Raises std::invalid_argument with a
// message for the user on bad input.
CommandLine ParseCommandLine(int argc, const char* const* argv);

extern const char* const kUsage;
