/*
 * Fills a GameConfig from its XML document and from the replies of a few further requests. Load
 * reads the bytes and LoadBytes parses them, handing each child of the root to the reader for its
 * element. Reading the controls only collects image urls, which FetchImages fetches together at
 * the end. LoadThrowSettings depends on the seeds and so must come after loading, while
 * FillClientInfo uses nothing from the document. Only a missing or malformed document raises an
 * error here; failed images and interval replies leave defaults.
 */
#include "config/game_config_loader.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include <wx/gdicmn.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include "config/document_source.h"
#include "config/language_code.h"
#include "config/style_text.h"
#include "download/bandwidth_limit.h"
#include "download/curler.h"
#include "report/disk_info.h"
#include "report/report_messages.h"

namespace {

// The lowest computer id for which MakeClientInfo reports the drive's model and serial; the bound
// itself is included.
constexpr int64_t kDriveIdentityThreshold = 180000000000000000LL;

// Takes its text by value because Trim changes the string in place; true trims the right end,
// false the left.
wxString Trimmed(wxString text) {
    return text.Trim(true).Trim(false);
}

// Empty on any failure: a missing interval reply is not an error.
std::vector<char> FetchQuietly(const wxString& url, const GiveUp& giveUp) {
    try {
        return FetchWithRetry(url, giveUp);
    } catch (const std::runtime_error&) {
        return {};
    }
}

// Gives an invalid image (!IsOk) for empty or undecodable bytes, which is how a control without an
// image looks too.
wxImage DecodeImage(const std::vector<char>& bytes) {
    wxImage image;
    if (bytes.empty()) {
        return image;
    }
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxLogNull quiet;  // undecodable data is reported through wxLogError
    if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY)) {
        return wxImage();
    }
    return image;
}

}  // namespace

GameConfigLoader::GameConfigLoader(const wxString& location, GameConfig& target, GiveUp giveUp)
    : location(location), target(target), giveUp(std::move(giveUp)) {}

void GameConfigLoader::Load(const MultiLang& language) {
    std::vector<char> bytes;
    try {
        bytes = ReadLocation(location, giveUp);
    } catch (const std::runtime_error&) {
        bytes.clear();
    }
    // A failed read and an empty document end in the same error; the reason for the failure is not
    // passed on.
    if (bytes.empty()) {
        throw std::runtime_error("Fail to get game configuration information.");
    }
    LoadBytes(bytes, language);
}

// Parsing comes before the first write to target, so a malformed document leaves it untouched. The
// root's own name is not checked. If an element is repeated, files, actions, seeds, mirrors and
// controls add up, while the patch and manifest values are replaced by the later ones.
void GameConfigLoader::LoadBytes(const std::vector<char>& bytes, const MultiLang& language) {
    wxXmlDocument document;
    if (!ParseXmlDocument(bytes, document)) {
        throw std::runtime_error("Fail to load game configuration information.");
    }
    // Set before the loop so that the window has a font even when the document has no window
    // element.
    target.window->font = *wxNORMAL_FONT;
    for (const wxXmlNode* child = document.GetRoot()->GetChildren(); child;
         child = child->GetNext()) {
        if (IsElement(*child, "patch")) {
            ReadPatch(*child);
        }
        if (IsElement(*child, "manifest")) {
            ReadManifest(*child);
        }
        if (IsElement(*child, "transfer")) {
            ReadTransfer(*child);
        }
        if (IsElement(*child, "files")) {
            ReadFiles(*child);
        }
        if (IsElement(*child, "actions")) {
            ReadActions(*child);
        }
        if (IsElement(*child, "seeds")) {
            ReadSeeds(*child);
        }
        if (IsElement(*child, "window")) {
            ReadWindow(*child, language);
        }
    }
    FetchImages();
}

// Each entry of imageUrls pairs a control's index with its url. The urls are passed on in that
// order, and the result at position i is decoded into the control of entry i.
void GameConfigLoader::FetchImages() {
    if (imageUrls.empty()) {
        return;
    }
    std::vector<wxString> urls;
    for (const auto& [control, url] : imageUrls) {
        urls.push_back(url);
    }
    // One silent image host costs kImageTime, not three attempts' time-outs
    // per image before any window.
    const auto end = std::chrono::steady_clock::now() + kImageTime;
    // The end is fixed before the fetch starts, so all images share one time budget and do not get
    // one each.
    const std::vector<std::vector<char>> images = CURLer().FetchEach(urls, 3, [this, end] {
        return std::chrono::steady_clock::now() >= end || (giveUp && giveUp());
    });
    for (size_t i = 0; i < images.size(); ++i) {
        target.window->controls[imageUrls[i].first].image = DecodeImage(images[i]);
    }
    // Emptied so that a further LoadBytes on this loader does not fetch these images again.
    imageUrls.clear();
}

void GameConfigLoader::ReadPatch(const wxXmlNode& node) {
    target.patch.version = node.GetAttribute("version");
    target.patch.url = node.GetAttribute("url");
    target.patch.hash = node.GetAttribute("hash");
}

void GameConfigLoader::ReadManifest(const wxXmlNode& node) {
    target.manifest = {node.GetAttribute("url"), node.GetAttribute("sha256"),
                       node.GetAttribute("size")};
}

void GameConfigLoader::ReadTransfer(const wxXmlNode& node) {
    TransferInfo& transfer = target.transfer;
    long connections = 0;
    // Values that do not read as numbers in range keep the defaults.
    if (node.GetAttribute("connections").ToLong(&connections) && connections >= 1) {
        transfer.segments.perServer =
            static_cast<int>(std::min<long>(connections, SegmentSettings::kMaxPerServer));
    }
    // Read as the player's own limit is.
    if (const std::optional<uint64_t> limit =
            ParseBandwidth(node.GetAttribute("bytes_per_second").utf8_string())) {
        transfer.segments.bytesPerSecond = *limit;
    }
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext()) {
        // An empty base would make MirrorsOf build "/name", which has no host, so it is left out.
        if (IsElement(*child, "mirror") && !child->GetAttribute("base").empty()) {
            transfer.mirrorBases.push_back(child->GetAttribute("base"));
        }
    }
}

// Entries keep document order and are not checked here; a missing attribute becomes an empty
// string.
void GameConfigLoader::ReadFiles(const wxXmlNode& node) {
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext()) {
        if (IsElement(*child, "file")) {
            target.files.push_back({child->GetAttribute("group"), child->GetAttribute("url"),
                                    child->GetAttribute("hash"), child->GetAttribute("id")});
        }
    }
}

// Targets are stored as written, and TargetsOfType confines them to the folder later. A missing os
// becomes empty, which IsForThisSystem accepts on every system.
void GameConfigLoader::ReadActions(const wxXmlNode& node) {
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext()) {
        if (IsElement(*child, "action")) {
            target.actions.push_back({child->GetAttribute("type"), child->GetAttribute("target"),
                                      child->GetAttribute("os")});
        }
    }
}

void GameConfigLoader::ReadSeeds(const wxXmlNode& node) {
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext()) {
        if (IsElement(*child, "seed")) {
            target.seeds.push_back({child->GetAttribute("type"), child->GetAttribute("url")});
        }
    }
}

// Placeholders are substituted before the font and colour are parsed, so a language can supply
// either. Text that does not parse gives the language's default. Controls are appended in document
// order, which decides which one FindCtrl returns for a duplicate id.
void GameConfigLoader::ReadWindow(const wxXmlNode& node, const MultiLang& language) {
    Window& window = *target.window;
    window.id = node.GetAttribute("id");
    window.title = language.Substitute(node.GetAttribute("title"));
    window.font = FontFromText(language.Substitute(node.GetAttribute("font")))
                      .value_or(language.GetDefaultFont());
    window.colour = ColourFromText(language.Substitute(node.GetAttribute("color")))
                        .value_or(language.GetDefaultColour());
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext()) {
        if (IsElement(*child, "ctrl")) {
            window.controls.push_back(ReadCtrl(*child, language));
        }
    }
}

CtrlEntry GameConfigLoader::ReadCtrl(const wxXmlNode& node, const MultiLang& language) {
    CtrlEntry control;
    control.font = *wxNORMAL_FONT;
    control.id = Trimmed(node.GetAttribute("id"));
    // Unlike the window's font, a missing or unreadable one keeps the normal GUI font set above,
    // not the language's default.
    if (auto font = FontFromText(language.Substitute(Trimmed(node.GetAttribute("font"))))) {
        control.font = *font;
    }
    if (auto colour = ColourFromText(language.Substitute(Trimmed(node.GetAttribute("color"))))) {
        control.colour = *colour;
    }
    // Fetched with the others once the document is read; the control is the
    // next one of the window.
    wxString image = language.Substitute(Trimmed(node.GetAttribute("img")));
    if (!image.empty()) {
        // The control is not in the vector yet, so the current size is the index it will get: with
        // four controls present it becomes controls[4]. This holds only because ReadWindow appends
        // the result straight away.
        imageUrls.emplace_back(target.window->controls.size(), image);
    }
    control.href = language.Substitute(Trimmed(node.GetAttribute("href")));
    // Taken as written, neither trimmed nor substituted, unlike the href.
    control.text = node.GetNodeContent();
    return control;
}

// Only the first getthrowinterval seed is asked. The return at the end of the loop body applies
// even when its reply is empty or does not parse, so later seeds of that type are ignored.
void GameConfigLoader::LoadThrowSettings() {
    // Set before any request, so these values stand when there is no such seed or its reply is of
    // no use.
    target.throwSettings = ThrowSettings{true, 1, 20, wxString()};
    for (const SeedEntry& seed : target.seeds) {
        if (!seed.type.IsSameAs("getthrowinterval", false)) {
            continue;
        }
        std::vector<char> reply = FetchQuietly(seed.url, giveUp);
        if (!reply.empty()) {
            // Parsed into a copy, so a reply that fails partway cannot leave the target half
            // changed.
            ThrowSettings settings = target.throwSettings;
            if (ParseIntervalReply(std::string(reply.data(), reply.size()), settings)) {
                target.throwSettings = settings;
            }
        }
        return;
    }
}

void GameConfigLoader::FillClientInfo() {
    diskInfo identity(0, nullptr);
    int64_t computerId = identity.GetComputerId();
    target.clientInfo = MakeClientInfo(SystemLanguageName(), computerId,
                                       wxString::FromUTF8(identity.GetModelNumber()),
                                       wxString::FromUTF8(identity.GetSerialNumber()));
}

// Works from its arguments alone. With model M and serial S, the id 180000000000000000 gives the
// hardware text "M(S)", and an id one lower keeps "-". The computer id is stored in both cases.
ClientInfo GameConfigLoader::MakeClientInfo(const wxString& systemLanguageName, int64_t computerId,
                                            const wxString& model, const wxString& serial) {
    ClientInfo info;
    info.language = LanguageCodeOf(systemLanguageName);
    info.hardware = "-";
    info.computerId = computerId;
    if (computerId >= kDriveIdentityThreshold) {
        info.hardware = model + "(" + serial + ")";
    }
    return info;
}
