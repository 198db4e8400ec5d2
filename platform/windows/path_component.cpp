/*
 * Answers three questions about a single name: whether Windows keeps it as written, whether two
 * names are the same to the file system, and what its upper-case form is.
 */
#include "platform/path_component.h"

#include <windows.h>

#include "platform/windows_names.h"

bool IsPlainComponent(const wxString& component) {
    return WindowsNameFault(component) == nullptr;
}

// The file system's own upper-case table, not the locale's.
bool SameComponent(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Lengths are passed explicitly, so neither string is measured by its terminator.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.native().size()), b.c_str(),
                                static_cast<int>(b.native().size()), TRUE) == CSTR_EQUAL;
}

wxString CaseFolded(const wxString& name) {
    const std::wstring wide = name.ToStdWstring();
    if (wide.empty()) {
        return name;
    }
    // Upper-casing maps one UTF-16 unit to one, so a buffer of the source's size is enough.
    // Without a linguistic flag the mapping follows file-system rules; if it fails, wxString's own
    // upper-casing stands in.
    std::wstring folded(wide.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                                     static_cast<int>(wide.size()), folded.data(),
                                     static_cast<int>(folded.size()), nullptr, nullptr, 0);
    return length > 0 ? wxString(folded.c_str(), static_cast<size_t>(length)) : name.Upper();
}
