// Lets only one copy of the program run per game-configuration location.
#pragma once

#include <wx/string.h>

#include "platform/named_lock.h"

// The guard is the machine-wide name "Global\" + the lower-cased instance key;
// it exists while the holding process runs and vanishes when it ends.
// GUI thread only.
class RerunProtector {
  public:
    RerunProtector() = default;
    RerunProtector(const RerunProtector&) = delete;
    RerunProtector& operator=(const RerunProtector&) = delete;

    // Releases an earlier hold, then claims the guard for key. True when this
    // process now holds it; false when another copy holds it or the name
    // cannot be claimed.
    bool Acquire(const wxString& key);

    // Gives the guard up if held; also done on destruction.
    void Release();

    // The lock name for key.
    static std::string LockName(const wxString& key);

  private:
    NamedLock lock;
};
