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

    // Hands the stream's bytes [offset, offset + size) to sink in order: one
    // range request per piece the range touches, on one kept connection.
    // Raises std::runtime_error naming the piece when a request fails, when
    // the range lies outside the pieces, or when the reply is not exactly the
    // range asked for (a whole file, another range, more or fewer bytes), so
    // at most size bytes reach sink whatever the server sends. Exceptions of
    // sink pass through. Calling thread: the one that made the stream.
    void Read(uint64_t offset, uint64_t size, const Sink& sink);

    // Bytes of reply bodies received so far.
    uint64_t Received() const { return received; }

  private:
    struct Transfer;
    void ReadSpan(const PieceSpan& span, const Sink& sink);

    std::vector<ManifestPiece> pieces;
    std::vector<std::string> urls;
    CURLer::Abandon abandon;
    CURLer curler;
    MultiHandle multi;
    uint64_t received = 0;
};
