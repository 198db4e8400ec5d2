#include "platform/path_component.h"

bool IsPlainComponent(const wxString&) {
    return true;
}

bool SameComponent(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a == b;
}

wxString CaseFolded(const wxString& name) {
    return name.Upper();
}
