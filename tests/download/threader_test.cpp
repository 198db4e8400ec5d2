#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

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
    std::atomic<bool> hookWhileWorking{false};
    std::atomic<bool> finish{false};
    std::atomic<bool> entryReturned{false};
    std::atomic<bool> logs{false};
};

class TestWorker : public Thread {
  public:
    TestWorker(Record& record, TestWorker** owner, wxCriticalSection* guard)
        : record(record), owner(owner), guard(guard) {}
    ~TestWorker() override {
        wxCriticalSectionLocker lock(*guard);
        *owner = nullptr;
    }

    bool AfterRun() override { return Hook(record.afterRun); }
    bool AfterPause() override { return Hook(record.afterPause); }
    bool AfterResume() override { return Hook(record.afterResume); }
    bool BeforeStop() override { return Hook(record.beforeStop); }

  protected:
    ExitCode Entry() override {
        while (!record.finish && !TestDestroy()) {
            record.working = true;
            ++record.steps;
            if (record.logs) {
                Logger::DebugLog("step");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    TestWorker** owner;
    wxCriticalSection* guard;
};

class ThreaderTest : public testing::Test {
  protected:
    void SetUp() override { worker = new TestWorker(record, &worker, &guard); }
    void TearDown() override {
        record.finish = true;
        if (!started) {
            // Never started: nobody else deletes it.
            delete Pointer();
        } else if (Pointer() != nullptr) {
            Control().Stop();
        }
        ASSERT_TRUE(test::WaitFor([this] { return Pointer() == nullptr; }));
    }

    Threader Control() { return Threader(&worker, &guard); }
    bool Start() {
        started = Control().Run();
        return started;
    }
    TestWorker* Pointer() {
        wxCriticalSectionLocker lock(guard);
        return worker;
    }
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
    Threader nowhere(static_cast<TestWorker**>(nullptr), &guard);
    EXPECT_FALSE(nowhere.Run());
    EXPECT_FALSE(nowhere.Stop());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ThreaderTest, RunTwiceStartsOnceAndStopWaitsForTheDestructor) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Control().Run());
    EXPECT_EQ(record.afterRun, 1);
    EXPECT_TRUE(Advances());

    EXPECT_TRUE(Control().Stop());
    // The destructor has already cleared the pointer when Stop returns.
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
    EXPECT_FALSE(record.working);
    const int held = record.steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(record.steps, held);
    EXPECT_TRUE(Control().Pause());
    EXPECT_EQ(record.afterPause, 1);

    ASSERT_TRUE(Control().Resume());
    EXPECT_EQ(record.afterResume, 1);
    EXPECT_TRUE(Advances());
    EXPECT_FALSE(Control().Resume());
    EXPECT_FALSE(record.hookWhileWorking);
}

TEST_F(ThreaderTest, StopReleasesAPausedWorker) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Control().Pause());
    EXPECT_TRUE(Control().Stop());
    EXPECT_EQ(Pointer(), nullptr);
    EXPECT_EQ(record.afterResume, 0);
    EXPECT_EQ(record.beforeStop, 1);
}

TEST_F(ThreaderTest, NothingButRunWorksBeforeStart) {
    EXPECT_FALSE(Control().Pause());
    EXPECT_FALSE(Control().Resume());
    EXPECT_FALSE(Control().Stop());
    EXPECT_EQ(record.beforeStop, 0);
    EXPECT_EQ(record.afterPause, 0);
    EXPECT_NE(Pointer(), nullptr);
}

TEST_F(ThreaderTest, StopAfterTheJobEndedIsFalseWithoutBeforeStop) {
    ASSERT_TRUE(Start());
    {
        // Holding the guard keeps the ended worker from destroying itself.
        wxCriticalSectionLocker lock(guard);
        record.finish = true;
        ASSERT_TRUE(test::WaitFor([this] { return record.entryReturned.load(); }));
        EXPECT_FALSE(Control().Pause());  // returns once the job has ended
        EXPECT_FALSE(Control().Stop());
        EXPECT_FALSE(Control().Run());  // an ended job does not start again
        EXPECT_EQ(record.afterRun, 1);
    }
    ASSERT_TRUE(test::WaitFor([this] { return Pointer() == nullptr; }));
    EXPECT_FALSE(Control().Stop());
    EXPECT_EQ(record.beforeStop, 0);
}

TEST_F(ThreaderTest, PauseReturnsWhileTheWorkerKeepsLogging) {
    test::LogCapture log;
    record.logs = true;
    ASSERT_TRUE(Start());
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(Advances());
        ASSERT_TRUE(Control().Pause());
        EXPECT_FALSE(record.working);
        ASSERT_TRUE(Control().Resume());
    }
    EXPECT_TRUE(Control().Stop());
    EXPECT_TRUE(log.Contains("[D] step"));
}

}  // namespace
