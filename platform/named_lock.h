// A machine-wide named lock that lives exactly as long as its holder.
#pragma once

#include <string>

// Holds a name in the abstract Unix socket namespace of this machine. The name
// is not a file: it is released when Release runs, the object is destroyed or
// the process ends in any way (kill -9 included), and it is shared by every
// user of the machine. Not inherited by started programs.
// One object per thread; distinct objects may be used from any thread.
class NamedLock {
  public:
    NamedLock() = default;
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Releases any earlier hold, then claims name. True when this object now
    // holds it; false when another holder has it (in this or another process),
    // when name is empty or longer than the system allows (107 bytes), or when
    // no socket can be made.
    bool Acquire(const std::string& name);

    // Gives the name up if held; harmless otherwise.
    void Release();

    bool Held() const { return fd >= 0; }

    // The longest name Acquire accepts.
    static std::size_t MaxNameLength();

  private:
    int fd = -1;
};
