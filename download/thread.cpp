#include "download/thread.h"

#include <thread>

#include "download/status.h"
#include "kiln/log/logger.h"

Thread::~Thread() {
    // A job that ran cleared the pointer as it ended; the owner may be gone
    // since, guard included. Only a worker that never ran still clears it.
    if (guard != nullptr && !ownerCleared) {
        wxCriticalSectionLocker lock(*guard);
        clearOwner();
    }
}

bool Thread::TestDestroy() {
    std::unique_lock<std::mutex> lock(stateLock);
    if (pauseRequested && !stopRequested) {
        // The hooks run without stateLock, so they may call Interrupted, which takes it, and a
        // slow hook does not hold up the GUI thread's requests.
        lock.unlock();
        BeforePark();
        AfterPause();
        lock.lock();
        // The condition is tested before sleeping, so a Resume that arrives during the hooks is
        // not lost: the wait returns at once and AfterResume still runs. A stop skips AfterResume
        // and goes on to BeforeStop.
        stateChanged.wait(lock, [this] { return !pauseRequested || stopRequested; });
        if (!stopRequested) {
            lock.unlock();
            AfterResume();
            lock.lock();
        }
    }
    if (stopRequested) {
        lock.unlock();
        // stopRequested is never reset, so each later call comes here again; an override of
        // BeforeStop must bear being repeated.
        BeforeStop();
        return true;
    }
    lock.unlock();
    return wxThread::TestDestroy();
}

bool Thread::Interrupted() {
    std::lock_guard<std::mutex> lock(stateLock);
    return pauseRequested || stopRequested;
}

bool Thread::Rest(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(stateLock);
    return stateChanged.wait_for(lock, limit, [this] { return pauseRequested || stopRequested; });
}

bool Thread::Hold(int id, const Status& notice) {
    std::unique_lock<std::mutex> lock(stateLock);
    holdRequested = true;
    lock.unlock();
    Send(id, notice);
    lock.lock();
    stateChanged.wait(lock, [this] { return !holdRequested || stopRequested; });
    holdRequested = false;
    return stopRequested;
}

void Thread::Send(int id, const Status& status) const {
    if (sink == nullptr) {
        return;
    }
    auto* event = new wxThreadEvent(wxEVT_THREAD, id);
    event->SetPayload(status);
    // The queue takes ownership of the event, so it is not deleted here.
    wxQueueEvent(sink, event);
}

void Thread::OnExit() {
    if (guard != nullptr) {
        // Waits for a Threader operation in progress, which holds the guard as long as it uses the
        // worker. Once the pointer is null, no later one can reach it.
        wxCriticalSectionLocker lock(*guard);
        clearOwner();
    }
    ownerCleared = true;
    std::lock_guard<std::mutex> lock(stateLock);
    finished = true;
    stateChanged.notify_all();
}

void Thread::RequestPause() {
    {
        std::lock_guard<std::mutex> lock(stateLock);
        pauseRequested = true;
        stateChanged.notify_all();
    }
    Wake();
}

bool Thread::CancelPause() {
    std::lock_guard<std::mutex> lock(stateLock);
    // A stop outranks a resume: once it is requested, Resume returns false.
    if (!pauseRequested || stopRequested) {
        return false;
    }
    pauseRequested = false;
    stateChanged.notify_all();
    return true;
}

void Thread::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(stateLock);
        stopRequested = true;
        pauseRequested = false;
        stateChanged.notify_all();
    }
    Wake();
}

bool Thread::IsPauseRequested() {
    std::lock_guard<std::mutex> lock(stateLock);
    return pauseRequested;
}

bool Thread::ReleaseHold() {
    std::lock_guard<std::mutex> lock(stateLock);
    if (!holdRequested) {
        return false;
    }
    holdRequested = false;
    stateChanged.notify_all();
    return true;
}

bool Thread::IsFinished() {
    std::lock_guard<std::mutex> lock(stateLock);
    // A worker asked to stop counts as finished while it is still unwinding, so a second Stop, a
    // Pause or a Run returns false.
    return finished || stopRequested;
}

bool Threader::Locked(const std::function<bool(Thread&)>& body) {
    try {
        if (guard == nullptr) {
            return false;
        }
        wxCriticalSectionLocker lock(*guard);
        Thread* thread = current();
        return thread != nullptr && body(*thread);
    } catch (...) {
        return false;
    }
}

bool Threader::IsCleared() {
    wxCriticalSectionLocker lock(*guard);
    return current() == nullptr;
}

bool Threader::Run() {
    return Locked([](Thread& thread) {
        if (thread.started) {
            return !thread.IsFinished();
        }
        if (!thread.created) {
            Logger::ReadyForThreads();
            const wxThreadError code = thread.Create(0);
            if (code != wxTHREAD_NO_ERROR) {
                Logger::ErrorLog(wxString::Format("Fail to create thread : %d", int(code)));
                return false;
            }
            thread.created = true;
        }
        const wxThreadError code = thread.wxThread::Run();
        if (code != wxTHREAD_NO_ERROR) {
            Logger::ErrorLog(wxString::Format("Fail to run thread : %d", int(code)));
            return false;
        }
        thread.started = true;
        return thread.AfterRun();
    });
}

bool Threader::Pause() {
    return Locked([](Thread& thread) {
        if (!thread.started || thread.IsFinished()) {
            return false;
        }
        if (!thread.IsPauseRequested()) {
            thread.RequestPause();
        }
        return true;
    });
}

bool Threader::Resume() {
    return Locked([](Thread& thread) { return thread.started && thread.CancelPause(); });
}

bool Threader::Release() {
    return Locked([](Thread& thread) { return thread.started && thread.ReleaseHold(); });
}

bool Threader::Stop() {
    return Locked([](Thread& thread) {
        if (!thread.started || thread.IsFinished()) {
            return false;
        }
        thread.RequestStop();
        return true;
    });
}

bool Threader::WaitForEnd(std::chrono::milliseconds limit) {
    if (guard == nullptr) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls the owner's pointer instead of waiting on stateChanged, which goes away with the
    // worker. The pointer is looked at before the deadline, so a limit of 0 still gives one check.
    while (!IsCleared()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
