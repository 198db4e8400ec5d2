/*
 * Counts the helpers and those waiting under one mutex. Coordinator and helpers share one
 * condition variable, so each wait tests its own condition again.
 */
#include "download/helper_gate.h"

void HelperGate::Enter() {
    std::lock_guard<std::mutex> guard(lock);
    ++active;
}

void HelperGate::Leave() {
    std::lock_guard<std::mutex> guard(lock);
    --active;
    changed.notify_all();
}

void HelperGate::Pass() {
    std::unique_lock<std::mutex> guard(lock);
    if (!held) {
        return;
    }
    ++waiting;
    changed.notify_all();
    changed.wait(guard, [this] { return !held; });
    --waiting;
}

void HelperGate::Hold() {
    std::unique_lock<std::mutex> guard(lock);
    held = true;
    // With three active and two waiting, the third helper's Pass (3 >= 3) or Leave (2 >= 2) ends
    // this.
    changed.wait(guard, [this] { return waiting >= active; });
}

void HelperGate::Release() {
    std::lock_guard<std::mutex> guard(lock);
    held = false;
    changed.notify_all();
}
