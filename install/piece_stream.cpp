/*
 * Reads byte ranges that may cross piece boundaries, using libcurl's multi interface on the
 * calling thread. ReadAll splits each request into spans, one per piece touched, and keeps up to
 * kParallel requests under way. A request's spans run one after another, so its sink gets its
 * bytes in order, while blocks of different requests may alternate. Transfer checks each reply as
 * it arrives, and End decides whether a span succeeded. The first failure raises out of ReadAll,
 * which drops the other transfers.
 */
#include "install/piece_stream.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <stdexcept>

namespace {

constexpr long kPartialContent = 206;

// prefix must be in lower case, as only the text is folded. Header names may come in any case.
bool StartsIgnoringCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != prefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// One range request's state as libcurl's callbacks see it.
struct PieceStream::Transfer {
    Transfer(const PieceSpan& span, uint64_t pieceSize, const Sink& sink, uint64_t& received)
        : span(span), pieceSize(pieceSize), sink(sink), received(received) {}

    const PieceSpan& span;
    uint64_t pieceSize;
    const Sink& sink;
    uint64_t& received;
    uint64_t delivered = 0;
    bool rangeMatched = false;
    std::string fault;
    std::exception_ptr sinkError;
    const EasyHandle* easy = nullptr;

    static size_t OnHeader(char* data, size_t size, size_t count, void* context) {
        auto* self = static_cast<Transfer*>(context);
        const size_t bytes = size * count;
        // libcurl's header data has no terminating zero, so it is copied before sscanf reads it.
        const std::string line(data, bytes);
        uint64_t first = 0;
        uint64_t last = 0;
        uint64_t total = 0;
        // A redirect's headers come first; only the last reply's range counts.
        if (line.rfind("HTTP/", 0) == 0) {
            self->rangeMatched = false;
        } else if (StartsIgnoringCase(line, "content-range:") &&
                   std::sscanf(line.c_str() + 14, " bytes %" SCNu64 "-%" SCNu64 "/%" SCNu64, &first,
                               &last, &total) == 3) {
            // The last byte is inclusive: a span of 50 bytes at 100 in a piece of 1000 must be
            // answered with "bytes 100-149/1000". An unknown total, sent as "*", does not parse
            // and leaves rangeMatched false.
            self->rangeMatched = first == self->span.offset &&
                                 last == self->span.offset + self->span.size - 1 &&
                                 total == self->pieceSize;
        }
        return bytes;
    }

    static size_t OnData(char* data, size_t size, size_t count, void* context) {
        auto* self = static_cast<Transfer*>(context);
        const size_t bytes = size * count;
        // Checked before the sink sees anything, so an error page or a whole file sent in place of
        // the range never reaches it. Returning 0 makes libcurl end the transfer; End then reports
        // the fault.
        if (CURLer::GetResponseCode(*self->easy) != kPartialContent || !self->rangeMatched) {
            self->fault = "the server did not answer with the range asked for";
            return 0;
        }
        if (bytes > self->span.size - self->delivered) {
            self->fault = "the server sent more than the range asked for";
            return 0;
        }
        // An exception must not pass through libcurl's C code, so it is kept here and raised again
        // in End.
        try {
            self->sink(data, bytes);
        } catch (...) {
            self->sinkError = std::current_exception();
            return 0;
        }
        self->delivered += bytes;
        self->received += bytes;
        return bytes;
    }
};

PieceStream::PieceStream(std::vector<ManifestPiece> pieces, std::vector<std::string> urls,
                         CURLer::Abandon abandon)
    : pieces(std::move(pieces)),
      urls(std::move(urls)),
      abandon(std::move(abandon)),
      multi(curler.InitMulti()) {
    // The members are meant, not the parameters of the same names, which have been moved from.
    // Begin looks up both lists with one index.
    if (this->urls.size() != this->pieces.size()) {
        throw std::runtime_error("Every piece needs its URL");
    }
}

PieceStream::~PieceStream() = default;

// One request under way: its spans, one transfer at a time.
struct PieceStream::Active {
    Active(const Request& request, std::vector<PieceSpan> spans, CURLM* multi)
        : request(request), spans(std::move(spans)), multi(multi) {}
    ~Active() { Detach(); }
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;

    // The handle leaves the multi handle before it is freed, and the Transfer goes last because
    // the handle's callbacks point to it. The destructor does the same when an exception leaves
    // ReadAll, so multi keeps no handle of a dropped request.
    void Detach() {
        if (easy) {
            curl_multi_remove_handle(multi, easy.get());
            easy.reset();
        }
        transfer.reset();
    }

    // A reference, so the requests must stay in place until ReadAll returns.
    const Request& request;
    std::vector<PieceSpan> spans;
    size_t next = 0;
    CURLM* multi;
    std::unique_ptr<Transfer> transfer;
    EasyHandle easy;
};

void PieceStream::Read(uint64_t offset, uint64_t size, const Sink& sink) {
    ReadAll({{offset, size, sink}});
}

void PieceStream::ReadAll(const std::vector<Request>& requests) {
    // A list keeps each Active at its address, to which its Transfer's easy pointer leads, while
    // others come and go.
    std::list<Active> active;
    size_t queued = 0;
    // Starts requests until kParallel are under way or none is queued. One without spans is
    // finished after its begin and takes no place, so active is empty afterwards only when nothing
    // is left to do.
    const auto refill = [&] {
        while (active.size() < kParallel && queued < requests.size()) {
            const Request& request = requests[queued++];
            std::vector<PieceSpan> spans;
            try {
                spans = PieceSpansOf(pieces, request.offset, request.size);
            } catch (const std::out_of_range&) {
                throw std::runtime_error("A range lies outside the pieces");
            }
            request.begin();
            if (!spans.empty()) {
                Begin(active.emplace_back(request, std::move(spans), multi.get()));
            }
        }
    };
    refill();
    while (!active.empty()) {
        if (abandon && abandon()) {
            throw std::runtime_error("Abandoned reading the pieces");
        }
        int running = 0;
        CURLer::Perform(multi, running);
        int left = 0;
        while (const CURLMsg* message = CURLer::ReadInfo(multi, left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            const auto done = std::find_if(active.begin(), active.end(), [&](const Active& a) {
                return a.easy.get() == message->easy_handle;
            });
            if (done == active.end()) {
                continue;
            }
            // The result is passed by value because End removes the handle, after which libcurl's
            // message may no longer be read.
            End(*done, message->data.result);
            if (++done->next < done->spans.size()) {
                Begin(*done);
            } else {
                active.erase(done);
            }
        }
        refill();
        // The wait is limited to 100 ms so that abandon is asked regularly even when the server is
        // silent.
        if (!active.empty() && CURLer::PollForActivity(multi, 100) == -1) {
            throw std::runtime_error("Fail to wait for the pieces");
        }
    }
}

void PieceStream::Begin(Active& active) {
    const PieceSpan& span = active.spans[active.next];
    // Made before the handle, which takes its address as the data callback's context; the pointer
    // back to the handle is filled in below.
    active.transfer =
        std::make_unique<Transfer>(span, pieces[span.piece].size, active.request.sink, received);
    active.easy = curler.CreateRangeTransfer(
        wxString::FromUTF8(urls[span.piece]), active.transfer.get(), &Transfer::OnData,
        static_cast<int64_t>(span.offset), static_cast<int64_t>(span.offset + span.size - 1));
    active.transfer->easy = &active.easy;
    CURLer::CheckCode(
        curl_easy_setopt(active.easy.get(), CURLOPT_HEADERFUNCTION, &Transfer::OnHeader));
    CURLer::CheckCode(
        curl_easy_setopt(active.easy.get(), CURLOPT_HEADERDATA, active.transfer.get()));
    // Added last, when the callbacks and their contexts are complete.
    CURLer::CheckMultiCode(curl_multi_add_handle(multi.get(), active.easy.get()));
}

void PieceStream::End(Active& active, CURLcode result) {
    const Transfer& transfer = *active.transfer;
    const PieceSpan& span = transfer.span;
    const std::string& name = pieces[span.piece].name;
    const long status = CURLer::GetResponseCode(active.easy);
    // The sink's own exception comes first, since the transfer's result would only show a write
    // error. A full disk thus reaches the caller as the std::system_error that was raised.
    if (transfer.sinkError) {
        std::rethrow_exception(transfer.sinkError);
    }
    if (!transfer.fault.empty()) {
        throw std::runtime_error("Fail to read " + name + " : " + transfer.fault);
    }
    // A reply without a body never reaches OnData, and a connection can end early, so the status
    // and the byte count are checked here as well.
    if (result != CURLE_OK || status != kPartialContent || transfer.delivered != span.size) {
        throw std::runtime_error("Fail to read " + name + " : " + curl_easy_strerror(result) +
                                 ", status " + std::to_string(status) + ", " +
                                 std::to_string(transfer.delivered) + " of " +
                                 std::to_string(span.size) + " bytes");
    }
    active.Detach();
}
