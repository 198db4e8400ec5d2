// An update killed at a random moment (kill -9) is completed or thrown away
// by the next start: the folder then holds one version whole, never a mix,
// and the player's files are untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "install/install_fixture.h"
#include "install/install_record.h"
#include "install/update_commit.h"
#include "install/update_journal.h"
#include "support/child_process.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A few hundred files, half of them changed, added or removed between the
// versions, so that an update lasts long enough to be cut anywhere.
std::vector<GameFile> ManyFiles(int version) {
    std::vector<GameFile> files;
    for (int i = 0; i < 400; ++i) {
        const bool changes = i % 2 == 0;
        if ((version == 1 && i % 10 == 9) || (version == 2 && i % 10 == 7)) {
            continue;  // only in the other version
        }
        GameFile file;
        file.path = "Game/" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".dat";
        file.content = Incompressible(2000 + 97 * i, changes ? i * 10 + version : i);
        file.deflate = i % 3 != 0;
        file.mode = i % 5 == 0 ? 0755 : 0644;
        files.push_back(std::move(file));
    }
    return files;
}

class UpdateKill : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.Publish("1", ManyFiles(1), 256 << 10);
        fixture.Publish("2", ManyFiles(2), 256 << 10);
        ASSERT_EQ(fixture.Run("1").outcome, UpdateOutcome::Done);
        fixture.Box().WriteFile("download/Game/saves/slot.sav", "the player's");
    }

    std::unique_ptr<ChildProcess> StartUpdate(const std::string& version) {
        return std::make_unique<ChildProcess>(
            TIDEWELL_UPDATE_CHILD,
            std::vector<std::string>{fixture.Data(), fixture.Folder(),
                                     fixture.Box().Join("www/" + version + "/manifest.xml"),
                                     fixture.Server().Url("/" + version)});
    }

    // The version the folder holds whole, as its record says: 0 when none.
    int WholeVersion() {
        const std::optional<InstallRecord> record = LoadInstallRecord(fixture.Data());
        if (!record) {
            return 0;
        }
        const int version = std::stoi(record->manifest.version);
        ExpectTree(fixture.Folder(), ManyFiles(version), {"Game/saves/slot.sav"});
        return version;
    }

    InstallFixture fixture;
};

TEST_F(UpdateKill, AnUpdateKilledAtARandomMomentEndsAsOneVersionAfterTheNextStart) {
    // How long one update runs here, to spread the kills over it.
    auto started = std::chrono::steady_clock::now();
    {
        auto child = StartUpdate("2");
        ASSERT_TRUE(child->WaitForOutput("done 0", 60s));
    }
    const auto length = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(WholeVersion(), 2);

    const unsigned base = std::random_device()();
    int current = 2;
    int completed = 0;
    int rolledBack = 0;
    for (unsigned run = 0; run < 20; ++run) {
        const unsigned seed = base + run;
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::string target = current == 1 ? "2" : "1";
        auto child = StartUpdate(target);
        ASSERT_TRUE(child->Started());
        if (run % 2 == 0) {
            // Anywhere in the update.
            std::this_thread::sleep_for(
                std::uniform_int_distribution<int64_t>(0, length.count())(random) * 1ns);
        } else {
            // Within its last steps: while the files move into place.
            child->WaitForOutput("applying", 60s);
            std::this_thread::sleep_for(std::uniform_int_distribution<int>(0, 3000)(random) * 1us);
        }
        child->Kill();
        const Recovery recovery = RecoverUpdate(fixture.Data());
        ASSERT_NE(recovery, Recovery::Failed);
        completed += recovery == Recovery::Completed;
        rolledBack += recovery == Recovery::RolledBack;
        current = WholeVersion();
        ASSERT_TRUE(current == 1 || current == 2);
        EXPECT_FALSE(fs::exists(StagingFolder(fixture.Folder())));
        if (HasFailure()) {
            return;
        }
    }
    std::printf("20 kills: %d completed from the journal, %d thrown away, %d after the end\n",
                completed, rolledBack, 20 - completed - rolledBack);
}

TEST_F(UpdateKill, AJournalWithoutItsStagedFilesStillEndsAsTheNewVersion) {
    // Killed after every file had moved: the journal alone is left to finish.
    auto child = StartUpdate("2");
    ASSERT_TRUE(child->WaitForOutput("done 0", 60s));
    WriteUpdateJournal(fixture.Data(),
                       {fixture.Folder(), LoadInstallRecord(fixture.Data())->manifestCopy, ""});
    EXPECT_EQ(RecoverUpdate(fixture.Data()), Recovery::Completed);
    EXPECT_EQ(WholeVersion(), 2);
    EXPECT_EQ(RecoverUpdate(fixture.Data()), Recovery::Nothing);
}

}  // namespace
}  // namespace test
