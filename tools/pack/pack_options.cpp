/*
 * Turns the arguments into a CommandLine, or refuses them with std::invalid_argument.
 * ParseCommandLine works in two passes: the loop checks each option's value by itself and stores
 * it, then the code after it checks which options may stand together and settles the mode. Options
 * can therefore come in any order, before or after the game folder and the word publish. The
 * helpers above it hold the rules for addresses, texts, version lists and sizes.
 */
#include "tools/pack/pack_options.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>
#include <vector>

#include <wx/string.h>

#include "config/game_manifest.h"

// Shown for --help and after every refused command line of the commands parsed here. The defaults
// in it are plain text: 1G and version 1 repeat the initial values in PackOptions, so a change
// there needs one here.
const char* const kUsage =
    "usage: tidewell-pack GAME_FOLDER --base-url URL --out PUBLISH_FOLDER [--piece-size SIZE]\n"
    "                     [--execute REL_PATH] [--execute-linux REL_PATH]\n"
    "                     [--execute-windows REL_PATH] [--service URL] [--title TEXT]\n"
    "                     [--version VERSION] [--updates-from V1,V2,...] [--allow-non-portable]\n"
    "       tidewell-pack --check CONFIG [--deep] [--deadline SECONDS]\n"
    "       tidewell-pack publish GAME_FOLDER --channel NAME --version VERSION --base-url URL\n"
    "                     --out SERVER_FOLDER [the options of a pack]\n"
    "       tidewell-pack publish --rollback --channel NAME --out SERVER_FOLDER\n"
    "       tidewell-pack init NAME [--display-name TEXT] [--base-url URL] [--out FOLDER]\n"
    "\n"
    "Packs GAME_FOLDER into a zip archive split into pieces of SIZE bytes (default 1G;\n"
    "K, M and G are binary multiples) and writes the pieces, game.xml and language.xml\n"
    "into PUBLISH_FOLDER. URL is where the pieces will be published; --execute names the\n"
    "program to start after installation (--execute-linux and --execute-windows: on that\n"
    "system only; each may be given more than once), --service the report service address (its\n"
    "five endpoints are written as seeds), --title the window title. manifest.xml\n"
    "gives every piece's and every file's SHA-256: --version names this version of\n"
    "the game (default 1), --updates-from the earlier versions it updates file by\n"
    "file. Names that Windows cannot create are refused unless --allow-non-portable\n"
    "(a game only for Linux).\n"
    "\n"
    "--check CONFIG reads a published game configuration (a path or an http(s) URL),\n"
    "asks the server for every file's size and a 1 KiB range, and lists every\n"
    "mismatch; the exit code is 1 when there is one. --deep also fetches every\n"
    "piece whole and checks it, and every file in it, against the manifest. The whole\n"
    "check ends after --deadline seconds (default 300; 3600 with --deep).\n"
    "\n"
    "publish packs the game into SERVER_FOLDER/versions/VERSION and points the channel\n"
    "at it: SERVER_FOLDER/channels/NAME/game.xml, the configuration a downloader is\n"
    "built with, is replaced whole; --rollback points it back at the version before.\n"
    "\n"
    "init NAME writes a publisher's build settings file with fresh report keys\n"
    "(tidewell-pack init --help tells more).\n";

namespace {

bool IsHttpUrl(const std::string& text) {
    const auto starts = [&](const char* prefix) {
        const std::string p(prefix);
        // Also keeps text[i] below within the text.
        if (text.size() <= p.size()) {
            return false;
        }
        for (size_t i = 0; i < p.size(); ++i) {
            // Only the text is lowered, so the prefixes must be given in lower case.
            if (std::tolower(static_cast<unsigned char>(text[i])) != p[i]) {
                return false;
            }
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

std::string WithoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// The exception type matters: main answers std::invalid_argument with the usage text and exit code
// 2, while a command's failure gives 1.
[[noreturn]] void Refuse(const std::string& message) {
    throw std::invalid_argument(message);
}

// Texts that go into the documents: UTF-8 without control characters, which
// no XML reader takes back.
bool IsDocumentText(const std::string& text) {
    // FromUTF8 gives an empty string for bytes that are not UTF-8, so an empty result from a text
    // that is not empty means bad input. An empty text is let through first. Tabs and line breaks
    // count as control characters here.
    return (text.empty() || !wxString::FromUTF8(text.data(), text.size()).empty()) &&
           std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Splits at each comma, so "1.0,1.1" gives two versions. Nothing is trimmed or skipped: the empty
// item in "1,,2" and a space after a comma reach IsManifestVersion as they are.
std::vector<std::string> Versions(const std::string& list) {
    std::vector<std::string> versions;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        // For the last item the count is npos, which takes the rest of the list.
        const std::string version =
            list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!IsManifestVersion(version)) {
            Refuse("--updates-from takes versions separated by commas: " + list);
        }
        versions.push_back(version);
        if (comma == std::string::npos) {
            return versions;
        }
        start = comma + 1;
    }
}

}  // namespace

// Reads digits and at most one unit letter: "512M" is 512 shifted left by 20, or 536870912. "1GB",
// "-1" and "1.5G" are refused, as what follows the leading digits is not a single known letter or
// there are no digits.
std::optional<uint64_t> ParseByteSize(const std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    // The largest number of 19 digits is below 2 to the power of 64, so std::stoull cannot throw
    // for being out of range.
    if (digits == 0 || digits > 19) {
        return std::nullopt;
    }
    uint64_t shift = 0;
    const std::string unit = text.substr(digits);
    if (unit.empty()) {
        shift = 0;
    } else if (unit.size() == 1 && (unit[0] == 'k' || unit[0] == 'K')) {
        shift = 10;
    } else if (unit.size() == 1 && (unit[0] == 'm' || unit[0] == 'M')) {
        shift = 20;
    } else if (unit.size() == 1 && (unit[0] == 'g' || unit[0] == 'G')) {
        shift = 30;
    } else {
        return std::nullopt;
    }
    const uint64_t value = std::stoull(text.substr(0, digits));
    // Compares before shifting, since a shift would silently drop the high bits. With G the limit
    // is 17179869183, so "17179869184G" is refused.
    if (value == 0 || value > (std::numeric_limits<uint64_t>::max() >> shift)) {
        return std::nullopt;
    }
    return value << shift;
}

// An option given twice keeps its last value, except for the --execute family, which adds an entry
// each time.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    std::vector<std::string> positional;
    bool baseUrlGiven = false;
    for (int i = 0; i < argc; ++i) {
        const std::string name = argv[i];
        // Returns at once, so later arguments are not looked at, but a mistake before it is still
        // refused. Directly after an option that takes a value, "--help" is that value.
        if (name == "--help" || name == "-h") {
            line.mode = CommandLine::Mode::Help;
            return line;
        }
        // Arguments with a single dash other than -h land here too and count as a folder name.
        if (name.size() < 2 || name.compare(0, 2, "--") != 0) {
            positional.push_back(name);
            continue;
        }
        if (name == "--allow-non-portable") {
            line.pack.allowNonPortable = true;
            continue;
        }
        if (name == "--deep") {
            line.deep = true;
            continue;
        }
        if (name == "--rollback") {
            line.rollback = true;
            continue;
        }
        // The options without a value are handled above; a new one must go there as well, or it
        // would swallow the next argument.
        if (i + 1 >= argc) {
            Refuse(name + " needs a value");
        }
        const std::string value = argv[++i];
        if (name == "--check") {
            line.mode = CommandLine::Mode::Check;
            line.checkLocation = value;
        } else if (name == "--base-url") {
            if (!IsHttpUrl(value)) {
                Refuse("--base-url must be an http:// or https:// address: " + value);
            }
            line.pack.baseUrl = WithoutTrailingSlashes(value);
            baseUrlGiven = true;
        } else if (name == "--piece-size") {
            const auto size = ParseByteSize(value);
            if (!size) {
                Refuse("--piece-size must be a positive byte count such as 1G, 512M or 1000000: " +
                       value);
            }
            line.pack.pieceSize = *size;
        } else if (name == "--out") {
            line.pack.outFolder = value;
        } else if (name == "--execute") {
            line.pack.executes.push_back({"", value});
        } else if (name == "--execute-linux" || name == "--execute-windows") {
            // "--execute-" is 10 characters long, so the rest is the system's name, "linux" or
            // "windows", as ExecuteOption::os expects it.
            line.pack.executes.push_back({name.substr(10), value});
        } else if (name == "--service") {
            if (!IsHttpUrl(value)) {
                Refuse("--service must be an http:// or https:// address: " + value);
            }
            line.pack.service = WithoutTrailingSlashes(value);
        } else if (name == "--title") {
            if (!IsDocumentText(value)) {
                Refuse("--title must be UTF-8 text without control characters");
            }
            line.pack.title = value;
        } else if (name == "--version") {
            if (!IsManifestVersion(value)) {
                Refuse("--version must be 1 to 64 characters without control characters: " + value);
            }
            line.pack.version = value;
        } else if (name == "--channel") {
            line.channel = value;
        } else if (name == "--deadline") {
            // ParseByteSize also takes units, so the digits test turns down "5K". It refuses 0
            // itself, which leaves a checkSeconds of 0 free to mean that no deadline was given.
            const auto seconds = ParseByteSize(value);
            if (!seconds || value.find_first_not_of("0123456789") != std::string::npos ||
                *seconds > 1000000) {
                Refuse("--deadline must be a number of seconds from 1 to 1000000: " + value);
            }
            line.checkSeconds = std::chrono::seconds(*seconds);
        } else if (name == "--updates-from") {
            line.pack.updatesFrom = Versions(value);
        } else {
            Refuse("unknown option " + name);
        }
    }
    // Settled before the rules for packing, because a check needs neither a game folder nor
    // --base-url.
    if (line.mode == CommandLine::Mode::Check) {
        if (!positional.empty() || baseUrlGiven || !line.pack.outFolder.empty()) {
            Refuse("--check takes only the configuration's location, --deep and --deadline");
        }
        return line;
    }
    if (line.deep || line.checkSeconds.count() != 0) {
        Refuse("--deep and --deadline belong to --check");
    }
    // The word counts only as the first argument that is not an option. A game folder of that name
    // can be given as ./publish.
    const bool publish = !positional.empty() && positional.front() == "publish";
    if (publish) {
        positional.erase(positional.begin());
        if (line.channel.empty()) {
            Refuse("publish needs --channel");
        }
        // Tested here as well as at the end, because a rollback returns before that.
        if (line.pack.outFolder.empty()) {
            Refuse("--out is required");
        }
        // A rollback packs nothing, so it returns with gameFolder and baseUrl still empty;
        // RunPublish is told by the rollback flag.
        if (line.rollback) {
            if (!positional.empty() || baseUrlGiven) {
                Refuse("publish --rollback takes only --channel and --out");
            }
            line.mode = CommandLine::Mode::Publish;
            return line;
        }
    } else if (!line.channel.empty() || line.rollback) {
        Refuse("--channel and --rollback belong to publish");
    }
    // The word publish is already removed, so the game folder must be the one entry left, for a
    // pack and a publish alike.
    if (positional.size() != 1) {
        Refuse(positional.empty() ? "no game folder given" : "more than one game folder given");
    }
    if (!baseUrlGiven) {
        Refuse("--base-url is required");
    }
    if (line.pack.outFolder.empty()) {
        Refuse("--out is required");
    }
    line.pack.gameFolder = positional.front();
    line.mode = publish ? CommandLine::Mode::Publish : CommandLine::Mode::Pack;
    return line;
}
