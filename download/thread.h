// Worker threads and their control from the GUI thread.
#pragma once

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <wx/event.h>
#include <wx/thread.h>

struct Status;
class Threader;

// A detached worker. The owner keeps a plain pointer to it and one guard; the
// worker clears that pointer under the guard as its job ends (just before it
// destroys itself on the worker thread), and the destructor clears it for a
// worker that never ran, so a Threader holding the guard never meets a worker
// that is going away.
//
// Control is by request: the GUI thread never waits for a worker. Pause and
// stop are cooperative: TestDestroy is the pause point. The worker's loops
// call it often (its waits are cut short by Wake); while a pause is requested
// the worker waits there ("parked") until it is resumed or asked to stop.
// AfterPause runs on the worker once it has parked, AfterResume on the worker
// before it moves on again, BeforeStop on the worker when it sees the stop:
// never while it is inside libcurl or writing a file. AfterRun runs on the
// caller's thread as the worker starts.
class Thread : public wxThread {
  public:
    template <class T>
    requires std::derived_from<T, Thread> Thread(wxEvtHandler* sink, T** owner,
                                                 wxCriticalSection* guard)
        : wxThread(wxTHREAD_DETACHED), sink(sink), guard(guard), clearOwner([owner] {
              if (owner != nullptr) {
                  *owner = nullptr;
              }
          }) {}
    ~Thread() override;

    // Worker thread: parks while a pause is requested; true once a stop has
    // been requested (then the job unwinds with stop_error).
    bool TestDestroy() override;

    // AfterRun runs on the thread that calls Threader::Run; the other three
    // on the worker (see above). Each returns true in this class.
    virtual bool AfterRun() { return true; }
    virtual bool AfterPause() { return true; }
    virtual bool AfterResume() { return true; }
    virtual bool BeforeStop() { return true; }

  protected:
    // Worker thread, just before it parks (before AfterPause): the job holds
    // its own helpers still here.
    virtual void BeforePark() {}
    // Queues a wxEVT_THREAD event with id and status as payload to the sink.
    void Send(int id, const Status& status) const;
    // True while a pause or a stop waits for the worker: long waits give up.
    bool Interrupted();
    // Worker: waits up to limit; true when a pause or a stop cut it short.
    bool Rest(std::chrono::milliseconds limit);
    // Worker: sends the notice, then waits, without the pause hooks, until the
    // owner lets it go on (Threader::Release) or stops it; true when stopped.
    // The wait is asked for before the notice goes out, so an owner that
    // answers at once is not missed. The hold is not a pause: pausing and
    // resuming meanwhile leave it, and a pause asked meanwhile parks the
    // worker at its next pause point after the release.
    bool Hold(int id, const Status& notice);
    // Any thread: cuts short what the worker is waiting for, so that it
    // reaches its pause point at once. Must be safe to call at any moment.
    virtual void Wake() {}
    // Clears the owner's pointer and marks the job finished.
    void OnExit() override;

  private:
    friend class Threader;

    // Controller side; the caller holds the owner's guard.
    void RequestPause();
    // False when no pause was pending.
    bool CancelPause();
    void RequestStop();
    bool IsPauseRequested();
    // False when the worker was not held.
    bool ReleaseHold();
    bool IsFinished();

    wxEvtHandler* sink;
    wxCriticalSection* guard;
    std::function<void()> clearOwner;
    // Worker thread only: set once OnExit has cleared the owner's pointer.
    bool ownerCleared = false;
    bool created = false;
    bool started = false;

    std::mutex stateLock;
    std::condition_variable stateChanged;
    bool pauseRequested = false;
    bool holdRequested = false;
    bool stopRequested = false;
    bool finished = false;
};

// Starts, pauses, resumes and stops the worker that an owner's pointer names.
// Built on the spot for each operation: Threader(&downloadThread, &threadGuard).
// Every operation runs on the GUI thread, takes the guard only for a moment,
// returns false (with no log line) for a null pointer or a worker in the wrong
// state, and false with an error line when the toolkit refuses. Nothing
// escapes as an exception, and nothing waits for the worker.
//
// Run: true when the worker runs (or already ran) and, when this call started
// it, AfterRun returned true. False for a job that has already ended. When the
// toolkit refuses to start it, the worker never runs and never deletes itself:
// the owner deletes it (its destructor clears the owner's pointer).
// Pause: asks the worker to park; true when it runs (or is already asked).
// Resume: false unless a pause was asked; lets the worker go on (a worker that
// had not reached its pause point yet simply never parks).
// Release: false unless the worker holds (Thread::Hold); lets it go on.
// Stop: asks the worker to stop; true when it was alive. The worker ends
// soon after; WaitForEnd waits for that with a limit.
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
    bool Release();
    bool Stop();
    // True once the owner's pointer is null; false when limit passed first.
    bool WaitForEnd(std::chrono::milliseconds limit);

  private:
    // Runs body on the worker under the guard; false for a null pointer or
    // guard, and when body throws.
    bool Locked(const std::function<bool(Thread&)>& body);
    bool IsCleared();

    std::function<Thread*()> current;
    wxCriticalSection* guard;
};
