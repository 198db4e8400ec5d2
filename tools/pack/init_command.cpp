/*
 * Turns the arguments of init into a CMake settings file and a matching private key file.
 * ParseInitCommandLine checks and completes the options, and RunInit relies on that: the program
 * name becomes part of file names, and the base URL must have no slash at its end. RunInit then
 * makes one key pair, writes its private half to the PEM file and its public half into the text
 * from SettingsText, and prints the next steps. Bad arguments raise std::invalid_argument, later
 * failures std::runtime_error.
 */
#include "tools/pack/init_command.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/atomic_file.h"
#include "tools/pack/report_key_pair.h"

const char* const kInitUsage =
    "usage: tidewell-pack init NAME [--display-name TEXT] [--base-url URL] [--out FOLDER]\n"
    "\n"
    "Writes FOLDER/NAME.settings.cmake, every build setting of a downloader called NAME\n"
    "with fresh report key material (RSA-2048, key text, IV, nonce constants), and\n"
    "FOLDER/NAME-report-key.pem, the report service's private key; both mode 0600.\n"
    "URL is where game.xml and language.xml will be published.\n";

namespace fs = std::filesystem;

namespace {

// kInitUsage names this size too (RSA-2048); change both together.
constexpr int kKeyBits = 2048;

// A value inside a CMake quoted argument.
std::string Quoted(const std::string& text) {
    // In a quoted argument CMake ends the text at a quote, expands a variable at '$' and reads '\'
    // as an escape. So a"b$c is written as "a\"b\$c" and is read back unchanged.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// One set() line of the settings file. A comment may span several lines, but each must bring its
// own '#', since SettingsText adds none.
struct Setting {
    std::string comment;  // empty: none
    std::string name;
    std::string value;
};

std::string SettingsText(const InitOptions& options, const std::string& keyFile,
                         const ReportKeyPair& keys) {
    // The multiplier's upper bound is the largest that fits a signed 32-bit product: 2147483 *
    // 1000 = 2147483000, below 2147483647, while 2147484 * 1000 is above it.
    std::mt19937 random{std::random_device{}()};
    // MakeNonce multiplies a millisecond (at most 1000) by the multiplier in
    // 32 bits.
    const long multiplier = std::uniform_int_distribution<long>(1009, 2147483)(random);
    const long modulus = std::uniform_int_distribution<long>(10007, 999983)(random);
    // Without --base-url the address is a placeholder under .invalid, a domain reserved never to
    // resolve, so a forgotten edit cannot reach a real server.
    const std::string base =
        options.baseUrl.empty() ? "https://downloads.example.invalid/" + options.programName + "/v1"
                                : options.baseUrl;
    // The file lists the settings in this order, and a comment also covers the entries after it
    // that have none. Empty values are written as well: with FORCE they clear what an earlier
    // configure left in the cache.
    const std::vector<Setting> settings = {
        {"# Names and version: a newer version upgrades the installed package.",
         "TIDEWELL_PROGRAM_NAME", options.programName},
        {"", "TIDEWELL_DISPLAY_NAME", options.displayName},
        {"", "TIDEWELL_VERSION", "1.0.0"},
        {"# Where tidewell-pack's game.xml and language.xml are published.",
         "TIDEWELL_GAME_CONFIG_URL", base + "/game.xml"},
        {"", "TIDEWELL_LANGUAGE_URL", base + "/language.xml"},
        {"# The report keys; the service's private key is " + keyFile + ".",
         "TIDEWELL_SERVICE_PUBLIC_KEY", keys.publicKeyBlob},
        {"", "TIDEWELL_KEY_TEXT", RandomHex(16)},
        {"", "TIDEWELL_REPORT_IV", RandomHex(8)},
        {"", "TIDEWELL_NONCE_MULTIPLIER", std::to_string(multiplier)},
        {"", "TIDEWELL_NONCE_MODULUS", std::to_string(modulus)},
        {"# Where the window's forum and register links lead.", "TIDEWELL_FORUM_URL",
         "https://www.example.invalid/forum"},
        {"", "TIDEWELL_REGISTER_URL", "https://www.example.invalid/register"},
        {"# PNG or SVG pictures of the publisher's in place of Tidewell's; empty: Tidewell's.",
         "TIDEWELL_LOGO", ""},
        {"", "TIDEWELL_ICON", ""},
        {"# Windows: the Authenticode certificate and its key (PEM files, the key mode\n"
         "# 0600); empty: the packaged .exe is unsigned. A time-stamp server keeps the\n"
         "# signature valid after the certificate expires.",
         "TIDEWELL_SIGN_CERT", ""},
        {"", "TIDEWELL_SIGN_KEY", ""},
        {"", "TIDEWELL_SIGN_TIMESTAMP_URL", ""},
        {"# The Debian packages: Name <address>, and a reverse-DNS AppStream id.",
         "TIDEWELL_PACKAGE_MAINTAINER", "Your Studio <packages@example.invalid>"},
        {"", "TIDEWELL_APPSTREAM_ID", "org.example." + options.programName},
    };
    std::string text =
        "# The build settings of " + options.displayName +
        ", written by tidewell-pack init.\n"
        "# scripts/build, scripts/package and scripts/build-windows read it with\n"
        "# --settings FILE (cmake -C FILE); every value is forced, so an edit here\n"
        "# reaches a build folder configured before. The configure step warns about\n"
        "# each placeholder still in place (example.invalid, org.example.*).\n"
        "# PRIVATE: it holds the report key text and IV. Keep it mode 0600 and out\n"
        "# of version control, like " +
        keyFile + ".\n";
    for (const Setting& setting : settings) {
        if (!setting.comment.empty()) {
            text += "\n" + setting.comment + "\n";
        }
        // The version, for example, becomes set(TIDEWELL_VERSION "1.0.0" CACHE STRING "" FORCE).
        // Without FORCE, CMake would keep a value already cached.
        text += "set(" + setting.name + " " + Quoted(setting.value) + " CACHE STRING \"\" FORCE)\n";
    }
    // Kept out of the table because its cache type is BOOL, while the loop writes only STRING
    // entries.
    text +=
        "\n# A publisher's build: the program, tidewell-pack and the report service.\n"
        "set(BUILD_TESTING OFF CACHE BOOL \"\" FORCE)\n";
    return text;
}

// Refuses a path that already exists, since replacing a private key would lose it for good. A
// lookup that itself fails counts as "not there", and the write is still tried.
void WriteNew(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    if (fs::exists(path, error)) {
        throw std::runtime_error(path.string() + " exists; it is not replaced");
    }
    if (!WriteFileAtomically(path.string(), bytes, 0600)) {
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    }
}

// The rule of TIDEWELL_PROGRAM_NAME: a Debian package name.
bool IsPackageName(const std::string& name) {
    // Plain ASCII ranges, so the answer does not depend on the locale as std::isalnum would.
    const auto lowerOrDigit = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // "my-game2" passes; "x" is too short, "-app" starts with a sign and "MyGame" has capitals. As
    // '/' is never accepted, the file names RunInit builds from the name stay in the chosen
    // folder.
    if (name.size() < 2 || !lowerOrDigit(name[0])) {
        return false;
    }
    for (char c : name) {
        if (!lowerOrDigit(c) && c != '.' && c != '+' && c != '-') {
            return false;
        }
    }
    return true;
}

[[noreturn]] void Refuse(const std::string& message) {
    throw std::invalid_argument(message);
}

}  // namespace

// argv begins after the word "init", so index 0 is already an argument. Options and the name may
// come in any order, and a repeated option keeps its last value.
InitOptions ParseInitCommandLine(int argc, const char* const* argv) {
    InitOptions options;
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        const std::string name = argv[i];
        // An argument with a single dash, such as "-x", lands here too and is refused later as a
        // name.
        if (name.size() < 2 || name.compare(0, 2, "--") != 0) {
            positional.push_back(name);
            continue;
        }
        if (i + 1 >= argc) {
            Refuse(name + " needs a value");
        }
        // Every option takes a value, and the next argument is used whatever it looks like, even
        // when it starts with "--". The increment keeps the loop from reading it again.
        const std::string value = argv[++i];
        if (name == "--display-name") {
            options.displayName = value;
        } else if (name == "--base-url") {
            // rfind with position 0 can match only at the start, so this is a test for a prefix,
            // and a case-sensitive one.
            if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0) {
                Refuse("--base-url must be an http:// or https:// address: " + value);
            }
            options.baseUrl = value;
            // SettingsText appends "/game.xml", so a slash left here would be doubled. The loop
            // cannot empty the string: the accepted prefix holds a ':' at which it stops at the
            // latest.
            while (options.baseUrl.back() == '/') {
                options.baseUrl.pop_back();
            }
        } else if (name == "--out") {
            options.outFolder = value;
        } else {
            Refuse("unknown option " + name);
        }
    }
    if (positional.size() != 1) {
        Refuse(positional.empty() ? "init needs the program's name" : "init takes one name");
    }
    options.programName = positional.front();
    if (!IsPackageName(options.programName)) {
        Refuse("NAME must be lower-case letters, digits, '.', '+' or '-' (at least two): " +
               options.programName);
    }
    // The build compiles it in as a C++ string literal.
    if (options.displayName.find_first_of("\"\\") != std::string::npos) {
        Refuse("--display-name must not contain '\"' or '\\'");
    }
    // Runs after the name check, so there is a first character to change: "mygame" becomes
    // "Mygame", while "7seas" stays as it is. An explicitly empty --display-name gets the same
    // default.
    if (options.displayName.empty()) {
        options.displayName = options.programName;
        options.displayName[0] = static_cast<char>(std::toupper(options.displayName[0]));
    }
    return options;
}

void RunInit(const InitOptions& options, std::FILE* out) {
    const fs::path folder(options.outFolder);
    const fs::path settings = folder / (options.programName + ".settings.cmake");
    const fs::path key = folder / (options.programName + "-report-key.pem");
    std::error_code error;
    // Both paths are tested before anything is made, so an existing settings file does not leave a
    // new key without its settings.
    if (fs::exists(settings, error) || fs::exists(key, error)) {
        throw std::runtime_error("init would replace " +
                                 (fs::exists(settings, error) ? settings : key).string() +
                                 "; remove it or choose another --out");
    }
    const ReportKeyPair keys = MakeReportKeyPair(kKeyBits);
    // Both files must come from the same keys object, or the service could not open what the
    // downloader encrypts. The key goes first; if the settings then fail to write, it stays on
    // disk and the next run refuses until it is removed.
    WriteNew(key, keys.privateKeyPem);
    WriteNew(settings, SettingsText(options, key.filename().string(), keys));
    const std::string s = settings.string();
    // The arguments fill the eight %s by position, so a step that is moved or reworded needs its
    // arguments moved with it. The temporary strings from key.string() last until the call ends.
    std::fprintf(
        out,
        "Wrote %s (the build settings) and %s (the report service's private key),\n"
        "both mode 0600: keep them private and out of version control.\n"
        "\n"
        "Next (docs/publishers-guide.md tells more):\n"
        "  1. Edit %s: every example.invalid and org.example value is a placeholder.\n"
        "  2. Build the Debian packages: scripts/package build-package --settings %s\n"
        "  3. Pack the game and publish publish/ where TIDEWELL_GAME_CONFIG_URL points:\n"
        "     build-package/tools/pack/tidewell-pack GAME_FOLDER --base-url URL --out publish/ \\\n"
        "         --execute-linux bin/start.sh --execute-windows start.exe \\\n"
        "         --service REPORT_SERVICE_URL --title \"%s\"\n"
        "  4. Build the signed %s.exe: scripts/package --windows build-windows-package"
        " --settings %s\n"
        "  5. Run the report service built from the same settings:\n"
        "     build-package/tools/report_service/tidewell-report-service --key %s"
        " --log reports.jsonl\n",
        s.c_str(), key.string().c_str(), s.c_str(), s.c_str(), options.displayName.c_str(),
        options.programName.c_str(), s.c_str(), key.string().c_str());
}
