#include "platform/confined_path.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

fs::path Normal(const wxString& text) {
    return fs::path(std::string(text.utf8_str())).lexically_normal();
}

bool Contains(const fs::path& base, const fs::path& path) {
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end(); ++b) {
        // A trailing separator leaves an empty last element in the base.
        if (b->empty()) {
            continue;
        }
        if (p == path.end() || *p != *b) {
            return false;
        }
        ++p;
    }
    return true;
}

}  // namespace

std::optional<wxString> JoinConfined(const wxString& base, const wxString& name) {
    wxString relative = name;
    relative.Replace("\\", "/");
    if (relative.empty() || relative.StartsWith("/")) {
        return std::nullopt;
    }
    const fs::path root = Normal(base);
    const fs::path joined = (root / fs::path(std::string(relative.utf8_str()))).lexically_normal();
    if (!Contains(root, joined)) {
        return std::nullopt;
    }
    return wxString::FromUTF8(joined.string());
}

bool IsInsideFolder(const wxString& base, const wxString& path) {
    return Contains(Normal(base), Normal(path));
}
