// Removes the pieces of a join beside it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Cuts fd from size down to target, step bytes at a time with checkpoint
// (which may throw) before each: freeing gigabytes of a file in one call
// would hold a worker past its stop checks. False when a cut fails.
bool ShrinkTo(int fd, off_t size, off_t target, off_t step,
              const std::function<void()>& checkpoint);

// Removes pieces whose bytes are in the first piece on a thread of its own,
// in the order given, so that handing a piece's blocks and cached pages back
// overlaps the copy of the next one. Each piece shrinks by step bytes at a
// time, so that a stop waits for one step at most.
class PieceRemover {
  public:
    explicit PieceRemover(off_t step);
    // Ends after the step in progress; pieces not yet removed stay.
    ~PieceRemover();
    PieceRemover(const PieceRemover&) = delete;
    PieceRemover& operator=(const PieceRemover&) = delete;

    void Remove(std::string path);
    // Waits until every piece given is gone, running checkpoint (which may
    // throw) every few milliseconds. False, with an error line, when one of
    // them could not be removed; later ones are then left.
    bool Finish(const std::function<void()>& checkpoint);

  private:
    void Run();

    const off_t step;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> queue;
    bool busy = false;
    bool stopping = false;
    bool failed = false;
    std::thread thread;
};
