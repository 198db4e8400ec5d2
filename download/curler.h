// The program's HTTP client for documents and game files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <curl/curl.h>
#include <wx/string.h>

// Owns a libcurl easy handle, such as one CreateRangeTransfer hands out.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// Wraps libcurl's easy and multi interfaces. Every failure is raised as
// std::runtime_error with a readable message, except QueryContentLength, which
// logs and returns 0. Every request speaks http or https only, redirects
// included, and gives up when connecting takes longer than kConnectSeconds or
// when no byte moves for kNoProgressSeconds, so a silent server is a failed
// request, never a hang. Holds no connection state between calls; one thread
// uses a CURLer and the handles it creates at a time (PauseTransfer and
// ResumeTransfer run on the worker too, at its pause point).
class CURLer {
  public:
    static constexpr long kConnectSeconds = 15;
    static constexpr long kNoProgressSeconds = 30;
    // The longest document (or image) Fetch takes: a body that never ends
    // would otherwise grow the program without bound.
    static constexpr size_t kLongestDocument = 16 << 20;
    // Asked about ten times a second during a request; true ends the request
    // at once as a failure.
    using Abandon = std::function<bool()>;

    CURLer();
    CURLer(const CURLer&) = delete;
    CURLer& operator=(const CURLer&) = delete;

    CURLM* InitMulti();
    static void CleanupMulti(CURLM*& multi);
    static void CleanupTransfer(CURL*& easy);

    // The whole document into buffer with one zero byte appended (an empty
    // document gives exactly one zero byte). Raises on a transport failure, a
    // final status of 400 or more or a document over kLongestDocument bytes;
    // the buffer is then left empty.
    void Fetch(const wxString& url, std::vector<char>& buffer, const Abandon& abandon = {});
    // Content length of the reply to a header-only request; -1 without a
    // length; 0 on any failure (logged at error level).
    double QueryContentLength(const wxString& url, const Abandon& abandon = {});

    using WriteFunction = size_t (*)(char* data, size_t size, size_t count, void* context);
    // A configured easy handle for the whole body at url, not yet started and
    // owned by the caller. Raises when libcurl refuses an option.
    EasyHandle CreateTransfer(const wxString& url, void* context, WriteFunction function);
    // A configured easy handle for the range "first-last", not yet started and
    // owned by the caller (release with CleanupTransfer). Raises with the range
    // text appended to the message.
    CURL* CreateRangeTransfer(const wxString& url, void* context, WriteFunction function,
                              int64_t first, int64_t last);
    static void AddTransfer(CURLM* multi, CURL* easy);
    // Drives the multi handle until libcurl needs no immediate call; raises
    // when curl_multi_perform fails.
    static void Perform(CURLM* multi, int& running);
    // Waits up to one second for socket activity: select's result (-1 with
    // errno set on failure), or 1 after a one-second sleep when libcurl has no
    // socket yet. Raises when libcurl cannot list its descriptors.
    static int WaitForActivity(CURLM* multi);
    // Waits up to timeoutMilliseconds for socket activity or a Wake: the
    // number of descriptors with activity (0 after a time-out or a Wake), -1
    // when libcurl fails.
    static int PollForActivity(CURLM* multi, int timeoutMilliseconds);
    // Any thread: ends a PollForActivity of multi at once.
    static void Wake(CURLM* multi);
    static CURLMsg* ReadInfo(CURLM* multi, int& messagesLeft);
    // Pause, resume, response code and speed ignore a null handle and answer
    // 0 when libcurl cannot tell.
    static void PauseTransfer(CURL* easy);
    static void ResumeTransfer(CURL* easy);
    static long GetResponseCode(CURL* easy);
    static bool IsFailureStatus(long status) { return status >= 400; }
    static uint64_t GetDownloadSpeed(CURL* easy);

    static void CheckHandle(const void* handle);
    static void CheckCode(CURLcode code);
    static void CheckMultiCode(CURLMcode code);
    static void CheckStatus(long status);

  private:
    // curl_easy_perform, or with abandon a multi loop that asks it between waits.
    static CURLcode PerformEasy(CURL* easy, const Abandon& abandon);
    // Appends to targetBuffer; context is the CURLer.
    static size_t AppendData(char* data, size_t size, size_t count, void* context);

    std::vector<char>* targetBuffer = nullptr;
    // Set by AppendData when the document passed kLongestDocument.
    bool tooLong = false;
    wxString userAgent;
};
