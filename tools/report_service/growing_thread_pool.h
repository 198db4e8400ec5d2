// The HTTP library's task queue with threads started on demand, up to a
// maximum: a kept-alive connection holds its thread, so the pool must be as
// large as the connection cap, but an idle service should not hold 500 threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

class GrowingThreadPool : public httplib::TaskQueue {
  public:
    explicit GrowingThreadPool(size_t maxThreads) : maxThreads(maxThreads) {}
    ~GrowingThreadPool() override { shutdown(); }

    // Called by the accepting thread; the task runs on a pool thread.
    void enqueue(std::function<void()> task) override;
    // Runs the queued tasks to their end and joins every thread.
    void shutdown() override;

  private:
    void Work();

    const size_t maxThreads;
    std::mutex guard;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    std::vector<std::thread> threads;
    size_t waiting = 0;
    bool stopping = false;
};
