/*
 * Collects the faults of a list of archive paths and throws one std::runtime_error for the lot, so
 * the user can mend several names in one go. CheckPortableNames walks the paths once, in order;
 * the helpers measure a path in UTF-16 units and reduce it to a case-free key for finding twins.
 * Whether a fault counts depends on its kind: portability faults are dropped when the caller
 * allows them, the others are recorded regardless.
 */
#include "tools/pack/portable_names.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <unordered_map>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "platform/windows_names.h"

namespace {

// Windows' MAX_PATH, which many Windows programs and installers still keep.
constexpr size_t kMaxPathLength = 260;
constexpr size_t kFaultsShown = 10;

// Characters as Windows counts them: UTF-16 code units.
size_t Utf16Length(const wxString& text) {
    size_t length = 0;
    for (const wxUniChar c : text) {
        // A character above U+FFFF takes a surrogate pair in UTF-16: "a" followed by U+1F600 gives
        // 1 + 2 = 3.
        length += c.GetValue() > 0xFFFF ? 2 : 1;
    }
    return length;
}

// Letter case as Windows ignores it: by upper case, for every script (the
// locale's table would know only ASCII in the "C" locale).
std::wstring FoldedCase(const wxString& text) {
    // Made once, on the first call, and kept for the life of the process. Where the system has no
    // C.UTF-8 locale the pointer is null, and towupper with the current locale takes over below.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::wstring folded;
    for (const wxUniChar c : text) {
        const auto wide = static_cast<wint_t>(c.GetValue());
        folded += static_cast<wchar_t>(utf8 ? ::towupper_l(wide, utf8) : std::towupper(wide));
    }
    return folded;
}

}  // namespace

void CheckPortableNames(const std::vector<std::string>& paths, bool allowNonPortable) {
    std::vector<std::string> faults;
    // Stays true while the recorded faults are all ones that allowNonPortable would lift; it
    // decides whether the message mentions that option.
    bool portabilityOnly = true;
    const auto fault = [&](const std::string& path, const std::string& why, bool portability) {
        if (!portability || !allowNonPortable) {
            faults.push_back(path + " (" + why + ")");
            portabilityOnly = portabilityOnly && portability;
        }
    };
    std::unordered_map<std::wstring, const std::string*> byFoldedCase;
    for (const std::string& path : paths) {
        const wxString text = wxString::FromUTF8(path.data(), path.size());
        if (path.find('\\') != std::string::npos) {
            fault(path, "a backslash, which extraction reads as a folder separator", false);
            // The path's remaining checks are skipped, and it does not enter byFoldedCase, so no
            // later path is reported as its twin.
            continue;
        }
        if (std::any_of(path.begin(), path.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
            fault(path, "a control character", false);
            continue;
        }
        for (const wxString& part : wxSplit(text, '/', '\0')) {
            if (const char* windows = WindowsNameFault(part)) {
                fault(path, windows, true);
                // One such fault per path is enough, but the length and letter case checks below
                // still run and may add their own.
                break;
            }
        }
        if (Utf16Length(text) > kMaxPathLength) {
            fault(path, "longer than 260 characters", true);
        }
        // emplace keeps the first path of a key, so "A.txt", "a.txt", "a.TXT" gives two faults,
        // both naming "A.txt". The stored pointers lead into paths, which outlives the map.
        const auto [twin, fresh] = byFoldedCase.emplace(FoldedCase(text), &path);
        if (!fresh) {
            fault(path, "differs only in letter case from " + *twin->second, true);
        }
    }
    if (faults.empty()) {
        return;
    }
    std::string message = "names that cannot be installed as written";
    if (portabilityOnly) {
        message += " on Windows (--allow-non-portable packs them for a game only for Linux)";
    }
    message += ":";
    for (size_t i = 0; i < faults.size() && i < kFaultsShown; ++i) {
        message += "\n  " + faults[i];
    }
    // With 13 faults, ten are listed and this line says "and 3 more".
    if (faults.size() > kFaultsShown) {
        message += "\n  and " + std::to_string(faults.size() - kFaultsShown) + " more";
    }
    throw std::runtime_error(message);
}
