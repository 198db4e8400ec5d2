// Holds a worker's helper threads while the worker itself is paused.
#pragma once

#include <condition_variable>
#include <mutex>

// The worker (the coordinator) counts each helper in before starting it; the
// helpers pass the gate between blocks and count themselves out at the end.
// Thread-safe.
class HelperGate {
  public:
    // Coordinator, before starting a helper.
    void Enter();
    // Helper, as it ends.
    void Leave();
    // Helper, between blocks: waits while the gate is held.
    void Pass();
    // Coordinator: returns once every counted helper waits at the gate or has
    // left; they stay there until Release.
    void Hold();
    void Release();

  private:
    std::mutex lock;
    std::condition_variable changed;
    int active = 0;
    int waiting = 0;
    bool held = false;
};
