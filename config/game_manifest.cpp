/*
 * Turns a GameManifest into XML text and back, and maps a range of the joined piece stream onto
 * single pieces. Reading goes through VisitXmlElements, which hands element starts to
 * ManifestReader; the root must come first because its stated counts bound what the children may
 * add. Checks that need one element run as it arrives, while those that compare entries
 * (duplicates, nesting, overlaps) wait for Finish. A refusal inside the parse is stored as text
 * and rethrown after it. The writer checks nothing, so its caller must hand it a sound manifest.
 */
#include "config/game_manifest.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include <wx/string.h>

#include "config/xml_tree.h"
#include "platform/confined_path.h"

namespace {

// Shared by writer and reader and compared as text, so "01" is refused although it is the same
// number.
constexpr const char* kFormat = "1";
// Versions are short labels ("1.4.2", "2027-01-02").
constexpr size_t kMaxVersionLength = 64;

// ---- writing ----

void AppendEscaped(std::string& out, std::string_view text) {
    // An apostrophe passes unescaped, which is correct because AppendAttribute encloses values in
    // double quotes.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Attribute values turn these into spaces unless written as references.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
}

// Adds the separating space itself, so callers append attributes directly after the element name.
// The name goes out unescaped and must already be a valid XML name.
void AppendAttribute(std::string& out, const char* name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendEscaped(out, value);
    out += '"';
}

std::string Decimal(uint64_t value) {
    return std::to_string(value);
}

// The mask drops file type bits, so 0100644 is written as "644". Without it the text could exceed
// the four digits that ParseMode accepts.
std::string Octal(unsigned mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%o", mode & 07777);
    return text;
}

// ---- reading ----

// Element names compare ignoring (ASCII) case, as in the program's other documents.
bool IsElement(const char* name, const char* expected) {
    // Folds just the document's name, so expected must be given in lower case.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (; *name && *expected; ++name, ++expected) {
        if (lower(*name) != *expected) {
            return false;
        }
    }
    // Equal only if both strings ended together; this rejects "piec" and "pieces" where "piece" is
    // expected.
    return *name == *expected;
}

// Accepts plain decimal digits: no sign, space or empty text. Twenty digits is the length of the
// largest 64-bit value, 18446744073709551615; leading zeros are accepted within that length.
std::optional<uint64_t> ParseUnsigned(std::string_view text) {
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. With value
        // 1844674407370955161 a next digit of 5 just fits, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Splits off one leading "-" and leaves the rest to ParseUnsigned, so "-", "--5" and "+5" are
// refused.
std::optional<int64_t> ParseSigned(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const auto magnitude = ParseUnsigned(negative ? text.substr(1) : text);
    // The negative side reaches one further than the positive: -9223372036854775808 is accepted,
    // 9223372036854775808 is not.
    const auto limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (!magnitude || *magnitude > limit + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    if (negative) {
        // The magnitude of the smallest value does not fit in int64_t, so it cannot be cast and
        // then negated like the others.
        return *magnitude == limit + 1 ? std::numeric_limits<int64_t>::min()
                                       : -static_cast<int64_t>(*magnitude);
    }
    return static_cast<int64_t>(*magnitude);
}

// Reads octal digits: "755" runs through 7 and 61 to 493. The limit of four digits keeps the
// result within 07777 and rules out overflow.
std::optional<unsigned> ParseMode(std::string_view text) {
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    unsigned mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') {
            return std::nullopt;
        }
        mode = mode * 8 + static_cast<unsigned>(c - '0');
    }
    return mode;
}

// Only the spelling the writer gives a path: one name for one file, kept
// inside the download folder and as written by this system.
bool IsMemberPath(std::string_view path) {
    if (path.empty() || path.find('\\') != std::string_view::npos) {
        return false;
    }
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // An empty part covers a leading, a trailing and a doubled slash: "/a", "a/" and "a//b"
        // are all refused here.
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    // The conversion yields an empty string for invalid UTF-8, which refuses such a path. "root"
    // is merely a base for the test; the joined path is thrown away.
    const wxString wide = wxString::FromUTF8(path.data(), path.size());
    return !wide.empty() && JoinConfined("root", wide).has_value();
}

// Gives refusals their common prefix. During the parse Visit catches the exception; from Finish or
// ReadGameManifest it goes straight to the caller.
[[noreturn]] void Refuse(const std::string& text) {
    throw std::runtime_error("manifest: " + text);
}

// The attributes of one element, looked up by exact name.
class Attributes {
  public:
    // Keeps the parser's attribute list by pointer, so an instance must not outlive the callback
    // that received the element. The second argument names the element in messages.
    Attributes(const XmlElementStart& element, std::string what)
        : list(element.attributes), what(std::move(what)) {}

    const char* Find(const char* name) const {
        // The list alternates names and values and ends with a null pointer, hence the step of
        // two.
        for (const char* const* a = list; *a; a += 2) {
            if (std::strcmp(a[0], name) == 0) {
                return a[1];
            }
        }
        return nullptr;
    }
    // The view points into the parser's memory. Whatever goes into the manifest has to be copied
    // or parsed from it first, as the methods below do.
    std::string_view Text(const char* name) const {
        const char* value = Find(name);
        if (!value) {
            Refuse(what + " has no " + name);
        }
        return value;
    }
    uint64_t Unsigned(const char* name) const { return Checked(ParseUnsigned(Text(name)), name); }
    int64_t Signed(const char* name) const { return Checked(ParseSigned(Text(name)), name); }
    unsigned Mode(const char* name) const { return Checked(ParseMode(Text(name)), name); }
    Sha256Digest Digest(const char* name) const {
        return Checked(ParseSha256Hex(Text(name)), name);
    }
    std::string Path(const char* name) const {
        const std::string_view path = Text(name);
        if (!IsMemberPath(path)) {
            Refuse(what + " has a path that is refused: " + std::string(path));
        }
        return std::string(path);
    }
    std::string Version(const char* name) const {
        const std::string_view version = Text(name);
        if (!IsManifestVersion(version)) {
            Refuse(what + " has a version that is refused: " + std::string(version));
        }
        return std::string(version);
    }

  private:
    // Turns a failed parse into a refusal quoting the attribute's text. Fetching the text again
    // cannot fail, because the value was parsed from that same attribute.
    template <typename T>
    T Checked(const std::optional<T>& value, const char* name) const {
        if (!value) {
            Refuse(what + " has a malformed " + name + ": " + std::string(Text(name)));
        }
        return *value;
    }

    const char* const* list;
    std::string what;
};

// The numbers the root element announces. Count compares against them as elements arrive, and
// Finish requires an exact match.
struct StatedCounts {
    uint64_t pieces = 0;
    uint64_t folders = 0;
    uint64_t members = 0;
};

// Collects one manifest during one parse. Visit receives the elements in document order;
// afterwards Fault must be asked before Finish, and Finish may be called once because it moves the
// manifest out.
class ManifestReader {
  public:
    explicit ManifestReader(size_t length) : length(length) {}

    // Never throws (expat calls it): a fault is kept and ends the parse.
    bool Visit(const XmlElementStart& element) {
        try {
            // Elements deeper than the root's children are passed over without error, as are
            // children whose names Child does not know.
            if (element.depth == 0) {
                Root(element);
            } else if (element.depth == 1) {
                Child(element);
            }
            return true;
        } catch (const std::exception& error) {
            fault = error.what();
            return false;
        }
    }

    GameManifest Finish() {
        if (!rootSeen) {
            Refuse("no root element");
        }
        // Count has already stopped a surplus, so this catches a shortage, such as three pieces
        // stated and two present.
        if (manifest.pieces.size() != stated.pieces || manifest.folders.size() != stated.folders ||
            manifest.members.size() != stated.members) {
            Refuse("the document holds " + Decimal(manifest.pieces.size()) + " pieces, " +
                   Decimal(manifest.folders.size()) + " folders and " +
                   Decimal(manifest.members.size()) + " members, not the " +
                   Decimal(stated.pieces) + ", " + Decimal(stated.folders) + " and " +
                   Decimal(stated.members) + " its root states");
        }
        if (manifest.pieces.empty()) {
            Refuse("no piece");
        }
        // The checks over the whole manifest come last because they compare entries with one
        // another, and a member may name bytes of a piece listed after it.
        CheckPaths();
        CheckRanges();
        return std::move(manifest);
    }

    const std::string& Fault() const { return fault; }

  private:
    void Root(const XmlElementStart& element) {
        if (!IsElement(element.name, "manifest")) {
            Refuse(std::string("the root element is ") + element.name + ", not manifest");
        }
        const Attributes root(element, "the root");
        if (root.Text("format") != kFormat) {
            Refuse("format " + std::string(root.Text("format")) + " is not known (1 is)");
        }
        manifest.version = root.Version("version");
        stated = {root.Unsigned("pieces"), root.Unsigned("folders"), root.Unsigned("members")};
        // The piece count has a fixed limit; folder and member counts are limited by the
        // document's size alone.
        if (stated.pieces > kMaxManifestPieces) {
            Refuse("more than " + Decimal(kMaxManifestPieces) + " pieces");
        }
        // Every element takes some 20 bytes at least: a lying count reserves
        // no more than the document could hold.
        const uint64_t most = length / 20;
        // At the largest accepted document, 134217728 bytes, the cap is 6710886 entries, whatever
        // the root claims.
        manifest.folders.reserve(static_cast<size_t>(std::min(stated.folders, most)));
        manifest.members.reserve(static_cast<size_t>(std::min(stated.members, most)));
        // Set last, so it stands for a root that passed each check above.
        rootSeen = true;
    }

    void Child(const XmlElementStart& element) {
        if (IsElement(element.name, "update")) {
            // The root states no count for updates, so they are kept in document order without a
            // Count call.
            manifest.updatesFrom.push_back(Attributes(element, "an update").Version("from"));
        } else if (IsElement(element.name, "piece")) {
            const Attributes a(element, "piece " + Decimal(manifest.pieces.size() + 1));
            // Braced initialisation evaluates from left to right, so with several bad attributes
            // the first one in this order is reported.
            ManifestPiece piece{std::string(a.Text("name")), a.Unsigned("size"),
                                a.Digest("sha256")};
            if (!IsPlainFileName(wxString::FromUTF8(piece.name.data(), piece.name.size()))) {
                Refuse("piece " + Decimal(manifest.pieces.size() + 1) +
                       " has a name that is refused: " + piece.name);
            }
            Count(manifest.pieces.size(), stated.pieces, "pieces");
            manifest.pieces.push_back(std::move(piece));
        } else if (IsElement(element.name, "folder")) {
            const Attributes a(element, "folder " + Decimal(manifest.folders.size() + 1));
            ManifestFolder folder{a.Path("path"), a.Mode("mode"), a.Signed("time")};
            Count(manifest.folders.size(), stated.folders, "folders");
            manifest.folders.push_back(std::move(folder));
        } else if (IsElement(element.name, "member")) {
            const Attributes a(element, "member " + Decimal(manifest.members.size() + 1));
            // The trailing 0 holds the place of the method, which is filled in after its own check
            // below.
            ManifestMember member{a.Path("path"),           a.Unsigned("size"),
                                  a.Mode("mode"),           a.Signed("time"),
                                  a.Digest("sha256"),       a.Unsigned("offset"),
                                  a.Unsigned("compressed"), 0};
            // Compared at 64 bits before narrowing: 4294967304 cast to a 32-bit unsigned would
            // become 8 and pass as deflated.
            const uint64_t method = a.Unsigned("method");
            if (method != kMethodStored && method != kMethodDeflated) {
                Refuse("member " + member.path + " has method " + Decimal(method) +
                       " (0 or 8 are known)");
            }
            member.method = static_cast<unsigned>(method);
            // Stored data is the file's bytes unchanged, so both sizes must agree.
            if (member.method == kMethodStored && member.compressedSize != member.size) {
                Refuse("member " + member.path + " is stored with two sizes");
            }
            Count(manifest.members.size(), stated.members, "members");
            manifest.members.push_back(std::move(member));
        }
    }

    // Called before the new entry is added, so present equal to stated already means one too many:
    // with 2 stated, the third is refused.
    static void Count(size_t present, uint64_t stated, const char* what) {
        if (present >= stated) {
            Refuse(std::string("more ") + what + " than the root states (" + Decimal(stated) + ")");
        }
    }

    // The sets hold views into the manifest's strings, which is valid because the manifest does
    // not change while they exist.
    void CheckPaths() const {
        std::unordered_set<std::string_view> names;
        for (const ManifestPiece& piece : manifest.pieces) {
            if (!names.insert(piece.name).second) {
                Refuse("two pieces named " + piece.name);
            }
        }
        std::unordered_set<std::string_view> files;
        std::unordered_set<std::string_view> all;
        // Filled completely before any path is checked, so a member "a" is found to clash with
        // "a/b" whichever is listed first.
        for (const ManifestMember& member : manifest.members) {
            files.insert(member.path);
        }
        const auto check = [&](std::string_view path) {
            // Folders and members share this set, so a folder and a member of the same path are
            // refused too.
            if (!all.insert(path).second) {
                Refuse("two entries for " + std::string(path));
            }
            // Tests each proper parent: for "a/b/c" that is "a" and "a/b". A parent that is a
            // member would have to be file and folder at once. Parents need not be listed as
            // folders.
            for (size_t slash = path.find('/'); slash != std::string_view::npos;
                 slash = path.find('/', slash + 1)) {
                if (files.count(path.substr(0, slash))) {
                    Refuse(std::string(path) + " lies below the member " +
                           std::string(path.substr(0, slash)));
                }
            }
        };
        for (const ManifestFolder& folder : manifest.folders) {
            check(folder.path);
        }
        for (const ManifestMember& member : manifest.members) {
            check(member.path);
        }
    }

    void CheckRanges() const {
        uint64_t total = 0;
        for (const ManifestPiece& piece : manifest.pieces) {
            // Comparing with the room left keeps the running total from wrapping; the range checks
            // below and PieceSpansOf add up the same sizes.
            if (piece.size == 0 || piece.size > std::numeric_limits<uint64_t>::max() - total) {
                Refuse("piece " + piece.name + " has a size that is refused");
            }
            total += piece.size;
        }
        std::vector<const ManifestMember*> byOffset;
        byOffset.reserve(manifest.members.size());
        for (const ManifestMember& member : manifest.members) {
            // Subtracting avoids an overflowing sum, and the first test ensures total - offset is
            // not negative. With a total of 100 and offset 90, a compressed size of 20 exceeds the
            // 10 left and is refused.
            if (member.offset > total || member.compressedSize > total - member.offset) {
                Refuse("member " + member.path + " lies outside the pieces");
            }
            byOffset.push_back(&member);
        }
        // Sorts pointers, so the manifest keeps its members in archive order.
        std::sort(
            byOffset.begin(), byOffset.end(),
            [](const ManifestMember* a, const ManifestMember* b) { return a->offset < b->offset; });
        // After sorting, comparing neighbours is enough: if no range passes the start of the next,
        // none reaches a later one. A range 0 to 40 may be followed by offset 40 but not 30. Gaps
        // are allowed, since local headers lie between the data.
        for (size_t i = 1; i < byOffset.size(); ++i) {
            const ManifestMember& before = *byOffset[i - 1];
            if (before.offset + before.compressedSize > byOffset[i]->offset) {
                Refuse("members " + before.path + " and " + byOffset[i]->path + " overlap");
            }
        }
    }

    size_t length;
    GameManifest manifest;
    StatedCounts stated;
    bool rootSeen = false;
    // Empty until an element is refused; ReadGameManifest takes any text here as a failure.
    std::string fault;
};

}  // namespace

// Length is counted in bytes, not characters. Invalid UTF-8 converts to an empty string and is
// refused.
bool IsManifestVersion(std::string_view text) {
    return !text.empty() && text.size() <= kMaxVersionLength &&
           !wxString::FromUTF8(text.data(), text.size()).empty() &&
           std::none_of(text.begin(), text.end(), [](char c) {
               // Where char is signed, the bytes of non-ASCII characters are negative and would
               // count as below 0x20 without this cast.
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7f;
           });
}

std::string WriteGameManifest(const GameManifest& manifest) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out +=
        "<!-- Written by tidewell-pack: every member of the archive with its SHA-256 and "
        "where its bytes lie in the pieces. -->\n";
    out += "<manifest";
    AppendAttribute(out, "format", kFormat);
    AppendAttribute(out, "version", manifest.version);
    // Taken from the vectors themselves, so the counts match the elements that follow, as Finish
    // demands.
    AppendAttribute(out, "pieces", Decimal(manifest.pieces.size()));
    AppendAttribute(out, "folders", Decimal(manifest.folders.size()));
    AppendAttribute(out, "members", Decimal(manifest.members.size()));
    out += ">\n";
    for (const std::string& version : manifest.updatesFrom) {
        out += "  <update";
        AppendAttribute(out, "from", version);
        out += "/>\n";
    }
    for (const ManifestPiece& piece : manifest.pieces) {
        out += "  <piece";
        AppendAttribute(out, "name", piece.name);
        AppendAttribute(out, "size", Decimal(piece.size));
        AppendAttribute(out, "sha256", Sha256Hex(piece.sha256));
        out += "/>\n";
    }
    for (const ManifestFolder& folder : manifest.folders) {
        out += "  <folder";
        AppendAttribute(out, "path", folder.path);
        AppendAttribute(out, "mode", Octal(folder.mode));
        // May be negative for times before the epoch, which is why the reader uses ParseSigned
        // here.
        AppendAttribute(out, "time", std::to_string(folder.modified));
        out += "/>\n";
    }
    for (const ManifestMember& member : manifest.members) {
        out += "  <member";
        AppendAttribute(out, "path", member.path);
        AppendAttribute(out, "size", Decimal(member.size));
        AppendAttribute(out, "mode", Octal(member.mode));
        AppendAttribute(out, "time", std::to_string(member.modified));
        AppendAttribute(out, "sha256", Sha256Hex(member.sha256));
        AppendAttribute(out, "offset", Decimal(member.offset));
        AppendAttribute(out, "compressed", Decimal(member.compressedSize));
        AppendAttribute(out, "method", Decimal(member.method));
        out += "/>\n";
    }
    out += "</manifest>\n";
    return out;
}

GameManifest ReadGameManifest(std::string_view bytes) {
    // Comes before the parse so that an oversized document costs no work.
    if (bytes.size() > kMaxManifestBytes) {
        Refuse("the document is larger than " + Decimal(kMaxManifestBytes) + " bytes");
    }
    ManifestReader reader(bytes.size());
    const bool read = VisitXmlElements(bytes.data(), bytes.size(),
                                       [&](const XmlElementStart& e) { return reader.Visit(e); });
    // Asked before the parse result, so a refused element is reported with its own message rather
    // than as malformed XML. The text already carries the prefix, so it does not pass through
    // Refuse again.
    if (!reader.Fault().empty()) {
        throw std::runtime_error(reader.Fault());
    }
    if (!read) {
        Refuse("not a well-formed XML document (or one with a document type declaration)");
    }
    return reader.Finish();
}

// Walks the pieces as one stream. With pieces of 100, 50 and 70 bytes, offset 90 and size 80 give
// 10 bytes at 90 in piece 0, 50 at 0 in piece 1 and 20 at 0 in piece 2. A size of 0 gives no
// spans, whatever the offset.
std::vector<PieceSpan> PieceSpansOf(const std::vector<ManifestPiece>& pieces, uint64_t offset,
                                    uint64_t size) {
    std::vector<PieceSpan> spans;
    uint64_t start = 0;
    for (size_t i = 0; i < pieces.size() && size > 0; ++i) {
        // The sum must fit in 64 bits; CheckRanges ensures that for pieces that came from
        // ReadGameManifest.
        const uint64_t end = start + pieces[i].size;
        if (offset < end) {
            // Cannot go below zero: earlier pieces were either skipped because offset lay at or
            // past their end, or used up to their end.
            const uint64_t within = offset - start;
            const uint64_t count = std::min(size, pieces[i].size - within);
            spans.push_back({i, within, count});
            // If bytes remain, offset now equals this piece's end, so the next span begins at 0 in
            // the following piece.
            offset += count;
            size -= count;
        }
        start = end;
    }
    // Bytes left over mean the pieces ran out; the spans gathered so far are discarded with the
    // exception.
    if (size > 0) {
        throw std::out_of_range("the range runs past the last piece");
    }
    return spans;
}
