// The program's HTTP client for documents and game files.
#pragma once

#include <cstdint>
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
// included. Holds no connection state between calls; one thread uses
// a CURLer and the handles it creates at a time (PauseTransfer/ResumeTransfer
// may be called from the controlling thread while the worker is parked).
class CURLer {
  public:
    CURLer();
    CURLer(const CURLer&) = delete;
    CURLer& operator=(const CURLer&) = delete;

    CURLM* InitMulti();
    static void CleanupMulti(CURLM*& multi);
    static void CleanupTransfer(CURL*& easy);

    // The whole document into buffer with one zero byte appended (an empty
    // document gives exactly one zero byte). Raises on a transport failure or a
    // final status of 400 or more; the buffer is then left empty.
    void Fetch(const wxString& url, std::vector<char>& buffer);
    // Content length of the reply to a header-only request; -1 without a
    // length; 0 on any failure (logged at error level).
    double QueryContentLength(const wxString& url);

    using WriteFunction = size_t (*)(char* data, size_t size, size_t count, void* context);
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
    // Appends to targetBuffer; context is the CURLer.
    static size_t AppendData(char* data, size_t size, size_t count, void* context);

    std::vector<char>* targetBuffer = nullptr;
    wxString userAgent;
};
