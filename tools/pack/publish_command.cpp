/*
 * Packs a version into its own folder under versions/ and then copies that version's documents
 * into a channel's folder, or moves a channel back to its previous version. RunPublish reads the
 * channel's history first, since it decides which versions are refused, what a new one updates
 * from and where a rollback leads. Both ways end in PointChannel, which takes the last entry of
 * the history as the version to show. Failures are thrown as std::runtime_error, and the channel's
 * files are not touched until packing has succeeded.
 */
#include "tools/pack/publish_command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <wx/string.h>

#include "config/document_source.h"
#include "platform/atomic_file.h"
#include "tools/pack/channel_history.h"
#include "tools/pack/pack_command.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& text) {
    throw std::runtime_error(text);
}

// Versions and channels become folder names and parts of addresses.
bool IsFolderName(const std::string& name) {
    // Without "/" in the set and with no leading ".", a name can be neither "..", nor a nested
    // path, nor a hidden folder.
    return !name.empty() && name.size() <= 64 && name.front() != '.' &&
           name.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
               "._-") == std::string::npos;
}

std::string ReadWhole(const fs::path& path) {
    std::vector<char> bytes;
    if (!ReadFileBytes(wxString::FromUTF8(path.string()), bytes)) {
        Fail("cannot read " + path.string());
    }
    return std::string(bytes.begin(), bytes.end());
}

void Write(const fs::path& path, const std::string& text) {
    if (!WriteFileAtomically(path.string(), text, 0644)) {
        Fail("cannot write " + path.string() + ": " + std::strerror(errno));
    }
}

// The channel's documents become the version's; the configuration last, so
// a downloader reads the old version or the new one, never a mix of them.
void PointChannel(const fs::path& root, const fs::path& channel,
                  const std::vector<std::string>& history) {
    const fs::path version = root / "versions" / history.back();
    // Both documents are read before either is written: a version lacking one of them throws here,
    // with the channel still as it was.
    const std::string game = ReadWhole(version / "game.xml");
    const std::string language = ReadWhole(version / "language.xml");
    std::error_code error;
    // The error is not looked at, because a folder that could not be made shows up as a failure of
    // the first Write.
    fs::create_directories(channel, error);
    Write(channel / "language.xml", language);
    Write(channel / "game.xml", game);
    // Written after game.xml: if this write fails, the history does not name the version yet, so
    // publishing it again passes the duplicate check, finds it packed and only repeats the
    // pointing.
    Write(channel / "history.txt", ChannelHistoryText(history));
}

}  // namespace

void RunPublish(const PackOptions& options, const std::string& channelName, bool rollback,
                std::FILE* out) {
    if (!IsFolderName(channelName)) {
        Fail("--channel must be a plain name of letters, digits, '.', '_' and '-': " + channelName);
    }
    const fs::path root = fs::absolute(options.outFolder);
    const fs::path channel = root / "channels" / channelName;
    std::vector<std::string> history = ReadChannelHistory((channel / "history.txt").string());
    if (rollback) {
        if (history.size() < 2) {
            Fail("the channel " + channelName + " has no earlier version to go back to");
        }
        // A copy, since pop_back destroys the element that back() refers to, and the message below
        // still needs the name.
        const std::string left = history.back();
        history.pop_back();
        // A history of 1.0, 1.1 is now just 1.0, and the channel gets the documents of
        // versions/1.0. As 1.1 has left the history, it can be published again later without being
        // repacked.
        PointChannel(root, channel, history);
        std::fprintf(out, "channel %s: back from version %s to %s (versions/%s stays)\n",
                     channelName.c_str(), left.c_str(), history.back().c_str(), left.c_str());
        return;
    }
    const std::string& version = options.version;
    if (!IsFolderName(version)) {
        Fail(
            "--version must be a plain name of letters, digits, '.', '_' and '-' to publish "
            "it: " +
            version);
    }
    for (const std::string& earlier : history) {
        if (earlier == version) {
            Fail("the channel " + channelName + " had version " + version +
                 " already: publish a new version, or --rollback");
        }
    }
    const fs::path folder = root / "versions" / version;
    // The presence of game.xml is what marks a version as packed; the other contents of the folder
    // are not compared with the options.
    if (fs::exists(folder / "game.xml")) {
        std::fprintf(out, "version %s is packed already in %s: the channel is pointed at it\n",
                     version.c_str(), folder.c_str());
    } else {
        // The copy is redirected into the version's folder, on disk and in its address alike:
        // version 1.2 goes to versions/1.2 below both outFolder and baseUrl. The caller's options
        // keep the server's root, which the final message uses.
        PackOptions pack = options;
        pack.outFolder = folder.string();
        pack.baseUrl = options.baseUrl + "/versions/" + version;
        // A list given by the user is taken as it is; the channel's history fills in only for an
        // empty one.
        if (pack.updatesFrom.empty()) {
            for (const std::string& earlier : history) {
                pack.updatesFrom.push_back(earlier);
            }
        }
        RunPack(pack, out);
    }
    // Added only after RunPack has returned, so a pack that throws leaves the history without this
    // version.
    history.push_back(version);
    PointChannel(root, channel, history);
    std::fprintf(out,
                 "channel %s: version %s; downloaders built with\n  %s/channels/%s/game.xml\n"
                 "follow it\n",
                 channelName.c_str(), version.c_str(), options.baseUrl.c_str(),
                 channelName.c_str());
}
