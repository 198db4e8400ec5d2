// The resume shortcut as a shell link on the desktop: only a link carrying
// our instance key in its description is ever replaced or removed.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/data_folder.h"
#include "platform/shortcut_file.h"
#include "session/shortcut.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

const wxString kKey = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Lets unique_ptr give back a COM reference. unique_ptr does not call its deleter for a null
// pointer, so Release needs no check.
template <typename Interface>
struct Releaser {
    void operator()(Interface* object) const { object->Release(); }
};
template <typename Interface>
using Com = std::unique_ptr<Interface, Releaser<Interface>>;

// Needs COM initialised on this thread, which SetUp does. On failure the expectation is recorded
// and the result is null, so callers test it before use.
Com<IShellLinkW> NewLink() {
    IShellLinkW* link = nullptr;
    EXPECT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, reinterpret_cast<void**>(&link))));
    return Com<IShellLinkW>(link);
}

// QueryInterface adds a reference of its own, so the result and the link are released
// independently, in either order. link must not be null.
Com<IPersistFile> FileOf(IShellLinkW* link) {
    IPersistFile* file = nullptr;
    EXPECT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    return Com<IPersistFile>(file);
}

// Another program's link: its own target and description.
void WriteForeignLink(const fs::path& path, const wchar_t* description) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    const Com<IShellLinkW> link = NewLink();
    ASSERT_TRUE(link);
    link->SetPath(L"C:\\windows\\notepad.exe");
    link->SetDescription(description);
    const Com<IPersistFile> file = FileOf(link.get());
    ASSERT_TRUE(file);
    // The setters above change only the object in memory; Save is what writes the file.
    ASSERT_TRUE(SUCCEEDED(file->Save(path.c_str(), TRUE)));
}

struct LinkFields {
    std::wstring target;
    std::wstring arguments;
};

// Both fields stay empty when the link cannot be made or loaded, so a comparison in the test then
// fails instead of the helper crashing.
LinkFields ReadLink(const fs::path& path) {
    LinkFields fields;
    const Com<IShellLinkW> link = NewLink();
    const Com<IPersistFile> file = link ? FileOf(link.get()) : nullptr;
    // Shared by both calls below: INFOTIPSIZE is larger than the MAX_PATH that GetPath is told.
    wchar_t text[INFOTIPSIZE] = {};
    if (file && SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) {
            fields.target = text;
        }
        if (SUCCEEDED(link->GetArguments(text, INFOTIPSIZE))) {
            fields.arguments = text;
        }
    }
    return fields;
}

// Keeps COM open for the length of each test and clears the real desktop of the files the test
// registered through Desktop().
class ShellLinkTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        const std::vector<ShortcutFolder> folders = ShortcutFolders();
        ASSERT_EQ(folders.size(), 1u) << "the desktop only";
        desktop = fs::path(folders.front().folder.ToStdWstring());
    }
    void TearDown() override {
        // The error_code form does not throw, so one path that cannot be removed does not keep the
        // others from being tried. remove_all takes files and folders alike, and a path that was
        // never made is no error.
        std::error_code ignored;
        for (const fs::path& path : made) {
            fs::remove_all(path, ignored);
        }
        CoUninitialize();
    }

    // A name of this test's own on the shared desktop; removed at the end.
    fs::path Desktop(const std::wstring& file) {
        // Registers the path before anything exists there, so files that CreateShortcut makes
        // under an expected name are removed too, even after a failed assertion. Returns a copy,
        // as the vector may move its elements when it grows.
        made.push_back(desktop / file);
        return made.back();
    }

    const std::wstring name = L"tidewell-lnk-" + std::to_wstring(GetCurrentProcessId());
    fs::path desktop;
    std::vector<fs::path> made;
};

// Fills the first four names CreateShortcut would use with things that are not ours: a foreign
// link, another installation's link, a broken file and a folder. Our link must then land on "-5".
// "-6" is registered only so that it is cleaned up should the second creation wrongly take it.
TEST_F(ShellLinkTest, LinksThatAreNotOursAreNeverReplacedNorRemoved) {
    // Letter case differs: the file system takes them for the same names.
    const fs::path foreign = Desktop(wxString(name).Upper().ToStdWstring() + L".lnk");
    const fs::path otherInstallation = Desktop(name + L"-2.lnk");
    const fs::path damaged = Desktop(name + L"-3.lnk");
    const fs::path folder = Desktop(name + L"-4.lnk");
    const fs::path ours = Desktop(name + L"-5.lnk");
    Desktop(name + L"-6.lnk");
    WriteForeignLink(foreign, L"Edit your notes");
    int code = 0;
    // A proper link of the same kind, but with another instance key: the key must match, not
    // merely be present.
    ASSERT_TRUE(WriteShortcutFile(otherInstallation.wstring(), name, L"C:\\other\\tidewell.exe",
                                  {L"--resume"}, L"another installation", &code));
    // Holds the key as plain text but is no shell link, so finding the key's bytes in a file must
    // not be enough.
    std::ofstream(damaged, std::ios::binary) << "Tidewell " << kKey.utf8_string();
    fs::create_directory(folder);
    // Snapshots to compare whole contents later; an unchanged name alone would not show that a
    // link was rewritten.
    const std::string foreignBytes = test::Sandbox::ReadFile(foreign.string());
    const std::string otherBytes = test::Sandbox::ReadFile(otherInstallation.string());

    // Twice: the second time replaces our own link, and takes no further name.
    ASSERT_TRUE(CreateShortcut(kKey, name, {L"--first"}));
    // Other arguments than the first time, so that reading them back proves the link was replaced
    // and not just left.
    ASSERT_TRUE(CreateShortcut(kKey, name, {L"--lang", L"two words"}));
    EXPECT_EQ(test::Sandbox::ReadFile(foreign.string()), foreignBytes);
    EXPECT_EQ(test::Sandbox::ReadFile(otherInstallation.string()), otherBytes);
    EXPECT_EQ(ShortcutInstance(foreign.wstring()), "");
    EXPECT_EQ(ShortcutInstance(otherInstallation.wstring()), "another installation");
    EXPECT_EQ(ShortcutInstance(damaged.wstring()), "");
    EXPECT_EQ(ShortcutInstance(ours.wstring()), kKey);
    const LinkFields fields = ReadLink(ours);
    EXPECT_EQ(fields.target, ExecutablePath().ToStdWstring());
    // The argument with a blank comes back quoted, so it stays one argument when the link is
    // started.
    EXPECT_EQ(fields.arguments, L"--lang \"two words\"");
    EXPECT_FALSE(fs::exists(desktop / (name + L"-6.lnk")));

    // Removal must get past the four taken names to reach "-5".
    EXPECT_TRUE(RemoveShortcut(kKey, name));
    EXPECT_EQ(test::Sandbox::ReadFile(foreign.string()), foreignBytes);
    EXPECT_EQ(test::Sandbox::ReadFile(otherInstallation.string()), otherBytes);
    EXPECT_TRUE(fs::exists(damaged));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(ours));
}

// Names from the configuration that Windows would read as a path, a drive,
// a device or a trimmed name fall back to the other name.
TEST_F(ShellLinkTest, NamesThatLeaveTheDesktopFallBack) {
    const fs::path fallback = Desktop(name + L".lnk");
    // Each round starts without a shortcut, as the one before removed its own; a link found at the
    // fallback therefore belongs to this name.
    for (const wchar_t* unusable : {L"..\\..\\escaped", L"sub\\link", L"C:evil", L"CON", L"nul.txt",
                                    L"trailing.", L"colon:stream"}) {
        SCOPED_TRACE(wxString(unusable).utf8_string());
        ASSERT_TRUE(CreateShortcut(kKey, unusable, {}, name));
        EXPECT_EQ(ShortcutInstance(fallback.wstring()), kKey);
        // Given the same unusable name and fallback as the creation, so that both settle on the
        // same file.
        ASSERT_TRUE(RemoveShortcut(kKey, unusable, name));
        EXPECT_FALSE(fs::exists(fallback));
    }
}

}  // namespace
