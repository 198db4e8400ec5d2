/*
 * Derives a lock name from a key and claims it through one NamedLock.
 */
#include "app/rerun_protector.h"

std::string RerunProtector::LockName(const wxString& key) {
    const wxString name = "Global\\" + key.Lower();
    return std::string(name.utf8_str());
}

bool RerunProtector::Acquire(const wxString& key) {
    // A failed claim therefore also loses the earlier hold.
    Release();
    return lock.Acquire(LockName(key));
}

void RerunProtector::Release() {
    lock.Release();
}
