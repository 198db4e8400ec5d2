// Updates on a disk that is too small, or that fills while the update runs:
// a small tmpfs of a mount namespace of its own (unshare -rm).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "install/install_fixture.h"
#include "install/install_record.h"
#include "platform/sha256.h"

namespace test {
namespace {

std::vector<GameFile> VersionOf(int version) {
    std::vector<GameFile> files = {
        {"Game/a.txt", "version " + std::to_string(version), 0644, true},
        {"Game/b.txt", std::string(40000, 'b'), 0644, true},
    };
    if (version == 2) {
        files.push_back({"Game/big.pak", Incompressible(3 << 20, 2), 0644, false});
    }
    return files;
}

// "<sha256> <path>" of every file below the download folder, sorted.
std::string Listing(const std::vector<GameFile>& files) {
    std::string text;
    for (const GameFile& file : files) {
        text += Sha256Hex(Sha256Of(file.content)) + "  ./" + file.path + "\n";
    }
    return text;
}

struct DiskRun {
    std::string output;  // the children's lines, then the folder's listing
};

// Runs in a mount namespace whose download folder is a tmpfs of tmpfsSize:
// installs version 1, leaves leaveFree bytes (0: all), then updates to 2.
std::optional<DiskRun> RunOnSmallDisk(InstallFixture& fixture, const std::string& tmpfsSize,
                                      uint64_t leaveFree, bool fillWhileFetching) {
    const std::string script = fixture.Box().WriteFile(
        "disk.sh",
        "set -e\n"
        "mount -t tmpfs -o size=" +
            tmpfsSize + " tmpfs \"$2\" || exit 77\n" +
            "\"$1\" \"$3\" \"$2\" \"$4\" \"$5\" || exit 70\n"
            "if [ \"$8\" != 0 ]; then\n"
            "  free=$(df -B1 --output=avail \"$2\" | tail -1)\n"
            "  head -c $((free - $8)) /dev/zero > \"$2/filler\"\n"
            "fi\n"
            "if [ \"$9\" = 1 ]; then export TIDEWELL_FILL_DISK=\"$2/filler\"; fi\n"
            "\"$1\" \"$3\" \"$2\" \"$6\" \"$7\" || true\n"
            "rm -f \"$2/filler\"\n"
            "cd \"$2\" && find . -type f | LC_ALL=C sort | xargs -d '\\n' sha256sum\n");
    const std::string command =
        "unshare -rm sh " + script + " " + TIDEWELL_UPDATE_CHILD + " " + fixture.Folder() + " " +
        fixture.Data() + " " + fixture.Box().Join("www/1/manifest.xml") + " " +
        fixture.Server().Url("/1") + " " + fixture.Box().Join("www/2/manifest.xml") + " " +
        fixture.Server().Url("/2") + " " + std::to_string(leaveFree) + " " +
        (fillWhileFetching ? "1" : "0") + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    DiskRun run;
    char line[4096];
    while (pipe && std::fgets(line, sizeof line, pipe.get())) {
        run.output += line;
    }
    const int status = pipe ? ::pclose(pipe.release()) : -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        return std::nullopt;
    }
    EXPECT_EQ(status, 0) << run.output;
    return run;
}

TEST(UpdateDiskFull, TooLittleRoomIsToldBeforeAnythingIsFetchedAndVersionOneStays) {
    InstallFixture fixture;
    fixture.Publish("1", VersionOf(1));
    fixture.Publish("2", VersionOf(2));
    const auto run = RunOnSmallDisk(fixture, "16m", 2 << 20, false);
    if (!run) {
        GTEST_SKIP() << "no mount namespace here (unshare -rm)";
    }
    EXPECT_NE(run->output.find("done 3"), std::string::npos) << run->output;
    EXPECT_NE(run->output.find(Listing(VersionOf(1))), std::string::npos) << run->output;
    EXPECT_EQ(LoadInstallRecord(fixture.Data())->manifest.version, "1");
}

TEST(UpdateDiskFull, ADiskThatFillsWhileFetchingEndsTheUpdateWithVersionOneWhole) {
    InstallFixture fixture;
    fixture.Publish("1", VersionOf(1));
    fixture.Publish("2", VersionOf(2));
    const auto run = RunOnSmallDisk(fixture, "16m", 0, true);
    if (!run) {
        GTEST_SKIP() << "no mount namespace here (unshare -rm)";
    }
    EXPECT_NE(run->output.find("done 3"), std::string::npos) << run->output;
    // Nothing staged is left behind either.
    EXPECT_NE(run->output.find(Listing(VersionOf(1))), std::string::npos) << run->output;
    EXPECT_EQ(LoadInstallRecord(fixture.Data())->manifest.version, "1");
}

}  // namespace
}  // namespace test
