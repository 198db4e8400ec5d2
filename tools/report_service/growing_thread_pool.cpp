/*
 * Runs queued tasks on threads that are started only when needed, up to maxThreads. The queue and
 * the counters are shared under guard, which is released while a task runs.
 */
#include "tools/report_service/growing_thread_pool.h"

void GrowingThreadPool::enqueue(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(guard);
    tasks.push_back(std::move(task));
    // Compares with the queue length because a notified worker still counts as waiting until it
    // wakes.
    if (tasks.size() > waiting && threads.size() < maxThreads) {
        threads.emplace_back([this] { Work(); });
    } else {
        ready.notify_one();
    }
}

void GrowingThreadPool::Work() {
    std::unique_lock<std::mutex> lock(guard);
    for (;;) {
        ++waiting;
        ready.wait(lock, [this] { return stopping || !tasks.empty(); });
        --waiting;
        // Reached only when stopping, so tasks still queued are finished first.
        if (tasks.empty()) {
            return;
        }
        auto task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

void GrowingThreadPool::shutdown() {
    std::vector<std::thread> joining;
    {
        std::lock_guard<std::mutex> lock(guard);
        stopping = true;
        // Joining happens without the lock, which the workers need to finish.
        joining.swap(threads);
    }
    ready.notify_all();
    for (std::thread& thread : joining) {
        thread.join();
    }
}
