#include "tools/report_service/replay_window.h"

bool ReplayWindow::Admit(const Mac& mac) {
    std::lock_guard<std::mutex> lock(guard);
    if (capacity == 0) {
        return true;
    }
    if (!seen.insert(mac).second) {
        return false;
    }
    if (order.size() < capacity) {
        order.push_back(mac);
        return true;
    }
    // With capacity 3, the fourth MAC replaces order[0] and next becomes 1.
    seen.erase(order[next]);
    order[next] = mac;
    next = (next + 1) % capacity;
    return true;
}

void ReplayWindow::Forget(const Mac& mac) {
    std::lock_guard<std::mutex> lock(guard);
    // Its slot in the ring stays: when the ring comes round to it, the erase
    // finds nothing, or forgets a later admission of the same mac early (the
    // window is a bound, and the database refuses every replay).
    seen.erase(mac);
}
