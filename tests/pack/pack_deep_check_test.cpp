// tidewell-pack --check --deep against a server that serves a packed set
// wrongly: every fault named, by piece and by member; a plain --check, which
// trusts sizes, cannot see most of them. And every check is bounded: a
// configuration that never ends, a server that stalls.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "pack/pack_install.h"
#include "pack/pack_tool.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;

// One way of serving a correctly packed set, with what each check must then report. serve gets its
// own copy of the bytes and may edit it. deepFaults are searched for within the output, so further
// messages do not fail a row.
struct ServedRow {
    const char* name;
    // The bytes served for a file of the set, given its name and bytes.
    std::function<std::string(const std::string& name, std::string bytes)> serve;
    std::vector<const char*> deepFaults;  // none: the deep check passes
    bool plainPasses;                     // the plain check sees nothing wrong
};

class DeepCheck : public testing::TestWithParam<ServedRow> {};

// Packs a small game with the real tool, puts each published file through the row's serve function
// onto the server, then runs both checks. The set on disk stays as packed, so a fault can only
// come from serve.
TEST_P(DeepCheck, NamesWhatTheServerServesWrongly) {
    test::Sandbox box;
    box.WriteFile("Game/noise.bin", test::RandomBytes(5000, 1));  // stored
    box.WriteFile("Game/text.txt", std::string(20000, 'x') + test::RandomBytes(100, 2));
    test::TestServer server;
    // Started before packing because its address goes into the configuration through --base-url;
    // the files are added once they exist.
    server.Start();
    std::string output;
    ASSERT_EQ(test::RunPackTool(box.Join("Game") + " --base-url " + server.Url("/cdn") + " --out " +
                                    box.Join("publish") + " --piece-size 3000",
                                output),
              0)
        << output;
    for (const auto& item : fs::directory_iterator(box.Join("publish"))) {
        const std::string name = item.path().filename().string();
        server.ServeBytes("/cdn/" + name,
                          GetParam().serve(name, test::Sandbox::ReadFile(item.path().string())));
    }
    const std::string config = server.Url("/cdn/game.xml");
    EXPECT_EQ(test::RunPackTool("--check " + config, output), GetParam().plainPasses ? 0 : 1)
        << output;
    const int status = test::RunPackTool("--check " + config + " --deep", output);
    EXPECT_EQ(status, GetParam().deepFaults.empty() ? 0 : 1) << output;
    for (const char* fault : GetParam().deepFaults) {
        EXPECT_NE(output.find(fault), std::string::npos) << fault << "\n" << output;
    }
    if (GetParam().deepFaults.empty()) {
        EXPECT_NE(output.find("2 of 2 members as the manifest says"), std::string::npos) << output;
    }
}

std::string Same(const std::string&, std::string bytes) {
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DeepCheck,
    testing::Values(
        ServedRow{"AsPacked", Same, {}, true},
        ServedRow{"OneFlippedByte",
                  [](const std::string& name, std::string bytes) {
                      if (name == "Game.zip.002") {
                          // Changes one bit and no size, so the plain check passes. Index 1500 of
                          // the second 3000-byte piece is offset 4500 of the archive, within the
                          // stored noise.bin, so that member fails and text.txt does not: 1 of 2.
                          bytes[1500] ^= 0x20;
                      }
                      return bytes;
                  },
                  {"Game.zip.002: its SHA-256 differs from the manifest",
                   "FAIL  member Game/noise.bin: its data does not decode to its size and SHA-256",
                   "1 of 2 members as the manifest says"},
                  true},
        ServedRow{"ACutPiece",
                  [](const std::string& name, std::string bytes) {
                      // 2000 of 3000 bytes is a wrong size, so the plain check fails too. A member
                      // that needs this piece is reported as not checked.
                      return name == "Game.zip.001" ? bytes.substr(0, 2000) : bytes;
                  },
                  {"Game.zip.001: it ends after 2000 bytes",
                   "not checked: its piece did not arrive whole"},
                  false},
        ServedRow{"ALongerPiece",
                  [](const std::string& name, std::string bytes) {
                      return name == "Game.zip.001" ? bytes + "more" : bytes;
                  },
                  {"Game.zip.001: the server sends more than 3000 bytes"},
                  false},
        ServedRow{"AnotherManifest",
                  [](const std::string& name, std::string bytes) {
                      if (name == "manifest.xml") {
                          // Both texts have 11 characters, so the manifest keeps its size and only
                          // its hash gives it away. Were the text not found, replace would throw
                          // std::out_of_range, so the row cannot pass on unchanged bytes.
                          bytes.replace(bytes.find("version=\"1\""), 11, "version=\"9\"");
                      }
                      return bytes;
                  },
                  {"manifest.xml: its SHA-256 is not the one the configuration gives"},
                  true},
        ServedRow{"NoManifestNamed",
                  [](const std::string& name, std::string bytes) {
                      if (name == "game.xml") {
                          // Renaming the element leaves the deep check without a manifest to
                          // compare with, while the file list used by the plain check is
                          // untouched.
                          bytes.replace(bytes.find("<manifest "), 10, "<unknown ");
                      }
                      return bytes;
                  },
                  {"the configuration names no manifest"},
                  true}),
    [](const testing::TestParamInfo<ServedRow>& info) { return info.param.name; });

TEST(BoundedCheck, AConfigurationThatNeverEndsIsCutAtSixteenMebibytes) {
    test::TestServer server;
    test::BodyOptions endless;
    // Without an announced length the tool cannot refuse the body beforehand and has to count what
    // arrives.
    endless.sendLength = false;
    server.ServeVirtualFile("/game.xml", uint64_t{1} << 40, endless);
    server.Start();
    std::string output;
    EXPECT_EQ(test::RunPackTool("--check " + server.Url("/game.xml"), output), 1);
    EXPECT_NE(output.find("the server sends more than 16777216 bytes"), std::string::npos)
        << output;
    // The tool's limit is 16 * 1024 * 1024 = 16777216 bytes, but the server may have sent more
    // into buffers before the connection closed. The bound is therefore loose at 1 GiB, yet far
    // below the 1 TiB on offer.
    EXPECT_LT(server.BodyBytesSent(), uint64_t{1} << 30);
}

// A piece that stalls (as a server trickling bytes would hold the check for
// hours) ends the check at its deadline, with the pieces not reached named.
TEST(BoundedCheck, EveryCheckEndsAtTheOneDeadline) {
    test::Sandbox box;
    test::TestServer server;
    test::BodyOptions stalling;
    stalling.faultAfter = 10;
    stalling.stall = std::chrono::minutes(10);
    const std::string piece(5000, 'p');
    server.ServeBytes("/g.zip.001", piece, stalling);
    server.ServeBytes("/g.zip.002", piece, stalling);
    server.Start();
    const std::string config =
        box.WriteFile("game.xml", "<game><files><file url=\"" + server.Url("/g.zip.001") +
                                      "\" hash=\"5000\"/><file url=\"" + server.Url("/g.zip.002") +
                                      "\" hash=\"5000\"/></files></game>");
    std::string output;
    EXPECT_EQ(test::RunPackTool("--check " + config + " --deadline 2", output), 1);
    // The first piece uses up the 2 s, so the second must be named as well: the deadline covers
    // the whole run, not each piece.
    EXPECT_NE(output.find("g.zip.002: not checked whole: the check's 2 s ran out"),
              std::string::npos)
        << output;
}

}  // namespace
