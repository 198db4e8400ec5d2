// Where the workers' notices arrive: the sink they queue their events to.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include <wx/event.h>

#include "download/status.h"

// Workers queue wxEVT_THREAD events with a Status payload (any thread); the
// inbox keeps them in order and has the event loop call onNotice for each on
// the GUI thread. Drain hands over, at once, everything that has arrived:
// what a stopped worker said last is not left behind in the event queue when
// the program ends.
class NoticeInbox : public wxEvtHandler {
  public:
    // GUI thread: called with each notice's event id and status, in order.
    explicit NoticeInbox(std::function<void(int id, const Status& status)> onNotice);
    ~NoticeInbox() override;

    // Any thread; takes event.
    void QueueEvent(wxEvent* event) override;
    // GUI thread: hands over every notice that has arrived. Safe to call from
    // inside onNotice (a notice handled inside a nested event loop).
    void Drain();

  private:
    std::function<void(int, const Status&)> onNotice;
    std::mutex lock;
    std::deque<std::pair<int, Status>> notices;
};
