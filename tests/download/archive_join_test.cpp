/*
 * Checks that joining the pieces of a split archive into the first one can be cut short and
 * finished by a later call without losing a byte. JoinTest writes three pieces of known content;
 * the tests then interrupt the join, either by throwing from its checkpoint or by killing a child
 * process that runs it. After an interruption ExpectNothingLost inspects what is on disk, a
 * further Join has to finish the work, and ExpectJoined checks the result. A record file tells the
 * later call about the unfinished join. DamagedJoins spoils the record or a piece and expects a
 * refusal that leaves the last piece as it was.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "download/archive_join.h"
#include "download/join_record.h"
#include "download/worker_fixtures.h"
#include "kiln/errors.h"
#include "support/child_process.h"
#include "support/sandbox.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    // symlink_status looks at the name itself, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(path));
}

// Small steps, so that a few hundred kilobytes give many stop checks.
constexpr JoinSteps kSmallSteps{64 << 10, 100000};

// An archive of three pieces in a sandbox.
class JoinTest : public testing::Test {
  protected:
    JoinTest() {
        // None of the sizes is a multiple of the 64 KiB copy step, so each piece ends in a partial
        // step. The ends come out as 300001, 600001 and 723458: each is the offset in whole just
        // past that piece.
        const std::vector<size_t> sizes{300001, 300000, 123457};
        size_t offset = 0;
        for (size_t n = 0; n < sizes.size(); ++n) {
            pieces.push_back(
                box.WriteFile("g.zip.00" + std::to_string(n + 1), test::Pattern(offset, sizes[n])));
            ends.push_back(offset + sizes[n]);
            offset += sizes[n];
        }
        // The pattern runs on across the pieces, so their bytes joined in order are equal to
        // whole.
        whole = test::Pattern(0, offset);
    }

    const std::string& First() const { return pieces.front(); }
    std::string Record() const { return JoinRecordPath(First()); }

    // The checkpoint is called at each stop check of the join and stops it by throwing.
    bool Join(
        const std::function<void()>& checkpoint = [] {}, JoinSteps steps = kSmallSteps) {
        return JoinPieces(wxString::FromUTF8(First()), checkpoint, steps);
    }

    // Nothing is lost, whenever the join was cut short: the first piece holds
    // the start of the archive, and every piece that is gone or no longer whole
    // has its bytes in the first piece already.
    void ExpectNothingLost(const std::string& when) {
        const std::string first = test::Sandbox::ReadFile(First());
        // The first piece is never shorter than it was at the start, since its own bytes exist
        // nowhere else.
        ASSERT_GE(first.size(), ends[0]) << when;
        ASSERT_LE(first.size(), whole.size()) << when;
        EXPECT_TRUE(whole.compare(0, first.size(), first) == 0) << when;
        for (size_t n = 1; n < pieces.size(); ++n) {
            // A piece that has been shortened counts as not intact, just like a missing one. The
            // second piece, for example, may be touched only once the first holds at least 600001
            // bytes.
            const bool intact =
                Exists(pieces[n]) && test::Sandbox::ReadFile(pieces[n]) ==
                                         whole.substr(ends[n - 1], ends[n] - ends[n - 1]);
            if (!intact) {
                EXPECT_LE(ends[n], first.size()) << when << ": piece " << n + 1;
            }
        }
    }

    void ExpectJoined(const std::string& when) {
        EXPECT_TRUE(test::Sandbox::ReadFile(First()) == whole) << when;
        for (size_t n = 1; n < pieces.size(); ++n) {
            EXPECT_FALSE(Exists(pieces[n])) << when;
        }
        EXPECT_FALSE(Exists(Record())) << when;
    }

    test::Sandbox box;
    std::vector<std::string> pieces;
    std::vector<size_t> ends;
    std::string whole;
};

TEST_F(JoinTest, PiecesAreAppendedInOrderAndRemoved) {
    EXPECT_TRUE(Join([] {}, JoinSteps{}));
    ExpectJoined("default steps");
}

TEST_F(JoinTest, AStopAtAnyCheckLeavesAJoinTheNextCallFinishesExactly) {
    // There is no fixed upper limit: the stop moves one check further each round, until a join
    // ends without reaching it and every check has been tried.
    for (int stopAt = 1;; ++stopAt) {
        test::Sandbox scratch;
        // A join changes the first piece and removes the others, so the next round needs untouched
        // copies to start from.
        for (const std::string& piece : pieces) {
            fs::copy_file(piece, scratch.Join(fs::path(piece).filename().string()));
        }
        const auto restore = [&] {
            for (const std::string& piece : pieces) {
                // copy_file fails when the target exists, and the first piece does exist after a
                // join. For the pieces that are gone, remove does nothing.
                fs::remove(piece);
                fs::copy_file(scratch.Join(fs::path(piece).filename().string()), piece);
            }
        };
        int calls = 0;
        bool stopped = false;
        try {
            Join([&] {
                if (++calls == stopAt) {
                    throw stop_error();
                }
            });
        } catch (const stop_error&) {
            stopped = true;
        }
        const std::string when = "stop at check " + std::to_string(stopAt);
        if (stopped) {
            ExpectNothingLost(when);
            // The record has to outlive the stop, because the next call continues from it.
            EXPECT_TRUE(Exists(Record())) << when;
        }
        // In the last round the join is already complete, and this call must succeed again without
        // changing anything.
        EXPECT_TRUE(Join()) << when;
        ExpectJoined(when);
        if (!stopped) {
            break;
        }
        restore();
    }
}

// Starts the join in a child process that holds still at its holdAt-th stop
// check (or runs freely for 0) and kills it there (or after delay), as a
// power loss would end it. False when the child ended before it could be
// killed.
bool KillJoinChild(const std::string& first, long holdAt, std::chrono::milliseconds delay = 0ms) {
    // The child gets the same step sizes as Join uses by default here, so that it also passes many
    // checks.
    test::ChildProcess child(TIDEWELL_JOIN_CHILD,
                             {first, std::to_string(kSmallSteps.copy),
                              std::to_string(kSmallSteps.release), std::to_string(holdAt)});
    if (!child.Started()) {
        ADD_FAILURE() << "cannot start " << TIDEWELL_JOIN_CHILD;
        return false;
    }
    bool held = false;
    if (holdAt > 0) {
        // The child reports that it stands at the check, so the kill cannot come too early.
        held = child.WaitForOutput("held", 20s);
    } else {
        std::this_thread::sleep_for(delay);
        // Here chance decides where the kill lands, and a child that has already ended does not
        // count as killed.
        held = child.Running();
    }
    child.Kill();
    return held;
}

TEST_F(JoinTest, AJoinKilledAtAnyCheckIsFinishedByTheNextStart) {
    // The copies keep the names of the pieces, so they need a directory of their own.
    const std::string saved = box.Join("saved");
    fs::create_directory(saved);
    for (const std::string& piece : pieces) {
        fs::copy_file(piece, saved + "/" + fs::path(piece).filename().string());
    }
    for (long holdAt = 1;; ++holdAt) {
        const std::string when = "killed at check " + std::to_string(holdAt);
        if (!KillJoinChild(First(), holdAt)) {
            // The join finished before that check: every point has been tried.
            ExpectJoined(when + " (not reached)");
            // Nine of them come from the copy alone.
            ASSERT_GE(holdAt, 10);
            break;
        }
        ExpectNothingLost(when);
        // The next start is killed too, early in its repair.
        if (KillJoinChild(First(), 2)) {
            ExpectNothingLost(when + ", then again at check 2");
        }
        // The child used small steps and this call uses the default ones, so a join must not
        // depend on being finished with the step sizes it began with.
        EXPECT_TRUE(Join([] {}, JoinSteps{})) << when;
        ExpectJoined(when);
        for (const std::string& piece : pieces) {
            fs::remove(piece);
            fs::copy_file(saved + "/" + fs::path(piece).filename().string(), piece);
        }
    }
}

TEST_F(JoinTest, AJoinKilledAtSomeMomentIsFinishedByTheNextStart) {
    // A kill after a delay can also land between two checks, in the middle of a write or a
    // removal, which holding at a check cannot show.
    for (const auto delay : {5ms, 20ms, 60ms}) {
        const std::string when = "killed after " + std::to_string(delay.count()) + " ms";
        if (KillJoinChild(First(), 0, delay)) {
            ExpectNothingLost(when);
        }
        // Must succeed whether the child was killed or had already finished the join.
        EXPECT_TRUE(Join()) << when;
        ExpectJoined(when);
        for (size_t n = 0; n < pieces.size(); ++n) {
            // Cuts piece n out of whole again: the second one is the 300000 bytes that start at
            // 300001.
            const size_t start = n == 0 ? 0 : ends[n - 1];
            box.WriteFile(fs::path(pieces[n]).filename().string(),
                          whole.substr(start, ends[n] - start));
        }
    }
}

struct Damage {
    const char* name;
    // Stop check at which the first join is stopped (0: not run).
    int stopAt;
    // Changes the files on disk between the stopped join and the next call.
    std::function<void(const std::vector<std::string>& pieces, const std::string& record)> apply;
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test
// through JoinTest; TestWithParam would bring in that base a second time.
class DamagedJoins : public JoinTest, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedJoins, FailWithoutLosingAByte) {
    const Damage damage = GetParam();
    if (damage.stopAt > 0) {
        int calls = 0;
        EXPECT_THROW(Join([&] {
                         if (++calls == damage.stopAt) {
                             throw stop_error();
                         }
                     }),
                     stop_error);
    }
    damage.apply(pieces, Record());
    // Read after the damage, so that the checks below show only what the failing join does.
    const std::string before = test::Sandbox::ReadFile(First());
    const std::string last = test::Sandbox::ReadFile(pieces.back());
    test::LogCapture log;
    EXPECT_FALSE(Join());
    EXPECT_TRUE(log.Contains("join"));
    EXPECT_TRUE(Exists(pieces.back()));
    EXPECT_EQ(test::Sandbox::ReadFile(pieces.back()), last);
    // The second piece may still be copied in before the join gives up, so the first may grow by
    // up to 300000 bytes, but not by the last piece's bytes as well.
    EXPECT_LE(test::Sandbox::ReadFile(First()).size(), before.size() + ends[1] - ends[0]);
}

INSTANTIATE_TEST_SUITE_P(
    States, DamagedJoins,
    testing::Values(Damage{"UnreadableRecord", 0,
                           [](const auto&, const std::string& record) {
                               // No join has run in this case, so this creates the record. The
                               // join must refuse it and not start afresh as if there were none.
                               std::ofstream(record) << "first twelve\n";
                           }},
                    // Stopped in the second piece's copy; then the third piece changes.
                    Damage{"PieceChangedSinceTheRecord", 3,
                           [](const std::vector<std::string>& pieces, const auto&) {
                               // Makes the piece 123458 bytes long, one more than when the join
                               // began.
                               std::ofstream(pieces.back(), std::ios::app) << "x";
                           }},
                    // Stopped in the second piece's copy; then that piece goes.
                    Damage{"APieceGoneBeforeItsBytesWereIn", 3,
                           [](const std::vector<std::string>& pieces, const auto&) {
                               fs::remove(pieces[1]);
                           }}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Having nothing to join counts as success and leaves the files alone: g.zip has no piece number,
// g.zip.002 is not a first piece, and solo.zip.001 has no second piece beside it.
TEST(JoinPiecesTest, OnlyAFirstPieceStartsAJoin) {
    test::Sandbox box;
    box.WriteFile("g.zip", "archive");
    box.WriteFile("g.zip.002", "piece");
    box.WriteFile("g.zip.002.001", "");
    box.WriteFile("solo.zip.001", "alone");
    EXPECT_TRUE(JoinPieces(wxString::FromUTF8(box.Join("g.zip")), [] {}));
    EXPECT_TRUE(JoinPieces(wxString::FromUTF8(box.Join("g.zip.002")), [] {}));
    EXPECT_TRUE(JoinPieces(wxString::FromUTF8(box.Join("solo.zip.001")), [] {}));
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("g.zip")), "archive");
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("g.zip.002")), "piece");
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("solo.zip.001")), "alone");
    // A lone first piece must not leave a record behind either.
    EXPECT_FALSE(Exists(box.Join("solo.zip.001.join")));
}

}  // namespace
