// The program's HTTP client for documents and game files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <curl/curl.h>
#include <wx/string.h>

#include "platform/curl_handles.h"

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

    // Every CURLer made afterwards sends agent as its User-Agent ("Tidewell"
    // until then). Called once by the program's entry, before any transfer
    // or worker exists.
    static void SetUserAgent(const wxString& agent);

    CURLer();
    CURLer(const CURLer&) = delete;
    CURLer& operator=(const CURLer&) = delete;

    MultiHandle InitMulti();

    // The whole document into buffer with one zero byte appended (an empty
    // document gives exactly one zero byte). Raises on a transport failure, a
    // final status of 400 or more or a document over kLongestDocument bytes;
    // the buffer is then left empty.
    void Fetch(const wxString& url, std::vector<char>& buffer, const Abandon& abandon = {});
    // Every document at urls at once (a few connections, up to attempts tries
    // each), until all have ended or abandon answers true: each one's bytes
    // (without a terminator), or nothing for one that failed every try, was
    // over kLongestDocument bytes or was still arriving. Never raises.
    std::vector<std::vector<char>> FetchEach(const std::vector<wxString>& urls, int attempts,
                                             const Abandon& abandon = {});
    // Content length of the reply to a header-only request; -1 without a
    // length; 0 on any failure (logged at error level).
    double QueryContentLength(const wxString& url, const Abandon& abandon = {});

    using WriteFunction = size_t (*)(char* data, size_t size, size_t count, void* context);
    // A configured easy handle for the whole body at url, not yet started and
    // owned by the caller. Raises when libcurl refuses an option.
    EasyHandle CreateTransfer(const wxString& url, void* context, WriteFunction function);
    // A configured easy handle for the range "first-last", not yet started.
    // Raises with the range text appended to the message.
    EasyHandle CreateRangeTransfer(const wxString& url, void* context, WriteFunction function,
                                   int64_t first, int64_t last);
    // The multi handle drives easy until it is detached
    // (curl_multi_remove_handle), which must happen before either goes.
    static void AddTransfer(const MultiHandle& multi, const EasyHandle& easy);
    // Drives the multi handle until libcurl needs no immediate call; raises
    // when curl_multi_perform fails.
    static void Perform(const MultiHandle& multi, int& running);
    // Waits up to one second for socket activity: select's result (-1 with
    // errno set on failure), or 1 after a one-second sleep when libcurl has no
    // socket yet. Raises when libcurl cannot list its descriptors.
    static int WaitForActivity(const MultiHandle& multi);
    // Waits up to timeoutMilliseconds for socket activity or a Wake: the
    // number of descriptors with activity (0 after a time-out or a Wake), -1
    // when libcurl fails.
    static int PollForActivity(const MultiHandle& multi, int timeoutMilliseconds);
    // Any thread: ends a PollForActivity of multi at once.
    static void Wake(const MultiHandle& multi);
    static CURLMsg* ReadInfo(const MultiHandle& multi, int& messagesLeft);
    // Pause, resume, response code and speed ignore a null handle and answer
    // 0 when libcurl cannot tell.
    static void PauseTransfer(const EasyHandle& easy);
    static void ResumeTransfer(const EasyHandle& easy);
    static long GetResponseCode(const EasyHandle& easy);
    static bool IsFailureStatus(long status) { return status >= 400; }
    static uint64_t GetDownloadSpeed(const EasyHandle& easy);

    static void CheckHandle(const void* handle);
    static void CheckCode(CURLcode code);
    static void CheckMultiCode(CURLMcode code);
    static void CheckStatus(long status);

  private:
    // Where a fetched document's bytes go.
    struct Document {
        std::vector<char>* buffer;
        // Set by AppendData when the document passed kLongestDocument.
        bool tooLong = false;
    };

    // A configured request for the document at url into document.
    EasyHandle MakeFetch(const wxString& url, Document& document);
    // Raises as Fetch does for a request of MakeFetch that ended with code.
    static void CheckFetched(const EasyHandle& easy, CURLcode code, const Document& document);
    // curl_easy_perform, or with abandon a multi loop that asks it between waits.
    static CURLcode PerformEasy(const EasyHandle& easy, const Abandon& abandon);
    // Appends to the Document that context is.
    static size_t AppendData(char* data, size_t size, size_t count, void* context);

    wxString userAgent;
};
