// Seeded random orders of clicks, answers, boxes and worker timings against a
// real session, each checked against a small model of what the player must
// see and what must be left: the state after each click, no state a pause or
// an end does not lead to, the bytes on disk, the record, the shortcut, the
// reports sent, at most one box. Each test case runs a batch of walks in one
// process. A failure names its seed; TIDEWELL_WALK_SEED=n replays walk n alone.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include "session/session_fixture.h"

namespace {

using enum DownloadState;
using namespace std::chrono_literals;

constexpr int kBatches = 10;
constexpr int kWalksPerBatch = 200;
constexpr int kStepsPerWalk = 40;
constexpr uint32_t kFirstSeed = 20270102u;

std::optional<uint32_t> ReplayedSeed() {
    const char* given = std::getenv("TIDEWELL_WALK_SEED");
    if (given == nullptr || *given == '\0') {
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
}

bool Running(DownloadState state) {
    return state == Sizing || state == Downloading || state == ResumedByUser || state == Extracting;
}

// Where the session may go without a click: on towards the end (the sizes,
// the end of the download or of the extraction, a failure), never back to
// work after a pause.
bool MovesByItself(DownloadState from, DownloadState to) {
    static const std::set<std::pair<DownloadState, DownloadState>> kMoves = {
        {Sizing, Downloading},
        {Sizing, Idle},
        {Sizing, StopOnError},
        {Sizing, DownloadDone},
        {Downloading, StopOnError},
        {Downloading, DownloadDone},
        {ResumedByUser, StopOnError},
        {ResumedByUser, DownloadDone},
        {PausedByUser, StopOnError},
        {PausedByUser, DownloadDone},
        {DownloadDone, Extracting},
        {DownloadDone, AllDone},
        {DownloadDone, StopOnError},
        {Extracting, AllDone},
        {Extracting, StopOnError},
        {AllDone, Exiting},
        {StopOnError, Exiting},
        {Idle, Exiting},
        // An extraction that ends before its worker parks.
        {PausedByUser, AllDone},
        {ResumedByUser, AllDone},
    };
    return kMoves.count({from, to}) != 0;
}

std::string TestArchive() {
    return test::Sandbox::ReadFile(std::string(TIDEWELL_TEST_DATA) + "/window/controller/game.zip");
}

class Walk : public SessionRig {
  public:
    explicit Walk(uint32_t seed) : random(seed) {}

    void Run();

  private:
    int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }
    bool Chance(int percent) { return Pick(0, 99) < percent; }
    // Runs the events of the loop for up to milliseconds (the workers' timings).
    void PumpFor(int milliseconds);
    // Every state the session passed since the last look moved there by itself.
    void ExpectOnlyMovesByItself();
    // How the session ended, from the last of the ending states it passed.
    DownloadState Ending() const;
    void ExpectTheEndLeavesWhatItShould();

    std::mt19937 random;
    std::map<std::string, std::string> payloads;
    bool packed = false;
    size_t looked = 0;
    DownloadState last = Idle;
};

void Walk::PumpFor(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        PumpOnce(*session);
        ExpectOnlyMovesByItself();
        if (exits > 0) {
            return;
        }
        std::this_thread::sleep_for(1ms);
    } while (std::chrono::steady_clock::now() < until);
}

void Walk::ExpectOnlyMovesByItself() {
    for (; looked < observer.states.size(); ++looked) {
        const DownloadState next = observer.states[looked];
        EXPECT_TRUE(MovesByItself(last, next))
            << "from " << static_cast<int>(last) << " to " << static_cast<int>(next);
        last = next;
    }
}

DownloadState Walk::Ending() const {
    for (auto state = observer.states.rbegin(); state != observer.states.rend(); ++state) {
        switch (*state) {
            case StopKeepFiles:
            case StopDeleteFiles:
            case StopOnError:
            case AllDone:
                return *state;
            default:
                break;
        }
    }
    return Idle;
}

void Walk::Run() {
    // Two files of their own sizes (one of them, now and then, the game's
    // archive), each reply stalling at a random byte for a random time.
    std::vector<File> files;
    packed = Chance(30);
    for (const std::string name : {"a.bin", packed ? "game.zip" : "b.bin"}) {
        const size_t size = static_cast<size_t>(Pick(2000, 300000));
        payloads[name] =
            name == "game.zip" ? TestArchive() : test::TestServer::PatternBytes(size, size);
        const size_t length = payloads[name].size();
        test::BodyOptions options;
        options.faultAfter = static_cast<uint64_t>(Pick(0, static_cast<int>(length)));
        options.stall = std::chrono::milliseconds(Pick(0, 15));
        options.faultyReplies = 1;
        // A connection lost on the way, taken up again from where it broke.
        options.closeAtFault = Chance(20);
        if (Chance(6)) {
            // A server whose every reply is another range than asked: the
            // download fails.
            options.headers["Content-Range"] = "bytes 0-0/1";
        }
        const auto slowSize = std::chrono::milliseconds(Chance(30) ? Pick(1, 15) : 0);
        files.push_back({name, payloads[name], options, slowSize});
    }
    Configure(files, packed ? "<action type=\"uncompress\" target=\"game.zip\"/>" : "");
    Open();
    const int answers[] = {wxYES, wxNO, wxCANCEL};
    // Inside a box, the events of its nested loop go on for a while.
    observer.whileOpen = [&](const SessionBox&) {
        if (Chance(50)) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(Pick(0, 8));
            while (std::chrono::steady_clock::now() < until) {
                PumpOnce(*session);
                std::this_thread::sleep_for(500us);
            }
        }
    };
    for (int step = 0; step < kStepsPerWalk && exits == 0; ++step) {
        ExpectOnlyMovesByItself();
        const DownloadState before = session->GetState();
        // The clicks change the state at once, and only as the player expects.
        switch (Pick(0, 6)) {
            case 0:
                session->Download(Folder());
                EXPECT_EQ(session->GetState(), before == Idle ? Sizing : before);
                break;
            case 1:
                session->Pause();
                EXPECT_EQ(session->GetState(), Running(before) ? PausedByUser : before);
                break;
            case 2:
                session->Resume();
                EXPECT_EQ(session->GetState(), before == PausedByUser ? ResumedByUser : before);
                break;
            case 3:
                if (Chance(15)) {
                    observer.answers = {answers[Pick(0, 2)]};
                    session->Close();
                    if (before == Idle) {
                        EXPECT_EQ(exits, 1);  // nothing to keep: no question
                    }
                }
                break;
            default:
                PumpFor(Pick(0, 4));
                break;
        }
        // What the click led to is the new starting point of the moves.
        looked = observer.states.size();
        last = session->GetState();
        if (testing::Test::HasFailure()) {
            return;
        }
    }
    // Whatever is left running ends now: resumed, then let finish or stopped.
    if (exits == 0) {
        observer.answers = {Chance(50) ? wxYES : wxNO};
        session->Resume();
        looked = observer.states.size();
        last = session->GetState();
        if (Chance(50)) {
            session->Close();
            looked = observer.states.size();
            last = session->GetState();
        }
        ASSERT_TRUE(PumpUntil(
            [&] {
                ExpectOnlyMovesByItself();
                return exits > 0 || session->GetState() == Idle;
            },
            60s));
        if (exits == 0) {
            session->Close();  // never started
        }
    }
    ExpectTheEndLeavesWhatItShould();
}

void Walk::ExpectTheEndLeavesWhatItShould() {
    ASSERT_EQ(exits, 1);
    EXPECT_EQ(session->GetState(), Exiting);
    EXPECT_FALSE(session->WorkerAlive());
    EXPECT_LE(observer.mostOpen, 1);

    const bool record = std::filesystem::exists(RecordFile());
    const bool shortcut = std::filesystem::exists(Shortcut());
    const std::string recordText = record ? test::Sandbox::ReadFile(RecordFile()) : "";
    switch (Ending()) {
        case AllDone:
            EXPECT_FALSE(record);
            EXPECT_FALSE(shortcut);
            for (const auto& [name, payload] : payloads) {
                if (name != "game.zip") {
                    EXPECT_EQ(Downloaded(name), payload) << name;
                }
            }
            // The archive's place is taken by what it held.
            if (packed) {
                const std::string readme = box.Join("downloads/game/data/readme.txt");
                EXPECT_TRUE(std::filesystem::exists(readme));
                EXPECT_EQ(std::filesystem::exists(readme) ? std::filesystem::file_size(readme) : 0,
                          1750u);
            }
            break;
        case StopKeepFiles:
        case StopOnError:
            EXPECT_TRUE(record);
            EXPECT_TRUE(shortcut);
            EXPECT_EQ(recordText.find("file_size=\"-1\""), std::string::npos) << recordText;
            for (const auto& [name, payload] : payloads) {
                const std::string held = Downloaded(name);
                EXPECT_EQ(held, payload.substr(0, held.size())) << name;
            }
            // Every kept byte is counted by the record, and a next start takes it.
            Reload();
            EXPECT_TRUE(resume->loaded) << recordText;
            break;
        case StopDeleteFiles:
            EXPECT_FALSE(record);
            EXPECT_FALSE(shortcut);
            for (const auto& [name, payload] : payloads) {
                EXPECT_TRUE(Downloaded(name).empty()) << name;
            }
            break;
        default:  // ended before any start
            EXPECT_FALSE(record);
            EXPECT_FALSE(shortcut);
            break;
    }
    // Every start's reports end in an end report, after a transfer report.
    std::map<std::string, std::vector<std::string>> byKey;
    std::map<std::string, std::string> told;
    for (const ReportRecord& report : Reports()) {
        byKey[report.key].push_back(report.endpoint);
        told[report.key] += " " + report.endpoint + ":" +
                            report.report["Seed"]["SeedStatus"].asString() + ":" +
                            report.report["Seed"]["DownloadByte"].asString();
    }
    for (const auto& [key, endpoints] : byKey) {
        EXPECT_EQ(endpoints.front(), "poststart") << told[key];
        EXPECT_EQ(endpoints.back(), "postend") << told[key];
        ASSERT_GE(endpoints.size(), 3u) << told[key];
        EXPECT_EQ(endpoints[endpoints.size() - 2], "postseed") << told[key];
    }
}

class WalkTest : public testing::TestWithParam<int> {};

TEST_P(WalkTest, EveryOrderOfEventsLeavesWhatTheModelSays) {
    std::vector<uint32_t> seeds;
    if (const std::optional<uint32_t> replayed = ReplayedSeed()) {
        if (GetParam() != 0) {
            GTEST_SKIP() << "TIDEWELL_WALK_SEED replays one walk, in the first batch";
        }
        seeds.push_back(*replayed);
    } else {
        for (int walk = 0; walk < kWalksPerBatch; ++walk) {
            seeds.push_back(kFirstSeed + static_cast<uint32_t>(GetParam() * kWalksPerBatch + walk));
        }
    }
    for (const uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) +
                     " (TIDEWELL_WALK_SEED=" + std::to_string(seed) + " replays it)");
        Walk(seed).Run();
        if (HasFailure()) {
            return;  // one walk's failure is enough to read
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Batches, WalkTest, testing::Range(0, kBatches));

}  // namespace
