/*
 * Runs queued jobs against the seed exchange, one at a time, on a private thread. Report wraps a
 * status in a job, Post appends it under the lock, and Run takes jobs from the front and executes
 * them with the lock released, so callers can keep queueing meanwhile. One condition variable
 * serves both directions: it wakes Run for work or stopping, and drains when a job ends.
 */
#include "report/report_worker.h"

#include <algorithm>

#include "kiln/log/logger.h"
#include "report/seed_exchange.h"

ReportWorker::ReportWorker(std::unique_ptr<SeedExchange> exchange) : exchange(std::move(exchange)) {
    Logger::ReadyForThreads();
    thread = std::thread([this] { Run(); });
}

ReportWorker::~ReportWorker() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        jobs.clear();
    }
    changed.notify_all();
    thread.join();
}

void ReportWorker::Report(const Status& status) {
    // The job holds its own copy of the status, because it runs after the caller's reference may
    // have gone.
    Post([status](SeedExchange& seeds) { seeds.ReportStatus(status); });
}

void ReportWorker::Post(std::function<void(SeedExchange&)> job) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping) {
            return;
        }
        jobs.push_back(std::move(job));
    }
    changed.notify_all();
}

bool ReportWorker::Drain(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, limit, [this] { return jobs.empty() && !busy; });
}

bool ReportWorker::Drain(std::chrono::milliseconds perJob, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    std::unique_lock<std::mutex> guard(lock);
    while (!jobs.empty() || busy) {
        // Progress is judged by the count, not by busy: Run may have begun the next job before
        // this thread wakes. Each finished job starts a fresh perJob wait, capped by the overall
        // deadline.
        const uint64_t seen = done;
        const Clock::time_point jobDeadline = std::min(deadline, Clock::now() + perJob);
        if (!changed.wait_until(guard, jobDeadline,
                                [&] { return done != seen || (jobs.empty() && !busy); })) {
            return false;
        }
    }
    return true;
}

void ReportWorker::Run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return stopping || !jobs.empty(); });
        if (stopping) {
            return;
        }
        std::function<void(SeedExchange&)> job = std::move(jobs.front());
        jobs.pop_front();
        // Set under the same lock as the pop, so a drain cannot find the queue empty and think
        // this job done.
        busy = true;
        guard.unlock();
        try {
            job(*exchange);
        } catch (...) {
            // A report that fails is only logged by the exchange; nothing
            // else may end the thread.
        }
        guard.lock();
        busy = false;
        ++done;
        changed.notify_all();
    }
}
