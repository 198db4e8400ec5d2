// Stands in for an X11 window manager that moves windows on request: it
// announces _NET_WM_MOVERESIZE on the root window and records the move
// requests that clients send. No X11 types here: the X headers' macros clash
// with the toolkit's.
#pragma once

#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;

class FakeWindowManager {
  public:
    struct MoveRequest {
        unsigned long window = 0;
        long x = 0;
        long y = 0;
        long action = 0;  // 8: move
        long button = 0;
    };

    // Does nothing (Running false) when the display cannot be opened or a
    // window manager already runs there.
    FakeWindowManager();
    // Withdraws the announcement.
    ~FakeWindowManager();
    FakeWindowManager(const FakeWindowManager&) = delete;
    FakeWindowManager& operator=(const FakeWindowManager&) = delete;

    bool Running() const;
    // The requests that arrived since the last call.
    std::vector<MoveRequest> TakeRequests();

    // The X window of a top-level toolkit window (its native handle).
    static unsigned long WindowOf(GtkWidget* widget);

  private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
