/*
 * Writes and reads desktop shortcuts through the shell's link object, and finds the folder to put
 * them in. Writing stores the instance key in the link's description behind a fixed prefix;
 * reading loads the file and takes the key back out, so both sides must keep to the same prefix.
 * COM has to be initialised on the calling thread before either one runs.
 */
#include "platform/shortcut_file.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

#include <wx/filename.h>

namespace {

// Lets unique_ptr own a COM reference: it gives the reference back with Release, since COM objects
// must not be deleted.
template <typename Interface>
struct ComReleaser {
    void operator()(Interface* object) const { object->Release(); }
};

// One argument as the C run-time splits a command line: quoted when it holds
// blanks or quotes, with backslashes before a quote doubled.
wxString QuoteArgument(const wxString& argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == wxString::npos) {
        return argument;
    }
    wxString quoted = "\"";
    size_t backslashes = 0;
    for (const wxUniChar c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // The waiting backslashes are doubled and one more escapes the quote, so \" becomes
            // \\\".
            quoted.Append('\\', backslashes * 2 + 1);
        } else {
            quoted.Append('\\', backslashes);
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.Append('\\', backslashes * 2);
    return quoted + "\"";
}

}  // namespace

const char* ShortcutExtension() {
    return ".lnk";
}

std::vector<ShortcutFolder> ShortcutFolders() {
    wchar_t path[MAX_PATH] = {};
    // SHGFP_TYPE_CURRENT asks for the folder's present place, which follows a desktop the user has
    // moved.
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path)) ||
        !wxFileName::DirExists(path)) {
        return {};
    }
    return {{wxString(path), {}}};
}

// The instance key travels as the link's description ("Tidewell " + key),
// which the shell shows as its tool tip.
const wxString kDescriptionPrefix = "Tidewell ";

// IShellLinkW with IPersistFile; the toolkit has initialised COM on the GUI
// thread.
bool WriteShortcutFile(const wxString& path, const wxString&, const wxString& program,
                       const std::vector<wxString>& arguments, const wxString& instanceKey,
                       int* errorCode) {
    IShellLinkW* rawLink = nullptr;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, reinterpret_cast<void**>(&rawLink));
    if (FAILED(result) || rawLink == nullptr) {
        *errorCode = static_cast<int>(result);
        return false;
    }
    std::unique_ptr<IShellLinkW, ComReleaser<IShellLinkW>> link(rawLink);
    wxString line;
    for (const wxString& argument : arguments) {
        // The arguments a and b c give the line: a "b c".
        line += (line.empty() ? "" : " ") + QuoteArgument(argument);
    }
    link->SetPath(program.wc_str());
    link->SetArguments(line.wc_str());
    link->SetDescription((kDescriptionPrefix + instanceKey).wc_str());
    IPersistFile* rawFile = nullptr;
    result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile));
    if (FAILED(result) || rawFile == nullptr) {
        *errorCode = static_cast<int>(result);
        return false;
    }
    std::unique_ptr<IPersistFile, ComReleaser<IPersistFile>> file(rawFile);
    // TRUE makes path the link object's current file.
    result = file->Save(path.wc_str(), TRUE);
    if (FAILED(result)) {
        *errorCode = static_cast<int>(result);
        return false;
    }
    return true;
}

// An empty result stands for an unreadable link as well as for a description without the prefix.
wxString ShortcutInstance(const wxString& path) {
    IShellLinkW* rawLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&rawLink))) ||
        rawLink == nullptr) {
        return wxString();
    }
    std::unique_ptr<IShellLinkW, ComReleaser<IShellLinkW>> link(rawLink);
    IPersistFile* rawFile = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile))) ||
        rawFile == nullptr) {
        return wxString();
    }
    std::unique_ptr<IPersistFile, ComReleaser<IPersistFile>> file(rawFile);
    wchar_t description[INFOTIPSIZE] = {};
    if (FAILED(file->Load(path.wc_str(), STGM_READ)) ||
        FAILED(link->GetDescription(description, INFOTIPSIZE))) {
        return wxString();
    }
    wxString key;
    // StartsWith puts the text after the prefix into key.
    return wxString(description).StartsWith(kDescriptionPrefix, &key) ? key : wxString();
}

// Free means the lookup failed because nothing is there. Other failures, such as denied access,
// count as taken.
bool IsFreePath(const wxString& path) {
    return GetFileAttributesW(path.wc_str()) == INVALID_FILE_ATTRIBUTES &&
           (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}
