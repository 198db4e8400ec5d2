// Seeded random orders of clicks, answers, boxes and worker timings against a
// real session, each checked against a small model of what must be left: the
// bytes on disk, the record, the shortcut, the reports sent, at most one box.
// A failure names its seed; TIDEWELL_WALK_SEED=n runs walks from seed n.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "session/session_fixture.h"

namespace {

using enum DownloadState;
using namespace std::chrono_literals;

constexpr int kWalks = 120;
constexpr int kStepsPerWalk = 80;

uint32_t BaseSeed() {
    const char* given = std::getenv("TIDEWELL_WALK_SEED");
    return given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : 20270102u;
}

class WalkTest : public SessionTest, public testing::WithParamInterface<int> {
  protected:
    // How the session ended, from the last of the ending states it passed.
    DownloadState Ending() const {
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
};

TEST_P(WalkTest, EveryOrderOfEventsLeavesWhatTheModelSays) {
    const uint32_t seed = BaseSeed() + static_cast<uint32_t>(GetParam());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    // Two files of their own sizes, each reply stalling at a random byte for a
    // random time (the workers' timings).
    std::map<std::string, std::string> payloads;
    std::vector<File> files;
    for (const char* name : {"a.bin", "b.bin"}) {
        const size_t size = std::uniform_int_distribution<size_t>(20000, 400000)(random);
        payloads[name] = test::TestServer::PatternBytes(size, size);
        test::BodyOptions options;
        options.faultAfter = std::uniform_int_distribution<uint64_t>(0, size)(random);
        options.stall =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random));
        options.faultyReplies = 1;
        if (chance(8)) {
            // A server that always drops the file half-way: the download fails.
            options.faultAfter = 1000;
            options.closeAtFault = true;
            options.faultyReplies = -1;
        }
        const auto slowSize = std::chrono::milliseconds(chance(30) ? 200 : 0);
        files.push_back({name, payloads[name], options, slowSize});
    }
    Configure(files);
    Open();
    const int answers[] = {wxYES, wxNO, wxCANCEL};
    // Inside a box, the events of its nested loop go on for a while.
    observer.whileOpen = [&](const SessionBox&) {
        if (chance(50)) {
            const auto until =
                std::chrono::steady_clock::now() +
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(random));
            while (std::chrono::steady_clock::now() < until) {
                PumpOnce(*session);
                std::this_thread::sleep_for(1ms);
            }
        }
    };
    for (int step = 0; step < kStepsPerWalk && exits == 0; ++step) {
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
            case 0:
                session->Download(Folder());
                break;
            case 1:
                session->Pause();
                break;
            case 2:
                session->Resume();
                break;
            case 3:
                if (chance(10)) {
                    observer.answers = {answers[std::uniform_int_distribution<int>(0, 2)(random)]};
                    session->Close();
                }
                break;
            default: {
                const auto until =
                    std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(random));
                while (std::chrono::steady_clock::now() < until) {
                    PumpOnce(*session);
                    std::this_thread::sleep_for(1ms);
                }
            }
        }
    }
    // Whatever is left running ends now: resumed, then let finish or stopped.
    if (exits == 0) {
        observer.answers = {chance(50) ? wxYES : wxNO};
        session->Resume();
        if (chance(50)) {
            session->Close();
        }
        ASSERT_TRUE(PumpUntil([&] { return exits > 0 || session->GetState() == Idle; }, 60s));
        if (exits == 0) {
            session->Close();  // never started
        }
    }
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
                EXPECT_EQ(Downloaded(name), payload) << name;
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
    for (const ReportRecord& report : Reports()) {
        byKey[report.key].push_back(report.endpoint);
    }
    for (const auto& [key, endpoints] : byKey) {
        EXPECT_EQ(endpoints.front(), "poststart") << key;
        EXPECT_EQ(endpoints.back(), "postend") << key;
        ASSERT_GE(endpoints.size(), 3u) << key;
        EXPECT_EQ(endpoints[endpoints.size() - 2], "postseed") << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, WalkTest, testing::Range(0, kWalks));

}  // namespace
