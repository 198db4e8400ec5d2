// Worker threads and their control from the GUI thread.
#pragma once

#include <concepts>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <wx/thread.h>

class Threader;

// A detached worker. The owner keeps a plain pointer to it and one guard; the
// worker's destructor (which runs on the worker thread here) clears that
// pointer under the guard.
//
// POSIX threads cannot be suspended from outside, so pausing is cooperative:
// TestDestroy is also the pause point. The worker's loops call it at least
// once a second; while a pause is requested the worker waits there ("parked")
// until it is resumed or asked to stop. AfterPause, AfterResume and BeforeStop
// therefore run while the worker is parked, never while it is inside libcurl
// or writing a file; AfterRun runs as the worker starts.
class Thread : public wxThread {
  public:
    Thread() : wxThread(wxTHREAD_DETACHED) {}

    // Worker thread: parks while a pause is requested; true once a stop has
    // been requested (then the job unwinds with stop_error).
    bool TestDestroy() override;

    // Hooks run by Threader on its caller's thread (the GUI thread), with the
    // worker held still. Each returns true in this class.
    virtual bool AfterRun() { return true; }
    virtual bool AfterPause() { return true; }
    virtual bool AfterResume() { return true; }
    virtual bool BeforeStop() { return true; }

  protected:
    // Worker thread, just before it parks: the job makes its records
    // consistent here (the download worker flushes buffered bytes).
    virtual void BeforePark() {}
    // Marks the job finished so that a waiting Pause or Stop stops waiting.
    void OnExit() override;

  private:
    friend class Threader;

    // Controller side; the caller holds the owner's guard.
    // Asks the worker to park and waits until it has, or until its job has
    // ended (then false).
    bool Park();
    void Unpark();
    void RequestStop();
    bool IsParkedByRequest();
    bool IsFinished();

    bool created = false;
    bool started = false;

    std::mutex stateLock;
    std::condition_variable stateChanged;
    bool pauseRequested = false;
    bool stopRequested = false;
    bool parked = false;
    bool finished = false;
};

// Starts, pauses, resumes and stops the worker that an owner's pointer names.
// Built on the spot for each operation: Threader(&downloadThread, &threadGuard).
// Every operation runs on the GUI thread, takes the guard, returns false (with
// no log line) for a null pointer or a worker in the wrong state, and false
// with an error line when the toolkit refuses. Nothing escapes as an exception.
//
// Run: true when the worker runs (or already ran) and, when this call started
// it, AfterRun returned true. False for a job that has already ended. When the
// toolkit refuses to start it, the worker never runs and never deletes itself:
// the owner deletes it (its destructor clears the owner's pointer).
// Pause: returns once the worker is parked; true when paused (or already was)
// and, when this call paused it, AfterPause returned true. False when the job
// ended before it reached its pause point.
// Resume: false unless paused; runs AfterResume while the worker is still
// parked, then lets it go on; returns AfterResume's result.
// Stop: parks the worker (unless already paused), runs BeforeStop, asks the
// worker to stop and lets it go; then waits without the guard (the worker's
// destructor takes it) until the owner's pointer is null. No time limit.
// Returns BeforeStop's result; false when the worker was not alive.
class Threader {
  public:
    template <class T>
    requires std::derived_from<T, Thread> Threader(T** thread, wxCriticalSection* guard)
        : current([thread]() -> Thread* { return thread == nullptr ? nullptr : *thread; }),
          guard(guard) {}
    virtual ~Threader() = default;

    bool Run();
    bool Pause();
    bool Resume();
    bool Stop();

  private:
    // Runs body on the worker under the guard; false for a null pointer or
    // guard, and when body throws.
    bool Locked(const std::function<bool(Thread&)>& body);
    bool IsCleared();

    std::function<Thread*()> current;
    wxCriticalSection* guard;
};
