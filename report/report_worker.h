// The thread that talks to the report service, so that the GUI never waits on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "download/status.h"

class SeedExchange;

// Owns the seed exchange and runs everything it does on one thread of its own,
// in the order it was asked: each file's key request, start report, transfer
// reports and end report leave in the order of the statuses that caused them.
// The GUI thread only queues (Report, Post) and never waits, except in Drain,
// which has a limit. Destruction drops what is still queued and waits for the
// request in flight (bounded by the transport's time-outs).
class ReportWorker {
  public:
    explicit ReportWorker(std::unique_ptr<SeedExchange> exchange);
    ~ReportWorker();
    ReportWorker(const ReportWorker&) = delete;
    ReportWorker& operator=(const ReportWorker&) = delete;

    // The reporting step of a status (SeedExchange::ReportStatus), later.
    void Report(const Status& status);
    // Any other use of the exchange, later and in order.
    void Post(std::function<void(SeedExchange&)> job);
    // Waits until everything queued so far has been done; false when limit
    // passed first.
    bool Drain(std::chrono::milliseconds limit);
    // The same, giving up when one job takes longer than perJob (a service
    // that no longer answers) or all of them longer than limit.
    bool Drain(std::chrono::milliseconds perJob, std::chrono::milliseconds limit);

  private:
    void Run();

    std::unique_ptr<SeedExchange> exchange;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void(SeedExchange&)>> jobs;
    bool busy = false;
    // Counts the jobs done, so that a drain sees each one end.
    uint64_t done = 0;
    bool stopping = false;
    std::thread thread;
};
