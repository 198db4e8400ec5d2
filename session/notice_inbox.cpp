#include "session/notice_inbox.h"

namespace {

// The event that has the event loop drain the inbox.
constexpr int kWakeId = wxID_HIGHEST + 2001;

}  // namespace

NoticeInbox::NoticeInbox(std::function<void(int, const Status&)> onNotice)
    : onNotice(std::move(onNotice)) {
    Bind(
        wxEVT_THREAD, [this](wxThreadEvent&) { Drain(); }, kWakeId);
}

NoticeInbox::~NoticeInbox() {
    DeletePendingEvents();
}

void NoticeInbox::QueueEvent(wxEvent* event) {
    auto* notice = dynamic_cast<wxThreadEvent*>(event);
    if (notice == nullptr || notice->GetId() == kWakeId) {
        wxEvtHandler::QueueEvent(event);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        notices.emplace_back(notice->GetId(), notice->GetPayload<Status>());
    }
    delete event;
    wxEvtHandler::QueueEvent(new wxThreadEvent(wxEVT_THREAD, kWakeId));
}

void NoticeInbox::Drain() {
    for (;;) {
        std::pair<int, Status> next;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (notices.empty()) {
                return;
            }
            next = std::move(notices.front());
            notices.pop_front();
        }
        onNotice(next.first, next.second);
    }
}
