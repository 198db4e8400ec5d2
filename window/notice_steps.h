// What a worker's notice sets off in the window, and in which order.
#pragma once

#include <functional>

#include <wx/string.h>

#include "download/status.h"
#include "window/download_state.h"

// The three things a notice can do: be shown, be reported, and tell a failure
// by its language key.
struct NoticeSteps {
    std::function<void(const Status&)> show;
    std::function<void(const Status&)> report;
    std::function<void(const wxString& key)> fail;
};

// Runs the steps of one notice that arrives in state: the display first, then
// its report, and only then the failure, so that the failure's end report
// leaves before its box and the forced stop. Nothing happens on the way out;
// the end of a failure already being handled is shown but not reported again.
void RunNoticeSteps(const Status& status, DownloadState state, const NoticeSteps& steps);
