#include "platform/confined_path.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include <wx/arrstr.h>
#include <wx/filename.h>

#include "platform/path_component.h"
#include "platform/utf8_files.h"

namespace {

namespace fs = std::filesystem;

// Paths in the program are wxString; UTF-8 reaches the wide paths of Windows
// whole, whatever the system's code page.
fs::path Normal(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return utf8::ToPath(std::string_view(bytes.data(), bytes.length())).lexically_normal();
}

wxString Text(const fs::path& path) {
    return wxString::FromUTF8(utf8::FromPath(path));
}

// True when path is base or lies below it, and every name below base is
// kept by the system as written.
bool Contains(const fs::path& base, const fs::path& path) {
    auto p = path.begin();
    for (const fs::path& part : base) {
        // A trailing separator leaves an empty last element in the base.
        if (part.empty()) {
            continue;
        }
        if (p == path.end() || !SameComponent(*p, part)) {
            return false;
        }
        ++p;
    }
    return std::all_of(p, path.end(),
                       [](const fs::path& part) { return IsPlainComponent(Text(part)); });
}

}  // namespace

bool ExceedsNameLimits(const wxString& name) {
    if (name.utf8_str().length() > kLongestConfinedName) {
        return true;
    }
    size_t components = 0;
    bool inComponent = false;
    for (const wxUniChar c : name) {
        const bool separator = c == '/' || c == '\\';
        components += !separator && !inComponent;
        inComponent = !separator;
    }
    return components > kMostConfinedComponents;
}

std::optional<wxString> JoinConfined(const wxString& base, const wxString& name) {
    if (ExceedsNameLimits(name)) {
        return std::nullopt;
    }
    wxString relative = name;
    relative.Replace("\\", "/");
    if (relative.empty() || relative.StartsWith("/")) {
        return std::nullopt;
    }
    // Every name as written: one that the system would read otherwise is
    // refused even where ".." would drop it.
    const wxArrayString parts = wxSplit(relative, '/', '\0');
    if (!std::all_of(parts.begin(), parts.end(), IsPlainComponent)) {
        return std::nullopt;
    }
    const fs::path root = Normal(base);
    const fs::path joined = (root / Normal(relative)).lexically_normal();
    if (!Contains(root, joined)) {
        return std::nullopt;
    }
    return Text(joined);
}

bool IsInsideFolder(const wxString& base, const wxString& path) {
    return Contains(Normal(base), Normal(path));
}

bool IsPlainFileName(const wxString& name) {
    return !name.empty() && name != "." && name != ".." && !name.Contains(wxUniChar(0)) &&
           name.find_first_of(wxFileName::GetPathSeparators()) == wxString::npos &&
           IsPlainComponent(name);
}
