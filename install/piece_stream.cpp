#include "install/piece_stream.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace {

constexpr long kPartialContent = 206;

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
    Transfer(const PieceSpan& span, uint64_t pieceSize, const Sink& sink)
        : span(span), pieceSize(pieceSize), sink(sink) {}

    const PieceSpan& span;
    uint64_t pieceSize;
    const Sink& sink;
    uint64_t delivered = 0;
    bool rangeMatched = false;
    std::string fault;
    std::exception_ptr sinkError;
    const EasyHandle* easy = nullptr;

    static size_t OnHeader(char* data, size_t size, size_t count, void* context) {
        auto* self = static_cast<Transfer*>(context);
        const size_t bytes = size * count;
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
            self->rangeMatched = first == self->span.offset &&
                                 last == self->span.offset + self->span.size - 1 &&
                                 total == self->pieceSize;
        }
        return bytes;
    }

    static size_t OnData(char* data, size_t size, size_t count, void* context) {
        auto* self = static_cast<Transfer*>(context);
        const size_t bytes = size * count;
        if (CURLer::GetResponseCode(*self->easy) != kPartialContent || !self->rangeMatched) {
            self->fault = "the server did not answer with the range asked for";
            return 0;
        }
        if (bytes > self->span.size - self->delivered) {
            self->fault = "the server sent more than the range asked for";
            return 0;
        }
        try {
            self->sink(data, bytes);
        } catch (...) {
            self->sinkError = std::current_exception();
            return 0;
        }
        self->delivered += bytes;
        return bytes;
    }
};

PieceStream::PieceStream(std::vector<ManifestPiece> pieces, std::vector<std::string> urls,
                         CURLer::Abandon abandon)
    : pieces(std::move(pieces)),
      urls(std::move(urls)),
      abandon(std::move(abandon)),
      multi(curler.InitMulti()) {
    if (this->urls.size() != this->pieces.size()) {
        throw std::runtime_error("Every piece needs its URL");
    }
}

PieceStream::~PieceStream() = default;

void PieceStream::Read(uint64_t offset, uint64_t size, const Sink& sink) {
    std::vector<PieceSpan> spans;
    try {
        spans = PieceSpansOf(pieces, offset, size);
    } catch (const std::out_of_range&) {
        throw std::runtime_error("A range lies outside the pieces");
    }
    for (const PieceSpan& span : spans) {
        ReadSpan(span, sink);
    }
}

void PieceStream::ReadSpan(const PieceSpan& span, const Sink& sink) {
    const std::string& name = pieces[span.piece].name;
    Transfer transfer{span, pieces[span.piece].size, sink};
    EasyHandle easy(curler.CreateRangeTransfer(wxString::FromUTF8(urls[span.piece]), &transfer,
                                               &Transfer::OnData, static_cast<int64_t>(span.offset),
                                               static_cast<int64_t>(span.offset + span.size - 1)));
    transfer.easy = &easy;
    CURLer::CheckCode(curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &Transfer::OnHeader));
    CURLer::CheckCode(curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer));
    CURLer::CheckMultiCode(curl_multi_add_handle(multi.get(), easy.get()));
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), easy.get()};
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (running != 0) {
        if (abandon && abandon()) {
            throw std::runtime_error("Abandoned reading " + name);
        }
        CURLer::Perform(multi, running);
        if (running != 0 && CURLer::PollForActivity(multi, 100) == -1) {
            throw std::runtime_error("Fail to wait for " + name);
        }
    }
    int left = 0;
    while (const CURLMsg* message = CURLer::ReadInfo(multi, left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
            result = message->data.result;
        }
    }
    received += transfer.delivered;
    if (transfer.sinkError) {
        std::rethrow_exception(transfer.sinkError);
    }
    if (!transfer.fault.empty()) {
        throw std::runtime_error("Fail to read " + name + " : " + transfer.fault);
    }
    const long status = CURLer::GetResponseCode(easy);
    if (result != CURLE_OK || status != kPartialContent || transfer.delivered != span.size) {
        throw std::runtime_error("Fail to read " + name + " : " + curl_easy_strerror(result) +
                                 ", status " + std::to_string(status) + ", " +
                                 std::to_string(transfer.delivered) + " of " +
                                 std::to_string(span.size) + " bytes");
    }
}
