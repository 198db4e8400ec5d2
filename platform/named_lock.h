// A machine-wide named lock that lives exactly as long as its holder.
#pragma once

#include <cstdint>
#include <string>

// Holds a machine-wide name: a name in the abstract Unix socket namespace on
// Linux, a named kernel mutex on Windows. The name is not a file: it is
// released when Release runs, the object is destroyed or the process ends in
// any way (kill -9 included), and it is shared by every user of the machine
// (on Windows, names starting "Global\"). Not inherited by started programs.
// One object per thread; distinct objects may be used from any thread.
class NamedLock {
  public:
    NamedLock() = default;
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Releases any earlier hold, then claims name. True when this object now
    // holds it; false when another holder has it (in this or another process),
    // when name is empty or longer than the system allows (MaxNameLength), or
    // when the system refuses.
    bool Acquire(const std::string& name);

    // Gives the name up if held; harmless otherwise.
    void Release();

    bool Held() const { return holder != kNone; }

    // The longest name Acquire accepts.
    static std::size_t MaxNameLength();

  private:
    static constexpr std::intptr_t kNone = -1;
    // The socket descriptor or the mutex handle.
    std::intptr_t holder = kNone;
};
