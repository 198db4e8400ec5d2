/*
 * Drives workers derived from Thread through Threader, the handle that starts, pauses, resumes,
 * releases, stops and awaits them. A worker is reached through an owner's pointer and a critical
 * section; it deletes itself after its run, and the pointer then reads null. What a worker did is
 * therefore kept in atomics outside it, which the test thread polls. Requests are taken up later,
 * when the worker reaches TestDestroy or Hold, so a test waits for a hook's counter or for the end
 * before it checks the effect.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "download/status.h"
#include "download/thread.h"
#include "download/worker_fixtures.h"
#include "kiln/log/logger.h"
#include "support/sandbox.h"

namespace {

// What a worker did; it outlives the worker, which destroys itself.
struct Record {
    std::atomic<int> afterRun{0};
    std::atomic<int> afterPause{0};
    std::atomic<int> afterResume{0};
    std::atomic<int> beforeStop{0};
    std::atomic<int> steps{0};
    std::atomic<bool> working{false};
    // Latched by the first hook that finds a step under way and not cleared again, so one check at
    // the end of a test covers the whole run.
    std::atomic<bool> hookWhileWorking{false};
    std::atomic<bool> finish{false};
    std::atomic<bool> entryReturned{false};
    // Makes each step write a debug line; set before the start so that the first step logs too.
    std::atomic<bool> logs{false};
};

// Takes steps of about a millisecond until told to finish or stopped. Its pause, resume and stop
// hooks count their calls and note whether they broke into a step.
class TestWorker : public Thread {
  public:
    TestWorker(Record& record, TestWorker** owner, wxCriticalSection* guard)
        : Thread(nullptr, owner, guard), record(record) {}

    // Runs on the starting thread as the worker starts: it may overlap its first step.
    bool AfterRun() override {
        ++record.afterRun;
        return true;
    }
    bool AfterPause() override { return Hook(record.afterPause); }
    bool AfterResume() override { return Hook(record.afterResume); }
    bool BeforeStop() override { return Hook(record.beforeStop); }

  protected:
    ExitCode Entry() override {
        // With finish set, the condition ends before TestDestroy is called, so the worker leaves
        // by itself and the stop hook does not run.
        while (!record.finish && !TestDestroy()) {
            record.working = true;
            ++record.steps;
            if (record.logs) {
                Logger::DebugLog("step");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Cleared before the condition calls TestDestroy again: a hook run from there must
            // find no step under way, or hookWhileWorking would be set wrongly.
            record.working = false;
        }
        record.entryReturned = true;
        return 0;
    }

  private:
    bool Hook(std::atomic<int>& counter) {
        if (record.working) {
            record.hookWhileWorking = true;
        }
        ++counter;
        return true;
    }

    Record& record;
};

// Gives each test a fresh worker, not yet started, and takes it down whatever state the test left
// it in. The worker refers to the record, the guard and the pointer held here, so it must be gone
// before the fixture is.
class ThreaderTest : public testing::Test {
  protected:
    void SetUp() override { worker = new TestWorker(record, &worker, &guard); }
    void TearDown() override {
        // Lets a running worker end by itself; a paused one is parked inside TestDestroy and does
        // not look at this flag, hence the Stop below.
        record.finish = true;
        if (!started) {
            // Never started: nobody else deletes it.
            delete Pointer();
        } else if (Pointer() != nullptr) {
            // The worker may end between the check and this call; Stop then returns false, which
            // does not matter here.
            Control().Stop();
        }
        Control().WaitForEnd(std::chrono::seconds(10));
        ASSERT_TRUE(test::WaitFor([this] { return Pointer() == nullptr; }));
    }

    Threader Control() { return Threader(&worker, &guard); }
    bool Start() {
        started = Control().Run();
        return started;
    }
    // Reads the pointer under the guard, since the worker's end clears it from another thread.
    TestWorker* Pointer() {
        wxCriticalSectionLocker lock(guard);
        return worker;
    }
    // True once a step begins after the call; false if none does before WaitFor gives up, as with
    // a parked worker.
    bool Advances() {
        const int before = record.steps;
        return test::WaitFor([&] { return record.steps > before; });
    }

    Record record;
    wxCriticalSection guard;
    TestWorker* worker = nullptr;
    bool started = false;
};

TEST(ThreaderNull, EveryOperationOnANullPointerIsFalseAndSilent) {
    test::LogCapture log;
    wxCriticalSection guard;
    TestWorker* none = nullptr;
    Threader control(&none, &guard);
    EXPECT_FALSE(control.Run());
    EXPECT_FALSE(control.Pause());
    EXPECT_FALSE(control.Resume());
    EXPECT_FALSE(control.Stop());
    // The other kind of null: no pointer to look at, where the case above had a pointer holding
    // null.
    Threader nowhere(static_cast<TestWorker**>(nullptr), &guard);
    EXPECT_FALSE(nowhere.Run());
    EXPECT_FALSE(nowhere.Stop());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ThreaderTest, RunTwiceStartsOnceAndStopEndsTheWorkerSoon) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Control().Run());
    // Needs no wait: the hook runs on the thread that called Run, so the count is settled. A
    // second start would make it 2.
    EXPECT_EQ(record.afterRun, 1);
    EXPECT_TRUE(Advances());

    EXPECT_TRUE(Control().Stop());
    EXPECT_FALSE(Control().Stop());  // already asked
    EXPECT_TRUE(Control().WaitForEnd(std::chrono::seconds(10)));
    EXPECT_EQ(Pointer(), nullptr);
    EXPECT_EQ(record.beforeStop, 1);
    EXPECT_TRUE(record.entryReturned);
    EXPECT_FALSE(record.hookWhileWorking);
}

TEST_F(ThreaderTest, PauseHoldsTheWorkerAtItsPausePointUntilResume) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Advances());
    EXPECT_FALSE(Control().Resume());  // running, not paused

    ASSERT_TRUE(Control().Pause());
    // The worker parks at its next pause point and runs the hook there.
    ASSERT_TRUE(test::WaitFor([this] { return record.afterPause == 1; }));
    EXPECT_FALSE(record.working);
    const int held = record.steps;
    // At about a millisecond a step, a worker that was not held could take over a hundred steps in
    // this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(record.steps, held);
    // Pausing a paused worker succeeds but does not run the hook a second time.
    EXPECT_TRUE(Control().Pause());
    EXPECT_EQ(record.afterPause, 1);

    ASSERT_TRUE(Control().Resume());
    ASSERT_TRUE(test::WaitFor([this] { return record.afterResume == 1; }));
    EXPECT_TRUE(Advances());
    EXPECT_FALSE(Control().Resume());
    EXPECT_FALSE(record.hookWhileWorking);
}

TEST_F(ThreaderTest, StopReleasesAPausedWorker) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Control().Pause());
    ASSERT_TRUE(test::WaitFor([this] { return record.afterPause == 1; }));
    EXPECT_TRUE(Control().Stop());
    EXPECT_TRUE(Control().WaitForEnd(std::chrono::seconds(10)));
    // A stop ends the pause without passing through resume: the worker goes from AfterPause
    // straight to BeforeStop.
    EXPECT_EQ(record.afterResume, 0);
    EXPECT_EQ(record.beforeStop, 1);
}

TEST_F(ThreaderTest, NothingButRunWorksBeforeStart) {
    EXPECT_FALSE(Control().Pause());
    EXPECT_FALSE(Control().Resume());
    EXPECT_FALSE(Control().Stop());
    EXPECT_EQ(record.beforeStop, 0);
    EXPECT_EQ(record.afterPause, 0);
    // The refused Stop must leave the object in place, as TearDown still has to delete it.
    EXPECT_NE(Pointer(), nullptr);
    EXPECT_FALSE(Control().WaitForEnd(std::chrono::milliseconds(10)));
}

TEST_F(ThreaderTest, AnEndedJobIsNeitherPausedNorStopped) {
    ASSERT_TRUE(Start());
    record.finish = true;
    ASSERT_TRUE(Control().WaitForEnd(std::chrono::seconds(10)));
    EXPECT_TRUE(record.entryReturned);
    EXPECT_FALSE(Control().Pause());
    EXPECT_FALSE(Control().Stop());
    EXPECT_FALSE(Control().Run());
    EXPECT_EQ(record.afterRun, 1);
    EXPECT_EQ(record.beforeStop, 0);
}

// The GUI thread never waits for the worker: every request returns while the
// worker is still busy, however long it takes to reach its pause point.
class SlowWorker : public Thread {
  public:
    SlowWorker(std::atomic<bool>& release, std::atomic<bool>& gaveUp, SlowWorker** owner,
               wxCriticalSection* guard)
        : Thread(nullptr, owner, guard), release(release), gaveUp(gaveUp) {}

  protected:
    ExitCode Entry() override {
        // Bounded, so that requests that wait for the worker end too (and
        // the test sees that they waited).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Looks at release alone and does not call TestDestroy, so requests made meanwhile stay
        // pending.
        while (!release) {
            if (std::chrono::steady_clock::now() > limit) {
                gaveUp = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The one point where pending requests are taken up; the stop asked for last must win over
        // the pause before it, or the worker would park here and not end.
        TestDestroy();
        return 0;
    }

  private:
    std::atomic<bool>& release;
    std::atomic<bool>& gaveUp;
};

TEST(ThreaderRequests, ReturnAtOnceWhileTheWorkerIsBusy) {
    wxCriticalSection guard;
    std::atomic<bool> release{false};
    std::atomic<bool> gaveUp{false};
    SlowWorker* worker = new SlowWorker(release, gaveUp, &worker, &guard);
    Threader control(&worker, &guard);
    ASSERT_TRUE(control.Run());
    // None of these four has been acted on when the next is made, so each result reflects what was
    // asked so far, not what the worker has done.
    EXPECT_TRUE(control.Pause());
    EXPECT_TRUE(control.Resume());
    EXPECT_TRUE(control.Pause());
    EXPECT_TRUE(control.Stop());
    // A request that waited for the worker's pause point would return after the loop's 30 seconds,
    // with gaveUp already set.
    EXPECT_FALSE(gaveUp) << "a request waited for the busy worker";
    EXPECT_FALSE(control.WaitForEnd(std::chrono::milliseconds(50)));
    release = true;
    EXPECT_TRUE(control.WaitForEnd(std::chrono::seconds(10)));
}

TEST_F(ThreaderTest, PauseReturnsWhileTheWorkerKeepsLogging) {
    test::LogCapture log;
    record.logs = true;
    ASSERT_TRUE(Start());
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(Advances());
        ASSERT_TRUE(Control().Pause());
        // The hook counters run on over the rounds: round 0 waits for 1, round 19 for 20. Waiting
        // for each hook keeps a round from starting before the last has finished.
        ASSERT_TRUE(test::WaitFor([&] { return record.afterPause == round + 1; }));
        EXPECT_FALSE(record.working);
        ASSERT_TRUE(Control().Resume());
        ASSERT_TRUE(test::WaitFor([&] { return record.afterResume == round + 1; }));
    }
    EXPECT_TRUE(Control().Stop());
    EXPECT_TRUE(log.Contains("[D] step"));
}

// Stands for an owner that answers a worker's notice at the earliest moment
// it can: while the notice is being queued, before the worker waits.
class AnsweringSink : public wxEvtHandler {
  public:
    std::function<void()> answer;
    // Runs the answer on the thread that queues the event, here the worker's own inside Hold. The
    // event is owned by the sink from here on, so it is deleted.
    void QueueEvent(wxEvent* event) override {
        delete event;
        if (answer) {
            answer();
        }
    }
};

class HoldingWorker : public Thread {
  public:
    HoldingWorker(wxEvtHandler* sink, HoldingWorker** owner, wxCriticalSection* guard,
                  std::atomic<int>& outcome)
        : Thread(sink, owner, guard), outcome(outcome) {}

  protected:
    ExitCode Entry() override {
        // Hold returns true when a stop ended it and false when it was let go. Until it returns,
        // outcome stays 0, which the tests read as still held.
        outcome = Hold(1, Status{}) ? 2 : 1;
        return 0;
    }

  private:
    std::atomic<int>& outcome;
};

TEST(ThreaderHold, AnOwnerThatLetsGoAtOnceIsNotMissed) {
    wxCriticalSection guard;
    AnsweringSink sink;
    std::atomic<int> outcome{0};  // 1 let go, 2 stopped
    HoldingWorker* worker = nullptr;
    std::atomic<bool> resumed{false};
    // Release is called from within the notice, before Hold has begun to wait, so it must be
    // remembered for the wait to end at once.
    sink.answer = [&] { resumed = Threader(&worker, &guard).Release(); };
    worker = new HoldingWorker(&sink, &worker, &guard, outcome);
    ASSERT_TRUE(Threader(&worker, &guard).Run());
    const bool ended = test::WaitFor([&] { return outcome != 0; });
    // Without this stop a worker left waiting would outlive the locals it refers to.
    if (!ended) {
        // Missed: only a stop frees it now.
        Threader(&worker, &guard).Stop();
    }
    EXPECT_TRUE(Threader(&worker, &guard).WaitForEnd(std::chrono::seconds(10)));
    EXPECT_TRUE(ended) << "the owner's answer came before the wait and was lost";
    EXPECT_TRUE(resumed);
    EXPECT_EQ(outcome, 1);
}

// The hold after the sizes is not a pause: a pause and a resume meanwhile
// leave the worker held (it went on with no size checked before), and only
// Release lets it go.
TEST(ThreaderHold, APauseAndResumeLeaveTheHoldAndReleaseEndsIt) {
    wxCriticalSection guard;
    std::atomic<bool> held{false};
    AnsweringSink sink;
    sink.answer = [&] { held = true; };
    std::atomic<int> outcome{0};  // 1 let go, 2 stopped
    HoldingWorker* worker = nullptr;
    worker = new HoldingWorker(&sink, &worker, &guard, outcome);
    EXPECT_FALSE(Threader(&worker, &guard).Release());  // not running yet
    ASSERT_TRUE(Threader(&worker, &guard).Run());
    // The notice shows that the worker has entered Hold, so the pause and resume below fall within
    // the hold and not before it.
    ASSERT_TRUE(test::WaitFor([&] { return held.load(); }));
    EXPECT_TRUE(Threader(&worker, &guard).Pause());
    EXPECT_TRUE(Threader(&worker, &guard).Resume());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(outcome, 0) << "a resume let the held worker go";
    EXPECT_TRUE(Threader(&worker, &guard).Release());
    EXPECT_TRUE(Threader(&worker, &guard).WaitForEnd(std::chrono::seconds(10)));
    EXPECT_EQ(outcome, 1);
}

}  // namespace
