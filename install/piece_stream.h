// The published pieces read as one stream, by HTTP range requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/game_manifest.h"
#include "download/curler.h"

class PieceStream {
  public:
    using Sink = std::function<void(const char* data, size_t size)>;

    // urls[i] serves pieces[i]. abandon is asked between waits (at least ten
    // times a second); true fails the read at once.
    PieceStream(std::vector<ManifestPiece> pieces, std::vector<std::string> urls,
                CURLer::Abandon abandon = {});
    ~PieceStream();
    PieceStream(const PieceStream&) = delete;
    PieceStream& operator=(const PieceStream&) = delete;

    // Ranges read at the same time.
    static constexpr size_t kParallel = 8;

    struct Request {
        uint64_t offset;
        uint64_t size;
        Sink sink;
        // Called once as the request begins (its range may be empty).
        std::function<void()> begin = [] {};
    };

    // Hands the stream's bytes [offset, offset + size) of each request to its
    // sink in order: one range request per piece the range touches, up to
    // kParallel requests at a time on kept connections. Raises
    // std::runtime_error naming the piece when a request fails, when a range
    // lies outside the pieces, or when a reply is not exactly the range asked
    // for (a whole file, another range, more or fewer bytes), so at most size
    // bytes reach a sink whatever the server sends; the other requests are
    // then given up. Exceptions of a sink pass through. Calling thread: the
    // one that made the stream.
    void ReadAll(const std::vector<Request>& requests);
    // One request.
    void Read(uint64_t offset, uint64_t size, const Sink& sink);

    // Bytes of reply bodies received so far (a sink may ask it).
    uint64_t Received() const { return received; }

  private:
    struct Transfer;
    struct Active;
    void Begin(Active& active);
    void End(Active& active, CURLcode result);

    std::vector<ManifestPiece> pieces;
    std::vector<std::string> urls;
    CURLer::Abandon abandon;
    CURLer curler;
    MultiHandle multi;
    uint64_t received = 0;
};
