/*
 * Checks one file or folder name against the Windows naming rules and returns a text for the first
 * fault it meets, or nullptr. It works on the text alone and asks no system call, so the answer is
 * the same on every platform.
 */
#include "platform/windows_names.h"

#include <algorithm>
#include <array>

namespace {

// The device names that Win32 finds in every folder, whatever follows their
// first dot.
bool IsDeviceName(wxString component) {
    // "nul.txt" is cut to "nul", and "con .txt" to "con " and then, with trailing spaces trimmed,
    // to "con".
    component = component.BeforeFirst('.');
    component.Trim(true);
    static const std::array<const wchar_t*, 7> kNamed = {L"CON",    L"PRN",    L"AUX",    L"NUL",
                                                         L"CLOCK$", L"CONIN$", L"CONOUT$"};
    if (std::any_of(kNamed.begin(), kNamed.end(),
                    [&](const wchar_t* name) { return component.IsSameAs(name, false); })) {
        return true;
    }
    // What remains to be matched is three letters and a digit, so "COM10" is no device name.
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

}  // namespace

// The order of the tests decides which text is returned: "a:b." is reported for its colon, not its
// trailing dot.
const char* WindowsNameFault(const wxString& component) {
    if (component.empty() || component == "." || component == "..") {
        return nullptr;
    }
    for (const wxUniChar c : component) {
        if (c < 0x20) {
            return "a control character";
        }
    }
    if (component.Contains(":")) {
        return "a colon";
    }
    if (component.find_first_of("<>\"|?*") != wxString::npos) {
        return "a character Windows forbids";
    }
    // Last() needs a non-empty string, which the first test guarantees.
    const wxUniChar last = component.Last();
    if (last == '.' || last == ' ') {
        return "a trailing dot or space";
    }
    if (IsDeviceName(component)) {
        return "a device name";
    }
    return nullptr;
}
