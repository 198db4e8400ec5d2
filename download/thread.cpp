#include "download/thread.h"

#include <chrono>
#include <thread>

#include "kiln/log/logger.h"

bool Thread::TestDestroy() {
    {
        std::unique_lock<std::mutex> lock(stateLock);
        if (pauseRequested && !stopRequested) {
            lock.unlock();
            BeforePark();
            lock.lock();
            parked = true;
            stateChanged.notify_all();
            stateChanged.wait(lock, [this] { return !pauseRequested || stopRequested; });
            parked = false;
        }
        if (stopRequested) {
            return true;
        }
    }
    return wxThread::TestDestroy();
}

void Thread::OnExit() {
    std::lock_guard<std::mutex> lock(stateLock);
    finished = true;
    stateChanged.notify_all();
}

bool Thread::Park() {
    std::unique_lock<std::mutex> lock(stateLock);
    pauseRequested = true;
    stateChanged.wait(lock, [this] { return parked || finished; });
    if (!parked) {
        pauseRequested = false;
        return false;
    }
    return true;
}

void Thread::Unpark() {
    std::lock_guard<std::mutex> lock(stateLock);
    pauseRequested = false;
    stateChanged.notify_all();
}

void Thread::RequestStop() {
    std::lock_guard<std::mutex> lock(stateLock);
    stopRequested = true;
    pauseRequested = false;
    stateChanged.notify_all();
}

bool Thread::IsParkedByRequest() {
    std::lock_guard<std::mutex> lock(stateLock);
    return pauseRequested && parked;
}

bool Thread::IsFinished() {
    std::lock_guard<std::mutex> lock(stateLock);
    return finished;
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
        if (!thread.started) {
            return false;
        }
        if (thread.IsParkedByRequest()) {
            return true;
        }
        return thread.Park() && thread.AfterPause();
    });
}

bool Threader::Resume() {
    return Locked([](Thread& thread) {
        if (!thread.started || !thread.IsParkedByRequest()) {
            return false;
        }
        // The hook touches the worker's transfer, so it runs before the worker moves.
        const bool result = thread.AfterResume();
        thread.Unpark();
        return result;
    });
}

bool Threader::Stop() {
    bool result = false;
    const bool requested = Locked([&result](Thread& thread) {
        if (!thread.started || thread.IsFinished()) {
            return false;
        }
        if (!thread.IsParkedByRequest() && !thread.Park()) {
            return false;
        }
        result = thread.BeforeStop();
        thread.RequestStop();
        const wxThreadError code = thread.Delete(nullptr, wxTHREAD_WAIT_YIELD);
        if (code != wxTHREAD_NO_ERROR) {
            Logger::ErrorLog(wxString::Format("Fail to stop thread%d", int(code)));
            return false;
        }
        return true;
    });
    if (!requested) {
        return false;
    }
    // The worker's destructor clears the pointer under the guard, so wait
    // without holding it.
    while (!IsCleared()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result;
}
