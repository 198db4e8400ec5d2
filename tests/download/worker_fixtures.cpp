#include "download/worker_fixtures.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include <minizip/zip.h>
#include <zlib.h>

namespace test {

using enum StatusKind;

void EventSink::QueueEvent(wxEvent* event) {
    // The event belongs to this function once queued, so it is freed on the early return for other
    // event types too.
    std::unique_ptr<wxEvent> owned(event);
    auto* thread = dynamic_cast<wxThreadEvent*>(event);
    if (thread == nullptr) {
        return;
    }
    Notice notice{thread->GetId(), thread->GetPayload<Status>()};
    std::unique_lock<std::mutex> guard(lock);
    notices.push_back(notice);
    changed.notify_all();
    // A hold works once: holdKind is cleared before the wait, so the next notice of that kind
    // passes. The notice is already in the list, so a test can read it while the worker is held.
    if (holdKind && *holdKind == notice.status.kind) {
        holdKind.reset();
        holding = true;
        changed.notify_all();
        // The wait gives up the lock, which lets Release and the readers in. After 30 seconds the
        // worker goes on by itself, so a test that never calls Release does not hang for good.
        changed.wait_for(guard, std::chrono::seconds(30), [this] { return !holding; });
        holding = false;
    }
}

// Returns a copy, so the caller can walk it without the lock while workers add more.
std::vector<EventSink::Notice> EventSink::Notices() {
    std::lock_guard<std::mutex> guard(lock);
    return notices;
}

std::vector<StatusKind> EventSink::Kinds() {
    std::vector<StatusKind> kinds;
    // The lock is taken inside Notices(); taking it here as well would deadlock, as std::mutex is
    // not recursive.
    for (const Notice& notice : Notices()) {
        kinds.push_back(notice.status.kind);
    }
    return kinds;
}

int EventSink::Count(StatusKind kind) {
    const auto kinds = Kinds();
    return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind));
}

bool EventSink::WaitForKind(StatusKind kind, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> guard(lock);
    // Looks through all notices so far, so one that came before the call satisfies the wait at
    // once.
    return changed.wait_for(guard, deadline, [&] {
        return std::any_of(notices.begin(), notices.end(),
                           [&](const Notice& notice) { return notice.status.kind == kind; });
    });
}

void EventSink::HoldOn(StatusKind kind) {
    std::lock_guard<std::mutex> guard(lock);
    holdKind = kind;
}

bool EventSink::WaitHeld(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> guard(lock);
    // True only while a worker is held, so call this before Release; afterwards it would wait out
    // its deadline unless another hold begins.
    return changed.wait_for(guard, deadline, [this] { return holding; });
}

void EventSink::Release() {
    std::lock_guard<std::mutex> guard(lock);
    holding = false;
    changed.notify_all();
}

char PatternByte(uint64_t offset) {
    // The first term repeats every 256 bytes, the second moves the pattern by 31 every 8 KiB and
    // the third by 1 every 4 GiB. Offsets 0, 1 and 8192 give 0, 7 and 31, and offset 4 GiB gives
    // 1.
    return static_cast<char>((offset * 7 + (offset >> 13) * 31 + (offset >> 32)) & 0xFF);
}

std::string Pattern(uint64_t from, uint64_t count) {
    std::string bytes(count, '\0');
    for (uint64_t index = 0; index < count; ++index) {
        bytes[index] = PatternByte(from + index);
    }
    return bytes;
}

bool Connection::Send(const std::string& bytes) {
    return socket.Send(bytes, stopping);
}

bool Connection::SendPattern(uint64_t from, uint64_t count, size_t block,
                             std::chrono::milliseconds pause) {
    uint64_t sent = 0;
    while (sent < count && !stopping) {
        // The last block is cut to what is left: 100,000 bytes in blocks of 65,536 go out as
        // 65,536 and 34,464.
        const uint64_t step = std::min<uint64_t>(block, count - sent);
        if (!Send(Pattern(from + sent, step))) {
            return false;
        }
        sent += step;
        // No pause follows the last block, so the reply ends as soon as its bytes are sent.
        if (pause.count() > 0 && sent < count) {
            Hold(pause);
        }
    }
    // Also false when the server's stop ended the loop early.
    return sent == count;
}

bool Connection::SendChunkedPattern(uint64_t from, uint64_t count, size_t block) {
    uint64_t sent = 0;
    while (sent < count) {
        const uint64_t step = std::min<uint64_t>(block, count - sent);
        char size[32];
        // The chunk size is in hexadecimal and leaves out the line ends around the data: 65,536
        // bytes are announced as "10000".
        std::snprintf(size, sizeof(size), "%llx\r\n", static_cast<unsigned long long>(step));
        if (!Send(size + Pattern(from + sent, step) + "\r\n")) {
            return false;
        }
        sent += step;
    }
    // A chunk of size zero ends the body; with a count of 0 it is the whole body.
    return Send("0\r\n\r\n");
}

void Connection::Hold(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // Sleeps in steps of 5 ms, so a stop is noticed after about one step and not after the full
    // time.
    while (!stopping && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string Connection::Head(int status, std::optional<uint64_t> length,
                             const std::vector<std::string>& extra) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
    if (length) {
        head += "Content-Length: " + std::to_string(*length) + "\r\n";
    }
    for (const std::string& line : extra) {
        head += line + "\r\n";
    }
    // Serve reads one request per connection, so the client is told not to send another on it.
    head += "Connection: close\r\n\r\n";
    return head;
}

RawServer::~RawServer() {
    Stop();
}

int RawServer::Start(Handler serve) {
    // Stored before the acceptor starts, because connection threads read the handler without the
    // lock.
    handler = std::move(serve);
    listener = Socket::Listen(port);
    if (!listener.Valid()) {
        return 0;
    }
    acceptor = std::thread([this] { Accept(); });
    return port;
}

void RawServer::Stop() {
    // Nothing to join when Start was not called or failed, or when Stop has already run, so the
    // destructor may follow an explicit Stop.
    if (!acceptor.joinable()) {
        return;
    }
    // Every wait of the acceptor and the connections sees the flag soon.
    stopping = true;
    // The acceptor goes first: it alone adds to workers, so after this join the list can be walked
    // without the lock.
    acceptor.join();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

std::string RawServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::vector<HttpRequest> RawServer::Requests() {
    std::lock_guard<std::mutex> guard(lock);
    return requests;
}

void RawServer::Accept() {
    while (!stopping) {
        // Shared with the connection's thread, which keeps the socket alive after this round of
        // the loop has ended.
        auto socket = std::make_shared<Socket>(listener.Accept(stopping));
        if (!socket->Valid()) {
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        workers.emplace_back([this, socket] { Serve(*socket); });
    }
}

void RawServer::Serve(const Socket& socket) {
    std::string head;
    char buffer[4096];
    // Reads up to the blank line that ends the headers, or stops once 64 KiB have come.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const long got = socket.Receive(buffer, sizeof(buffer), stopping);
        if (got <= 0) {
            break;
        }
        head.append(buffer, static_cast<size_t>(got));
    }
    HttpRequest request;
    size_t lineEnd = head.find("\r\n");
    // Without one complete line there is no request: nothing is recorded and the handler is not
    // called.
    if (lineEnd != std::string::npos) {
        const std::string first = head.substr(0, lineEnd);
        // In "GET /a.zip HTTP/1.1" the spaces are at 3 and 10, so the method is the first 3
        // characters and the path the 6 from position 4.
        const size_t space = first.find(' ');
        const size_t second = first.find(' ', space + 1);
        request.method = first.substr(0, space);
        request.path = first.substr(space + 1, second - space - 1);
        size_t at = lineEnd + 2;
        // A line end found right at the start of a line is the blank line after the headers.
        while ((lineEnd = head.find("\r\n", at)) != std::string::npos && lineEnd > at) {
            const std::string line = head.substr(at, lineEnd - at);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // HTTP header names ignore case; in lower case they can be looked up by one
                // spelling, as "range" is below.
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            }
            at = lineEnd + 2;
        }
        const auto range = request.headers.find("range");
        // Only the start is kept: for "bytes=500-999" the number parsing stops at the dash and
        // gives 500.
        if (range != request.headers.end() && range->second.rfind("bytes=", 0) == 0) {
            request.rangeStart = std::stoull(range->second.substr(6));
        }
        {
            // Recorded before the handler runs, so a test can see a request that is still being
            // answered. The lock ends with this block, so handlers can run side by side.
            std::lock_guard<std::mutex> guard(lock);
            requests.push_back(request);
        }
        Connection connection(socket, stopping);
        handler(request, connection);
    }
    // Tests read what their handlers touched after Requests(): the end of a
    // handler happens before the next taker of the lock.
    const std::lock_guard<std::mutex> guard(lock);
}

void ServePatternFile(const HttpRequest& request, Connection& connection, uint64_t size,
                      size_t block, std::chrono::milliseconds pause) {
    const bool headOnly = request.method == "HEAD";
    // A range starting at 0 is answered like no range at all, with 200 and the whole file.
    if (request.rangeStart && *request.rangeStart > 0) {
        const uint64_t first = *request.rangeStart;
        // With a size of 100, a start of 99 gives 206 with "bytes 99-99/100" and a length of 1,
        // while a start of 100 gives 416.
        if (first >= size) {
            connection.Send(
                Connection::Head(416, 0, {"Content-Range: bytes */" + std::to_string(size)}));
            return;
        }
        const std::string range = "Content-Range: bytes " + std::to_string(first) + "-" +
                                  std::to_string(size - 1) + "/" + std::to_string(size);
        if (connection.Send(Connection::Head(206, size - first, {range})) && !headOnly) {
            connection.SendPattern(first, size - first, block, pause);
        }
        return;
    }
    if (connection.Send(Connection::Head(200, size)) && !headOnly) {
        connection.SendPattern(0, size, block, pause);
    }
}

bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) {
        return false;
    }
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        uLong madeBy = 20;
        // The upper byte of the version names the system, 3 for Unix; only then do the upper 16
        // bits of the attributes count as an st_mode.
        if (entry.unixMode) {
            madeBy |= 3u << 8;
            info.external_fa = static_cast<uLong>(*entry.unixMode) << 16;
        }
        const int method = entry.deflate ? Z_DEFLATED : 0;
        // After one failure the later steps are skipped, but the loop runs out and zipClose still
        // releases the archive.
        ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                           nullptr, method, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                           DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0,
                                           0) == ZIP_OK;
        ok = ok && (entry.content.empty() ||
                    zipWriteInFileInZip(zip, entry.content.data(),
                                        static_cast<unsigned>(entry.content.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands before ok so that it is called after a failure too.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

namespace {

// Low byte first, as zip wants it, whatever the machine's own order: 0x0102 becomes 02 01.
void Put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void Put32(std::string& out, uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

}  // namespace

std::string Deflate(const std::string& bytes) {
    z_stream z{};
    // Negative window bits give raw deflate, without the zlib header and trailer that a zip member
    // must not have.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the worst case, so one call with Z_FINISH can take all the input.
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

RawMember Member(const std::string& name, const std::string& content, bool deflate) {
    RawMember member;
    member.name = name;
    member.data = deflate ? Deflate(content) : content;
    member.method = deflate ? 8 : 0;
    // Zip keeps the checksum of the unpacked bytes, for deflated members too.
    member.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                             static_cast<uInt>(content.size())));
    member.compressedSize = member.data.size();
    member.uncompressedSize = content.size();
    return member;
}

std::string RawZip(const std::vector<RawMember>& members) {
    std::string out;
    std::string directory;
    for (const RawMember& member : members) {
        // Taken before the local header is added, since the directory must point to that header's
        // first byte.
        const auto offset = static_cast<uint32_t>(out.size());
        // Both headers hold the same fields in the same order, so one pass writes both; the
        // central one has extra fields at two places.
        for (std::string* header : {&out, &directory}) {
            const bool central = header == &directory;
            Put32(*header, central ? 0x02014b50 : 0x04034b50);
            if (central) {
                Put16(*header, member.unixMode != 0 ? (3u << 8) | 20 : 20);
            }
            Put16(*header, 20);
            Put16(*header, member.flags);
            Put16(*header, member.method);
            Put32(*header, 0);  // time and date
            Put32(*header, member.crc);
            Put32(*header, static_cast<uint32_t>(member.compressedSize));
            Put32(*header, static_cast<uint32_t>(member.uncompressedSize));
            Put16(*header, static_cast<uint32_t>(member.name.size()));
            Put16(*header, 0);
            if (central) {
                Put32(*header, 0);  // comment length, disk
                Put16(*header, 0);
                // The mode goes in the upper half: 0120777, a symbolic link, is 0xA1FF and is
                // written as 0xA1FF0000.
                Put32(*header, member.unixMode << 16);
                Put32(*header, offset);
            }
            *header += member.name;
        }
        out += member.data;
    }
    const auto at = static_cast<uint32_t>(out.size());
    out += directory;
    // The end record is 22 bytes long with no comment, and holds its two member counts at bytes 8
    // and 10.
    Put32(out, 0x06054b50);
    Put32(out, 0);
    Put16(out, static_cast<uint32_t>(members.size()));
    Put16(out, static_cast<uint32_t>(members.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, at);
    Put16(out, 0);
    return out;
}

}  // namespace test
