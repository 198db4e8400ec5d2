// The ids of the configuration's window ctrls that the program names.
#pragma once

// The ctrl ids of the window record that the window and the session look up.
namespace ctrl_id {
inline constexpr const char* kWebView = "webview";
inline constexpr const char* kDownloadFile = "download_file";
inline constexpr const char* kDownloadRate = "download_rate";
inline constexpr const char* kRemainingTime = "remaining_time";
inline constexpr const char* kProgressText = "progress_text";
inline constexpr const char* kDownload = "download";
inline constexpr const char* kResume = "resume";
inline constexpr const char* kPause = "pause";
inline constexpr const char* kDownloadText = "download_text";
inline constexpr const char* kDownloadSelect = "download_select";
inline constexpr const char* kForumLink = "forum_link";
inline constexpr const char* kRegisterLink = "register_link";
inline constexpr const char* kResumerName = "resumer_name";
}  // namespace ctrl_id
