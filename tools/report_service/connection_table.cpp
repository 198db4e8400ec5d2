/*
 * Keeps a record of each open socket under an id and decides which one to shut down when there are
 * too many or the server is stopping. Nothing here closes a socket: it is shut down and its entry
 * marked, and the owner, seeing the end, calls Close to drop the entry. The guard is held through
 * each public call, so an entry cannot be dropped, and its socket number reused, while another
 * thread is shutting it down.
 */
#include "tools/report_service/connection_table.h"

#include <sys/socket.h>

void ConnectionTable::ShutDown(const Entry& entry) {
    // An idle connection's request may have arrived just now, and been read:
    // only its reading side ends, so that the request is still answered.
    ::shutdown(entry.socket, entry.idle ? SHUT_RD : SHUT_RDWR);
}

uint64_t ConnectionTable::Open(int socket) {
    std::lock_guard<std::mutex> lock(guard);
    const uint64_t id = next++;
    // The third field is shut: a connection that arrives once closing is set begins as shut, so it
    // never enters live and Close will not subtract it.
    entries.emplace(id, Entry{socket, false, closing, std::chrono::steady_clock::now()});
    if (closing) {
        ::shutdown(socket, SHUT_RDWR);
        return id;
    }
    ++live;
    if (live > cap) {
        EvictOneBut(id);
    }
    return id;
}

// Needs the guard held, as Open does. The newcomer is passed over, so when no other connection
// qualifies nothing is evicted and live stays above the cap.
void ConnectionTable::EvictOneBut(uint64_t newcomer) {
    const auto now = std::chrono::steady_clock::now();
    Entry* oldestIdle = nullptr;
    Entry* oldestBusy = nullptr;
    for (auto& [id, entry] : entries) {
        if (entry.shut || id == newcomer) {
            continue;
        }
        Entry*& oldest = entry.idle ? oldestIdle : oldestBusy;
        if (oldest == nullptr || entry.since < oldest->since) {
            oldest = &entry;
        }
    }
    Entry* victim = oldestIdle;
    // A request takes milliseconds; one still being read after a second is a
    // slow client holding a slot.
    if (victim == nullptr && oldestBusy != nullptr &&
        now - oldestBusy->since > std::chrono::seconds(1)) {
        victim = oldestBusy;
    }
    if (victim == nullptr) {
        return;
    }
    victim->shut = true;
    --live;
    ++evicted;
    ShutDown(*victim);
}

bool ConnectionTable::SetIdle(uint64_t id, bool idle) {
    std::lock_guard<std::mutex> lock(guard);
    const auto found = entries.find(id);
    if (found == entries.end()) {
        return false;
    }
    Entry& entry = found->second;
    if (idle && closing) {
        if (!entry.shut) {
            entry.shut = true;
            --live;
            ::shutdown(entry.socket, SHUT_RDWR);
        }
        return false;
    }
    entry.idle = idle;
    entry.since = std::chrono::steady_clock::now();
    return true;
}

void ConnectionTable::Close(uint64_t id) {
    std::lock_guard<std::mutex> lock(guard);
    const auto found = entries.find(id);
    if (found != entries.end()) {
        // A shut entry left live when it was marked, so subtracting it again would make the count
        // too low.
        if (!found->second.shut) {
            --live;
        }
        entries.erase(found);
    }
}

void ConnectionTable::ShutdownIdle() {
    std::lock_guard<std::mutex> lock(guard);
    closing = true;
    for (auto& [id, entry] : entries) {
        if (entry.idle && !entry.shut) {
            entry.shut = true;
            --live;
            ShutDown(entry);
        }
    }
}

bool ConnectionTable::Closing() const {
    std::lock_guard<std::mutex> lock(guard);
    return closing;
}

size_t ConnectionTable::Evicted() const {
    std::lock_guard<std::mutex> lock(guard);
    return evicted;
}
