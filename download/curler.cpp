/*
 * Fetches documents over HTTP with libcurl and builds the handles for transfers that a caller
 * drives itself. Requests share one configuration; whole documents are collected in memory by a
 * write callback with a size cap, then judged by result code and status. A single fetch blocks
 * until it ends or is abandoned, while a batch runs on one multi handle and retries what fails.
 * Most libcurl errors become exceptions through the Check functions, and the batch and the length
 * query turn those into empty answers.
 */
#include "download/curler.h"

#include <sys/select.h>

#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <wx/uri.h>

#include "kiln/log/logger.h"

namespace {

// Documents fetched at once share this many connections.
constexpr long kParallelFetches = 8;
// A loop of redirects would otherwise keep a request busy for ever.
constexpr long kMaxRedirects = 30;

std::string Narrow(const wxString& text) {
    const wxScopedCharBuffer narrow = text.utf8_str();
    return std::string(narrow.data(), narrow.length());
}

// Going through wxURI percent-escapes characters a URL may not hold, such as spaces.
std::string NormaliseUrl(const wxString& url) {
    return Narrow(wxURI(url).BuildURI());
}

// curl_easy_setopt is variadic and converts nothing, so Value must already be the type libcurl
// expects: 1L rather than 1, curl_off_t for the large options.
template <typename Value>
void SetOption(CURL* easy, CURLoption option, Value value) {
    CURLer::CheckCode(curl_easy_setopt(easy, option, value));
}

// Claims every byte as consumed; any other count would make libcurl fail the transfer.
size_t DiscardData(char*, size_t size, size_t count, void*) {
    return size * count;
}

struct RequestShape {
    void* writeData;
    CURLer::WriteFunction writeFunction;
    long headerOnly;
};

// Options every request shares, in the order libcurl receives them.
void Configure(CURL* easy, const RequestShape& shape, const std::string& userAgent,
               const std::string& url) {
    if (shape.writeData != nullptr) {
        SetOption(easy, CURLOPT_WRITEDATA, shape.writeData);
    }
    SetOption(easy, CURLOPT_WRITEFUNCTION, shape.writeFunction);
    SetOption(easy, CURLOPT_NOPROGRESS, 1L);
    // libcurl copies string options, so the callers' temporaries may go once this returns.
    SetOption(easy, CURLOPT_USERAGENT, userAgent.c_str());
    SetOption(easy, CURLOPT_FOLLOWLOCATION, 1L);
    SetOption(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // URLs come from documents: libcurl would also read file:// (a local
    // file) and speak other protocols, directly or through a redirect.
    SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    SetOption(easy, CURLOPT_NOBODY, shape.headerOnly);
    SetOption(easy, CURLOPT_HEADER, shape.headerOnly);
    SetOption(easy, CURLOPT_URL, url.c_str());
    SetOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    SetOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    SetOption(easy, CURLOPT_CONNECTTIMEOUT, CURLer::kConnectSeconds);
    // Ends a transfer that stays below one byte per second for kNoProgressSeconds. No total time
    // is set, so a slow download that keeps moving is not cut off.
    SetOption(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    SetOption(easy, CURLOPT_LOW_SPEED_TIME, CURLer::kNoProgressSeconds);
    // Keeps libcurl from using signals for its timeouts; they would act on the whole process, not
    // just the calling thread.
    SetOption(easy, CURLOPT_NOSIGNAL, 1L);
}

EasyHandle CreateEasy() {
    EasyHandle easy(curl_easy_init());
    CURLer::CheckHandle(easy.get());
    return easy;
}

// Built on first use, so it does not depend on the order in which statics are initialised. There
// is no lock: set the agent before other threads read it.
wxString& ProcessUserAgent() {
    static wxString agent = "Tidewell";
    return agent;
}

}  // namespace

void CURLer::SetUserAgent(const wxString& agent) {
    ProcessUserAgent() = agent;
}

CURLer::CURLer() : userAgent(ProcessUserAgent()) {}

MultiHandle CURLer::InitMulti() {
    MultiHandle multi(curl_multi_init());
    if (!multi) {
        throw std::runtime_error("Fail to initialize http accessor manager");
    }
    return multi;
}

size_t CURLer::AppendData(char* data, size_t size, size_t count, void* context) {
    const size_t bytes = size * count;
    auto* document = static_cast<Document*>(context);
    if (document == nullptr || document->buffer == nullptr) {
        return 0;
    }
    // Compares with the room left rather than adding first, so the sum cannot overflow. The flag
    // is needed because the write error alone would not tell a long document from a lack of
    // memory.
    if (bytes > kLongestDocument - document->buffer->size()) {
        document->tooLong = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    try {
        document->buffer->insert(document->buffer->end(), data, data + bytes);
    } catch (const std::bad_alloc&) {
        // Returning short makes libcurl fail the transfer with a write error.
        return 0;
    }
    return bytes;
}

// Without abandon this is one blocking call. Otherwise the transfer runs on a multi handle of its
// own, so that abandon is asked between rounds, each waiting 100 ms at most. A failed transfer is
// returned as a code; a failing multi handle throws.
CURLcode CURLer::PerformEasy(const EasyHandle& easy, const Abandon& abandon) {
    if (!abandon) {
        return curl_easy_perform(easy.get());
    }
    MultiHandle multi(curl_multi_init());
    CheckHandle(multi.get());
    CheckMultiCode(curl_multi_add_handle(multi.get(), easy.get()));
    // Stands when abandon ends the loop before the transfer is done, so the caller sees a failure.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (running != 0 && !abandon()) {
        Perform(multi, running);
        if (running != 0 && PollForActivity(multi, 100) == -1) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
            result = message->data.result;
        }
    }
    // The multi handle dies on return, but the caller still asks the easy handle for its status.
    curl_multi_remove_handle(multi.get(), easy.get());
    return result;
}

// libcurl keeps the bare address of document, which must therefore stay in place until the handle
// is gone. A length the server does not announce is caught in AppendData instead.
EasyHandle CURLer::MakeFetch(const wxString& url, Document& document) {
    EasyHandle easy = CreateEasy();
    Configure(easy.get(), {&document, &CURLer::AppendData, 0L}, Narrow(userAgent),
              NormaliseUrl(url));
    // A length announced past the limit is refused before any byte.
    SetOption(easy.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t{kLongestDocument});
    return easy;
}

// The size comes first: a document cut off by AppendData also carries a write error, whose message
// would hide the real reason.
void CURLer::CheckFetched(const EasyHandle& easy, CURLcode code, const Document& document) {
    if (document.tooLong || code == CURLE_FILESIZE_EXCEEDED) {
        throw std::runtime_error("Document longer than " + std::to_string(kLongestDocument) +
                                 " bytes");
    }
    CheckCode(code);
    long status = 0;
    CheckCode(curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status));
    CheckStatus(status);
}

void CURLer::Fetch(const wxString& url, std::vector<char>& buffer, const Abandon& abandon) {
    buffer.clear();
    Document document{&buffer};
    try {
        EasyHandle easy = MakeFetch(url, document);
        CheckFetched(easy, PerformEasy(easy, abandon), document);
        // The terminator lets the bytes be read as a C string and makes the buffer one longer than
        // the body; FetchEach adds none.
        buffer.push_back('\0');
    } catch (...) {
        // A failed fetch leaves no partial or error body that could pass for a document.
        buffer.clear();
        throw;
    }
}

// Answers one entry per URL, in the order of urls. An entry stays empty when its tries run out or
// the batch ends early, which looks the same as an empty body.
std::vector<std::vector<char>> CURLer::FetchEach(const std::vector<wxString>& urls, int attempts,
                                                 const Abandon& abandon) {
    struct Job {
        std::vector<char> bytes;
        Document document{&bytes};
        // Declared after the buffer it writes into, so it is destroyed before it.
        EasyHandle easy;
        int tries = 0;
    };
    // Made in place and never moved: each document points into its job.
    const auto jobs = std::make_unique<Job[]>(urls.size());
    std::vector<std::vector<char>> documents(urls.size());
    MultiHandle multi(curl_multi_init());
    if (!multi) {
        return documents;
    }
    // Every job is added at once; libcurl queues those beyond the limit until a connection is
    // free.
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, kParallelFetches);
    size_t active = 0;
    // Setup failures use up tries too: with attempts 3, one failed setup and one failed transfer
    // leave one more try. Clearing the bytes keeps a broken try's partial body out of the next.
    auto start = [&](size_t index) {
        Job& job = jobs[index];
        job.bytes.clear();
        while (!job.easy && job.tries < attempts) {
            ++job.tries;
            try {
                job.document.tooLong = false;
                job.easy = MakeFetch(urls[index], job.document);
                CheckMultiCode(curl_multi_add_handle(multi.get(), job.easy.get()));
                ++active;
            } catch (const std::exception&) {
                job.easy.reset();
            }
        }
    };
    for (size_t index = 0; index < urls.size(); ++index) {
        start(index);
    }
    try {
        // Counts active rather than running, because a retry started while messages are read is
        // not yet in running.
        while (active > 0 && !(abandon && abandon())) {
            int running = 0;
            Perform(multi, running);
            int left = 0;
            while (const CURLMsg* message = ReadInfo(multi, left)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                size_t index = 0;
                while (jobs[index].easy.get() != message->easy_handle) {
                    ++index;
                }
                Job& job = jobs[index];
                // Read before the handle is removed, since the message does not survive that call.
                const CURLcode code = message->data.result;
                curl_multi_remove_handle(multi.get(), job.easy.get());
                --active;
                try {
                    CheckFetched(job.easy, code, job.document);
                    documents[index] = std::move(job.bytes);
                    job.easy.reset();
                } catch (const std::exception&) {
                    // Must come before start, which does nothing while the job still holds a
                    // handle.
                    job.easy.reset();
                    start(index);
                }
            }
            if (active > 0 && PollForActivity(multi, 100) == -1) {
                break;
            }
        }
    } catch (const std::exception&) {
        // The multi handle failed: what is still arriving gives up with it.
    }
    // What is still arriving is not a document; it lets go before the multi handle.
    for (size_t index = 0; index < urls.size(); ++index) {
        if (jobs[index].easy) {
            curl_multi_remove_handle(multi.get(), jobs[index].easy.get());
        }
    }
    return documents;
}

// Asks for the headers only. The answer is 0 after a failure or an abandoned request, which are
// logged, and -1 when the server names no length.
double CURLer::QueryContentLength(const wxString& url, const Abandon& abandon) {
    try {
        EasyHandle easy = CreateEasy();
        Configure(easy.get(), {nullptr, &DiscardData, 1L}, Narrow(userAgent), NormaliseUrl(url));
        CheckCode(PerformEasy(easy, abandon));
        long status = 0;
        CheckCode(curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status));
        CheckStatus(status);
        curl_off_t length = -1;
        CheckCode(curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length));
        return static_cast<double>(length);
    } catch (const std::exception& error) {
        Logger::ErrorLog(wxString::FromUTF8(error.what()));
    }
    return 0;
}

// Sets no size cap, unlike MakeFetch: function receives the data as it arrives, and context must
// outlive the transfer.
EasyHandle CURLer::CreateTransfer(const wxString& url, void* context, WriteFunction function) {
    EasyHandle easy = CreateEasy();
    Configure(easy.get(), {context, function, 0L}, Narrow(userAgent), NormaliseUrl(url));
    return easy;
}

// Both ends are inclusive: first 0 and last 1023 ask for 1024 bytes. A server may ignore the range
// and send the whole file with status 200 instead of 206, so the caller has to look at the status.
EasyHandle CURLer::CreateRangeTransfer(const wxString& url, void* context, WriteFunction function,
                                       int64_t first, int64_t last) {
    const std::string range = std::to_string(first) + "-" + std::to_string(last);
    try {
        EasyHandle easy = CreateTransfer(url, context, function);
        SetOption(easy.get(), CURLOPT_RANGE, range.c_str());
        return easy;
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string(error.what()) + ", range : " + range);
    }
}

void CURLer::AddTransfer(const MultiHandle& multi, const EasyHandle& easy) {
    curl_multi_add_handle(multi.get(), easy.get());
}

// Throws only when the multi handle itself fails; the end of a single transfer, good or bad,
// arrives through ReadInfo.
void CURLer::Perform(const MultiHandle& multi, int& running) {
    CURLMcode code;
    do {
        code = curl_multi_perform(multi.get(), &running);
    } while (code == CURLM_CALL_MULTI_PERFORM);
    if (code != CURLM_OK) {
        throw std::runtime_error(std::string("Fail to perform multiple access of http : ") +
                                 curl_multi_strerror(code) + "[" +
                                 std::to_string(static_cast<int>(code)) + "]" +
                                 ", running_num : " + std::to_string(running));
    }
}

// Waits up to a second in select and returns its result: 0 on timeout, -1 on error.
int CURLer::WaitForActivity(const MultiHandle& multi) {
    fd_set readSet;
    fd_set writeSet;
    fd_set exceptionSet;
    timeval timeout{1, 0};
    int maxDescriptor = -1;
    try {
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_ZERO(&exceptionSet);
        CheckMultiCode(
            curl_multi_fdset(multi.get(), &readSet, &writeSet, &exceptionSet, &maxDescriptor));
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("Fail to select multiple file descriptor : ") +
                                 error.what());
    }
    // libcurl has no descriptor to watch at the moment, so select would have nothing to wait on.
    // Answering 1 sends the caller on as if there were activity.
    if (maxDescriptor == -1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return 1;
    }
    // errno is left as select set it; the caller reports it.
    return select(maxDescriptor + 1, &readSet, &writeSet, &exceptionSet, &timeout);
}

// Unlike select, curl_multi_poll also waits when there are no descriptors, and Wake can end it
// early. 0 means a timeout or a wake-up.
int CURLer::PollForActivity(const MultiHandle& multi, int timeoutMilliseconds) {
    int ready = 0;
    if (curl_multi_poll(multi.get(), nullptr, 0, timeoutMilliseconds, &ready) != CURLM_OK) {
        return -1;
    }
    return ready;
}

// May be called from another thread while one is polling. With no poll under way, the next one
// returns at once.
void CURLer::Wake(const MultiHandle& multi) {
    if (multi) {
        curl_multi_wakeup(multi.get());
    }
}

// Null when the queue is empty. The message belongs to the multi handle, so copy what is needed
// before removing its easy handle.
CURLMsg* CURLer::ReadInfo(const MultiHandle& multi, int& messagesLeft) {
    return curl_multi_info_read(multi.get(), &messagesLeft);
}

void CURLer::PauseTransfer(const EasyHandle& easy) {
    if (easy) {
        curl_easy_pause(easy.get(), CURLPAUSE_ALL);
    }
}

void CURLer::ResumeTransfer(const EasyHandle& easy) {
    if (easy) {
        // Data held back during the pause may reach the write callback before this call returns.
        curl_easy_pause(easy.get(), CURLPAUSE_CONT);
    }
}

// 0 stands for no handle, a failed query and no response yet alike.
long CURLer::GetResponseCode(const EasyHandle& easy) {
    long status = 0;
    if (!easy || curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        return 0;
    }
    return status;
}

// This is libcurl's average over the transfer so far, not the momentary rate.
uint64_t CURLer::GetDownloadSpeed(const EasyHandle& easy) {
    curl_off_t speed = 0;
    if (!easy || curl_easy_getinfo(easy.get(), CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK ||
        speed < 0) {
        return 0;
    }
    return static_cast<uint64_t>(speed);
}

void CURLer::CheckHandle(const void* handle) {
    if (handle == nullptr) {
        throw std::runtime_error("Invalid handle of http accessor");
    }
}

void CURLer::CheckCode(CURLcode code) {
    if (code != CURLE_OK) {
        throw std::runtime_error(std::string("Invalid code of http accessor : ") +
                                 curl_easy_strerror(code) + "[" +
                                 std::to_string(static_cast<int>(code)) + "]");
    }
}

void CURLer::CheckMultiCode(CURLMcode code) {
    if (code != CURLM_OK) {
        throw std::runtime_error(std::string("Invalid m code of http accessor : ") +
                                 curl_multi_strerror(code) + "[" +
                                 std::to_string(static_cast<int>(code)) + "]");
    }
}

// Needed beside CheckCode because libcurl, as configured here, reports success for an answered
// request whatever its status.
void CURLer::CheckStatus(long status) {
    if (IsFailureStatus(status)) {
        throw std::runtime_error("Unexpected http status code of http accessor [" +
                                 std::to_string(status) + "]");
    }
}
