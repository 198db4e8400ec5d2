// Reads a shell link back as the shell would, and names the shell's folders:
//   lnk_read LINK_PATH        {"path":..,"arguments":..,"argv":[..],"description":..}
//   lnk_read --folder desktop|common_appdata      "C:\\..."
// One JSON line on standard output; exit code 1 when the link cannot be read.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <string>
#include <vector>

#include "helper_output.h"

namespace {

// Lets unique_ptr own a COM reference: the deleter gives back the one reference that the creating
// call handed out.
template <typename Interface>
struct ComReleaser {
    void operator()(Interface* object) const { object->Release(); }
};

// Must outlive the interface pointers used within it, as they have to be released before COM is
// shut down on this thread.
struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

// The arguments as the started program's C run-time would split them.
std::string ArgvJson(const std::wstring& arguments) {
    std::string out = "[";
    if (arguments.empty()) {
        return out + "]";
    }
    // The first word is taken as the program name: give it one.
    const std::vector<std::wstring> words = SplitCommandLine(L"program " + arguments);
    // Word 0 is the added program name. For the arguments a "b c" the words are program, a, b c,
    // and the result is ["a","b c"].
    for (size_t i = 1; i < words.size(); ++i) {
        out += (i > 1 ? "," : "") + JsonString(words[i]);
    }
    return out + "]";
}

// An unknown name maps to -1 and returns 1 before the shell is asked.
int PrintFolder(const std::wstring& name) {
    const int folder = name == L"desktop"          ? CSIDL_DESKTOPDIRECTORY
                       : name == L"common_appdata" ? CSIDL_COMMON_APPDATA
                                                   : -1;
    wchar_t path[MAX_PATH] = {};
    if (folder < 0 ||
        FAILED(SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return 1;
    }
    PrintLine(JsonString(path));
    return 0;
}

int PrintLink(const std::wstring& path) {
    // Declared first and so destroyed last: on every return the link and file pointers are
    // released before CoUninitialize runs.
    ComScope com;
    IShellLinkW* rawLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&rawLink))) ||
        rawLink == nullptr) {
        return 1;
    }
    std::unique_ptr<IShellLinkW, ComReleaser<IShellLinkW>> link(rawLink);
    // The same object under its second interface: this one loads the file, while the first reads
    // the loaded values.
    IPersistFile* rawFile = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile))) ||
        rawFile == nullptr) {
        return 1;
    }
    std::unique_ptr<IPersistFile, ComReleaser<IPersistFile>> file(rawFile);
    wchar_t target[MAX_PATH] = {};
    wchar_t arguments[INFOTIPSIZE] = {};
    wchar_t description[INFOTIPSIZE] = {};
    // The chain stops at the first failure, so the getters run only after a successful Load.
    // SLGP_RAWPATH keeps environment variables in the target unexpanded. FAILED lets S_FALSE
    // through, so a link without a file path prints an empty path.
    if (FAILED(file->Load(path.c_str(), STGM_READ)) ||
        FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) ||
        FAILED(link->GetArguments(arguments, INFOTIPSIZE)) ||
        FAILED(link->GetDescription(description, INFOTIPSIZE))) {
        return 1;
    }
    PrintLine("{\"path\":" + JsonString(target) + ",\"arguments\":" + JsonString(arguments) +
              ",\"argv\":" + ArgvJson(arguments) + ",\"description\":" + JsonString(description) +
              "}");
    return 0;
}

}  // namespace

int main() {
    const std::vector<std::wstring> arguments = WideArguments();
    // The program's own name counts as the first word, so this form has three and a plain link
    // path has two.
    if (arguments.size() == 3 && arguments[1] == L"--folder") {
        return PrintFolder(arguments[2]);
    }
    if (arguments.size() != 2) {
        std::fputs("usage: lnk_read LINK_PATH | lnk_read --folder desktop|common_appdata\n",
                   stderr);
        // Differs from the 1 of an unreadable link, so a caller can tell wrong usage apart.
        return 2;
    }
    return PrintLink(arguments[1]);
}
