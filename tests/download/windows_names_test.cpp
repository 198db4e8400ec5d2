// Entry names that Windows reads otherwise than as a name in the folder: a
// crafted archive writes nothing outside its folder, on either system.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "download/worker_fixtures.h"
#include "download/zip_extract.h"
#include "kiln/log/logger.h"
#include "support/log_capture.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// One entry name and whether each system must refuse it. Many names differ because Linux takes a
// backslash, a colon or a trailing dot as an ordinary character.
struct Crafted {
    std::string name;
    bool refusedOnWindows;
    bool refusedOnLinux;
};

// Every file and folder below root, relative to it with "/" between names.
std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        names.push_back(item.path().lexically_relative(root).generic_string());
    }
    // The iterator promises no order, so the names are sorted to compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Restores the working folder, which a drive-relative name ("C:x") is read
// against.
class WorkingFolder {
  public:
    // The old folder is saved in the initializer list, before the body changes it.
    explicit WorkingFolder(const fs::path& folder) : previous(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingFolder() {
        // The overload with an error code does not throw, as an exception leaving a destructor
        // would end the program.
        std::error_code ignored;
        fs::current_path(previous, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    fs::path previous;
};

TEST(WindowsEntryNames, StayInsideTheFolderOrAreRefused) {
    test::Sandbox box;
    const std::string game = box.Join("game");
    fs::create_directories(game);
    // The sandbox on the system's own terms, for the absolute names.
    std::string native = fs::path(box.Path()).make_preferred().string();
    // On Windows the first two characters of the sandbox's path are its drive, such as "C:".
    // Elsewhere "C:" is just the start of a file name.
    const std::string drive = kWindows ? native.substr(0, 2) : "C:";
    // Windows drops dots and spaces at the end of a name, so ".. " can act as "..". It also keeps
    // device names such as CON for itself, even with an extension, and reads a colon as a drive or
    // a stream. "CONSOLE.txt" only begins like a device and must pass.
    const std::vector<Crafted> crafted = {
        {"..\\climbed.txt", true, true},
        {".. \\space.txt", true, false},
        {"... \\dots.txt", true, false},
        {"a. \\..\\..\\dotted.txt", true, true},
        {"sub. \\trimmed.txt", true, false},
        {"readme.", true, false},
        {drive + "drive-relative.txt", true, false},
        {native + "\\absolute.txt", true, true},
        {"\\\\?\\" + native + "\\device-path.txt", true, true},
        {"\\\\.\\pipe\\tidewell-test", true, true},
        {"\\\\localhost\\share\\unc.txt", true, true},
        {"game.exe:stream", true, false},
        {"CON", true, false},
        {"nul.txt", true, false},
        {"sub/COM1.log", true, false},
        {"Aux/inside.txt", true, false},
        {"what?.txt", true, false},
        {"a<b>.txt", true, false},
        {"say \"hi\".txt", true, false},
        {"pipe|name", true, false},
        {"star*.dat", true, false},
        {"tab\tname.txt", true, false},
        {"sub\x01/x.txt", true, false},
        {"ok/inside.txt", false, false},
        {"CONSOLE.txt", false, false},
    };
    // Comes first so that the file exists when "game.exe:stream" is reached; its content is
    // checked at the end.
    std::vector<test::RawMember> members = {test::Member("game.exe", "the game")};
    for (const Crafted& entry : crafted) {
        // Each content repeats its entry's name, so a file shows which entry wrote it.
        members.push_back(test::Member(entry.name, "crafted " + entry.name));
    }
    const std::string archive = game + "/names.zip";
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << test::RawZip(members);

    test::LogCapture log;
    {
        // With the sandbox as working folder, a drive-relative name that slipped through would
        // land beside "game", where the listing below finds it. The inner scope puts the old
        // folder back before the sandbox is removed.
        const WorkingFolder working(box.Path());
        // Failed is right on both systems, since names such as "..\climbed.txt" are refused on
        // either.
        EXPECT_EQ(ExtractArchive(wxString::FromUTF8(archive), {}), ExtractResult::Failed);
    }
    for (const Crafted& entry : crafted) {
        SCOPED_TRACE(entry.name);
        const bool refused = kWindows ? entry.refusedOnWindows : entry.refusedOnLinux;
        // The log writes control characters as escapes.
        const std::string logged = Logger::SafeText(wxString::FromUTF8(entry.name)).utf8_string();
        // Checks both directions: a name that is allowed must not be logged as refused.
        EXPECT_EQ(log.Contains("Refused entry outside the archive's folder : " + logged), refused);
    }
    // Nothing outside the folder.
    EXPECT_THAT(Tree(box.Path()),
                testing::Each(testing::AnyOf(testing::Eq("game"), testing::StartsWith("game/"))));
    EXPECT_EQ(test::Sandbox::ReadFile(game + "/game.exe"), "the game");
    EXPECT_EQ(test::Sandbox::ReadFile(game + "/ok/inside.txt"), "crafted ok/inside.txt");
    // The exact list holds only for Windows; on Linux many of the odd names become ordinary files
    // in the folder.
    if (kWindows) {
        EXPECT_EQ(Tree(game), (std::vector<std::string>{"CONSOLE.txt", "game.exe", "names.zip",
                                                        "ok", "ok/inside.txt"}));
    }
}

}  // namespace
