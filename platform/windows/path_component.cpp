#include "platform/path_component.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace {

// The device names that Win32 finds in every folder, whatever follows their
// first dot.
bool IsDeviceName(wxString component) {
    component = component.BeforeFirst('.');
    component.Trim(true);
    static const std::array<const wchar_t*, 7> kNamed = {L"CON",    L"PRN",    L"AUX",    L"NUL",
                                                         L"CLOCK$", L"CONIN$", L"CONOUT$"};
    if (std::any_of(kNamed.begin(), kNamed.end(),
                    [&](const wchar_t* name) { return component.IsSameAs(name, false); })) {
        return true;
    }
    if (component.length() != 4) {
        return false;
    }
    const wxString stem = component.Left(3).Upper();
    const wxUniChar digit = component[3];
    // COM0 to COM9 and the superscript digits Windows also takes.
    return (stem == "COM" || stem == "LPT") &&
           ((digit >= '0' && digit <= '9') || digit == wxUniChar(0xB9) ||
            digit == wxUniChar(0xB2) || digit == wxUniChar(0xB3));
}

// Characters that no Windows file name may hold; ":" would name a stream.
bool HasForbiddenCharacter(const wxString& component) {
    return std::any_of(component.begin(), component.end(), [](wxUniChar c) {
        return c < 0x20 || wxString(wxS("<>:\"|?*")).Find(c) != wxNOT_FOUND;
    });
}

}  // namespace

bool IsPlainComponent(const wxString& component) {
    if (component.empty() || component == "." || component == "..") {
        return true;
    }
    const wxUniChar last = component.Last();
    return !HasForbiddenCharacter(component) && last != '.' && last != ' ' &&
           !IsDeviceName(component);
}

// The file system's own upper-case table, not the locale's.
bool SameComponent(const std::filesystem::path& a, const std::filesystem::path& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.native().size()), b.c_str(),
                                static_cast<int>(b.native().size()), TRUE) == CSTR_EQUAL;
}

wxString CaseFolded(const wxString& name) {
    const std::wstring wide = name.ToStdWstring();
    if (wide.empty()) {
        return name;
    }
    std::wstring folded(wide.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                                     static_cast<int>(wide.size()), folded.data(),
                                     static_cast<int>(folded.size()), nullptr, nullptr, 0);
    return length > 0 ? wxString(folded.c_str(), static_cast<size_t>(length)) : name.Upper();
}
