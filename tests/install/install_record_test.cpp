// The install record and its manifest copy: what reads back, and what is
// refused as not known to be installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "install/install_record.h"
#include "install/published_game.h"
#include "support/sandbox.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// Searching backwards from position 0 can match only at the start of the name, so this is a prefix
// test whose bool adds 0 or 1.
size_t CopiesIn(const std::string& folder) {
    size_t copies = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        copies += entry.path().filename().string().rfind("installed-", 0) == 0;
    }
    return copies;
}

// Returns the first match in directory order, which is unspecified, so the answer is definite only
// while there is one copy. Empty when there is none.
std::string CopyIn(const std::string& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("installed-", 0) == 0) {
            return entry.path().string();
        }
    }
    return std::string();
}

// Saves twice into one data folder, so the second save has to replace both the record and the copy
// the first one left.
TEST(InstallRecord, ReadsBackWhatWasSavedAndKeepsOneManifestCopy) {
    Sandbox box;
    const PublishedGame one = PublishGame(box.Path(), "1", {{"Game/a", "a"}}, 1 << 20);
    // Both versions go to the same folder, so this overwrites the first one's files; the test
    // needs only the manifest bytes held in memory.
    const PublishedGame two = PublishGame(box.Path(), "2", {{"Game/a", "b"}}, 1 << 20);
    fs::create_directories(box.Join("data"));
    SaveInstallRecord(box.Join("data"), "/home/player/download", one.manifestBytes);
    SaveInstallRecord(box.Join("data"), "/home/player/Téléchargements", two.manifestBytes);
    const std::optional<InstallRecord> record = LoadInstallRecord(box.Join("data"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->folder, "/home/player/Téléchargements");
    EXPECT_EQ(record->manifest.version, "2");
    ASSERT_EQ(record->manifest.members.size(), 1u);
    // The two versions differ in this file's content, so the digest shows which manifest was read
    // back.
    EXPECT_EQ(record->manifest.members[0].sha256, Sha256Of("b"));
    EXPECT_EQ(CopiesIn(box.Join("data")), 1u);
}

// Each case starts from a fresh, valid record and spoils it in one way.
TEST(InstallRecord, ASpoiltRecordOrCopyIsNoRecord) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& data);
    };
    const Case cases[] = {
        {"no record", [](const std::string& data) { fs::remove(data + "/install.xml"); }},
        {"not XML", [](const std::string& data) { std::ofstream(data + "/install.xml") << "{"; }},
        {"copy removed", [](const std::string& data) { fs::remove(CopyIn(data)); }},
        {"copy changed",
         [](const std::string& data) { std::ofstream(CopyIn(data), std::ios::app) << " "; }},
        {"copy named outside",
         [](const std::string& data) {
             std::ofstream(data + "/install.xml")
                 << "<install format=\"1\" folder=\"/x\" manifest=\"../install.xml\"/>";
         }},
        {"no folder",
         [](const std::string& data) {
             // Names the real copy, so the missing folder is the only thing wrong.
             const std::string name = fs::path(CopyIn(data)).filename().string();
             std::ofstream(data + "/install.xml")
                 << "<install format=\"1\" manifest=\"" << name << "\"/>";
         }},
        {"another format",
         [](const std::string& data) {
             // Again the real copy, leaving the format number as the only difference that matters.
             const std::string name = fs::path(CopyIn(data)).filename().string();
             std::ofstream(data + "/install.xml")
                 << "<install format=\"2\" folder=\"/x\" manifest=\"" << name << "\"/>";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const PublishedGame game = PublishGame(box.Path(), "1", {{"Game/a", "a"}}, 1 << 20);
        // The sandbox itself is the data folder here, shared with the published pieces and
        // manifest.xml; the name prefix lets CopyIn tell the copy from those.
        SaveInstallRecord(box.Path(), "/x", game.manifestBytes);
        // Shows that the record loads before it is spoilt, so the refusal below can come only from
        // the spoiling.
        ASSERT_TRUE(LoadInstallRecord(box.Path()));
        c.spoil(box.Path());
        EXPECT_FALSE(LoadInstallRecord(box.Path()));
    }
}

}  // namespace
}  // namespace test
