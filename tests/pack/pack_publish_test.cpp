// tidewell-pack publish: versions side by side, a channel's pointer moved from
// one to the next and back, and what a downloader built with the channel's
// address then finds on the publisher's nginx.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/game_manifest.h"
#include "pack/pack_tool.h"
#include "support/nginx_file_server.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the server is gone before the sandbox whose folder it
// serves. output holds the last run only, so a test has to look at it before it calls the tool
// again.
class ChannelPublish : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(Root());
        server = std::make_unique<test::NginxFileServer>(box.Join("www"));
        // A skip in SetUp keeps the test body from running, so the tests can use server without
        // checking it.
        if (!server->Started()) {
            GTEST_SKIP() << "nginx could not be started (scripts/bootstrap installs it)";
        }
    }

    // Runs tidewell-pack publish with arguments after "publish"; the output
    // is kept in output.
    int Publish(const std::string& arguments) {
        return test::RunPackTool("publish " + arguments + " --out " + Root(), output);
    }
    // The game folder is the same for each call, so a test changes its files between calls to make
    // the next version. The values pass through a shell unquoted, so one with a space must bring
    // its own quotes.
    int PublishVersion(const std::string& channel, const std::string& version) {
        return Publish(box.Join("Game") + " --channel " + channel + " --version " + version +
                       " --base-url " + server->Url("/games") + " --piece-size 4000");
    }
    std::string Root() const { return box.Join("www/games"); }
    std::string Read(const std::string& relative) const {
        return test::Sandbox::ReadFile(Root() + "/" + relative);
    }
    test::Sandbox box;
    std::unique_ptr<test::NginxFileServer> server;
    std::string output;
};

TEST_F(ChannelPublish, TheChannelFollowsEachVersionAndRollsBack) {
    box.WriteFile("Game/data.txt", "version one");
    ASSERT_EQ(PublishVersion("stable", "1.0"), 0) << output;
    box.WriteFile("Game/data.txt", "version two, longer");
    box.WriteFile("Game/new.txt", "added in two");
    ASSERT_EQ(PublishVersion("stable", "2.0"), 0) << output;

    // The pointer is version 2's configuration, whose pieces lie in its folder.
    EXPECT_EQ(Read("channels/stable/game.xml"), Read("versions/2.0/game.xml"));
    EXPECT_EQ(Read("channels/stable/language.xml"), Read("versions/2.0/language.xml"));
    // The piece addresses name the version's folder in full, so the same configuration also works
    // when it is read from the channel's folder.
    EXPECT_NE(
        Read("channels/stable/game.xml").find(server->Url("/games/versions/2.0/Game.zip.001")),
        std::string::npos);
    // One line per version with the newest last; rolling back takes the last line away.
    EXPECT_EQ(Read("channels/stable/history.txt"), "1.0\n2.0\n");
    const GameManifest two = ReadGameManifest(Read("versions/2.0/manifest.xml"));
    EXPECT_EQ(two.version, "2.0");
    // PublishVersion passes no --updates-from, so publish itself filled in 1.0, the version the
    // channel held before.
    EXPECT_EQ(two.updatesFrom, std::vector<std::string>{"1.0"});

    // A downloader built with the channel's address finds version 2 whole.
    const std::string pointer = server->Url("/games/channels/stable/game.xml");
    EXPECT_EQ(test::RunPackTool("--check " + pointer + " --deep", output), 0) << output;
    // The two members are data.txt and new.txt; after the rollback only data.txt is counted.
    EXPECT_NE(output.find("version 2.0, 2 members"), std::string::npos) << output;

    ASSERT_EQ(Publish("--rollback --channel stable"), 0) << output;
    EXPECT_EQ(Read("channels/stable/game.xml"), Read("versions/1.0/game.xml"));
    EXPECT_EQ(Read("channels/stable/history.txt"), "1.0\n");
    // Going back moves the pointer only, and the newer version stays on disk.
    EXPECT_TRUE(fs::exists(Root() + "/versions/2.0/manifest.xml"));
    EXPECT_EQ(test::RunPackTool("--check " + pointer + " --deep", output), 0) << output;
    EXPECT_NE(output.find("version 1.0, 1 members"), std::string::npos) << output;
    // The history is down to 1.0 by now, so a second rollback has no target and exits with 1.
    EXPECT_EQ(Publish("--rollback --channel stable"), 1);
    EXPECT_NE(output.find("no earlier version to go back to"), std::string::npos) << output;
}

TEST_F(ChannelPublish, AVersionIsPackedOnceAndAnotherChannelIsPointedAtIt) {
    box.WriteFile("Game/data.txt", "one");
    ASSERT_EQ(PublishVersion("beta", "7"), 0) << output;
    // Kept to show later that the published piece was not written again from the changed file.
    const std::string piece = Read("versions/7/Game.zip.001");
    EXPECT_EQ(PublishVersion("beta", "7"), 1);
    EXPECT_NE(output.find("had version 7 already"), std::string::npos) << output;

    box.WriteFile("Game/data.txt", "changed since");
    // The files have changed but the version number has not, so the tool points stable at the
    // existing pack and the new content is not published.
    ASSERT_EQ(PublishVersion("stable", "7"), 0) << output;
    EXPECT_NE(output.find("packed already"), std::string::npos) << output;
    EXPECT_EQ(Read("versions/7/Game.zip.001"), piece);
    EXPECT_EQ(Read("channels/stable/game.xml"), Read("channels/beta/game.xml"));
}

TEST_F(ChannelPublish, NamesThatWouldLeaveTheirFolderAreRefusedAndTheChannelStays) {
    box.WriteFile("Game/data.txt", "one");
    ASSERT_EQ(PublishVersion("stable", "1"), 0) << output;
    const std::string pointer = Read("channels/stable/game.xml");
    // The inner quotes are for the shell: the tool receives "two words" as one argument with a
    // space in it, not "words" as a second folder.
    for (const char* version : {"../1", "a/b", ".hidden", "'two words'"}) {
        EXPECT_EQ(PublishVersion("stable", version), 1) << version;
        EXPECT_NE(output.find("--version must be a plain name"), std::string::npos) << output;
    }
    EXPECT_EQ(PublishVersion("../../etc", "2"), 1);
    EXPECT_NE(output.find("--channel must be a plain name"), std::string::npos) << output;

    // A pack that fails leaves the channel where it was.
    box.WriteFile("Game/a\\b.txt", "refused");
    // On Linux a backslash is an ordinary character in a file name, so the file can exist and the
    // pack itself has to refuse it.
    EXPECT_EQ(PublishVersion("stable", "2"), 1);
    EXPECT_NE(output.find("a backslash"), std::string::npos) << output;
    EXPECT_EQ(Read("channels/stable/game.xml"), pointer);
    EXPECT_EQ(Read("channels/stable/history.txt"), "1\n");
    EXPECT_FALSE(fs::exists(Root() + "/versions/2/game.xml"));
}

}  // namespace
