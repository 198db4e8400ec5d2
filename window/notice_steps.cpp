#include "window/notice_steps.h"

void RunNoticeSteps(const Status& status, DownloadState state, const NoticeSteps& steps) {
    if (state == DownloadState::Exiting) {
        return;  // a late notice of a worker that was stopped on the way out
    }
    steps.show(status);
    if (state == DownloadState::StopOnError && status.kind == StatusKind::Ended) {
        return;
    }
    steps.report(status);
    if (status.kind == StatusKind::Error) {
        steps.fail(status.message);
        return;
    }
    // A download that ends while nobody asked it to stop has failed, even
    // when its failure notice did not come through.
    if (status.kind == StatusKind::Ended &&
        (state == DownloadState::Downloading || state == DownloadState::PausedByUser ||
         state == DownloadState::ResumedByUser)) {
        steps.fail(wxS("E_UNEXPECTED"));
    }
}
