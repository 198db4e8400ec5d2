/*
 * Extracts one zip archive into the folder that holds it, writing its files on several threads.
 * The calling thread reads the directory, turns the entries into tasks, makes the folders and
 * checks the free space. Helpers then take tasks from a shared counter, writing files and reading
 * link texts, and once they are joined the calling thread makes the links. The job's callbacks and
 * the logger are used on the calling thread alone; helpers leave byte counts and messages for it
 * to pass on. A failure either costs one entry or is fatal and stops the rest.
 */
#include "download/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <wx/filename.h>
#include <wx/strconv.h>

#include "download/file_descriptor.h"
#include "download/helper_gate.h"
#include "download/zip_directory.h"
#include "download/zip_member_data.h"
#include "kiln/log/logger.h"
#include "platform/confined_path.h"
#include "platform/file_identity.h"
#include "platform/path_component.h"
#include "platform/utf8_files.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kMostHelpers = 16;
// The caller's checkpoint runs this often while the helpers work.
constexpr auto kCheckEvery = std::chrono::milliseconds(25);
// The plan runs the checkpoint after this many entries.
constexpr size_t kPlanStep = 256;
constexpr size_t kLongestLink = 4096;

std::string Narrow(const wxString& text) {
    return std::string(text.utf8_str());
}

// Works on the text alone and doesn't look at the disk. Kept paths and the base folder go through
// it so that they can be compared as strings: "a/./b" and "a/b" become equal.
std::string Normal(const std::string& path) {
    return utf8::FromPath(utf8::ToPath(path).lexically_normal());
}

// Names are UTF-8 when the entry says so (flag bit 11), and many archivers
// write UTF-8 without saying so; any other name is in the format's own code
// page, 437.
wxString EntryName(const std::string& bytes) {
    // The conversion gives an empty string for bytes that are not valid UTF-8, so an empty result
    // from a name that has bytes means the fallback is needed.
    wxString name = wxString::FromUTF8(bytes.data(), bytes.size());
    if (name.empty() && !bytes.empty()) {
        name = wxString(bytes.data(), wxCSConv(wxFONTENCODING_CP437), bytes.size());
    }
    return name;
}

// Sizes come from the archive and may add up past 64 bits. A wrapped sum would look small and pass
// the free space check, so it stays at the maximum instead.
uint64_t AddCapped(uint64_t sum, uint64_t more) {
    return sum > UINT64_MAX - more ? UINT64_MAX : sum + more;
}

// Permission bits an archive made on Unix stores for a file or folder, 0 for
// none (links and devices carry bits that mean nothing here).
mode_t StoredMode(const ZipMember& member) {
    const auto full = static_cast<mode_t>(member.UnixMode());
    const mode_t type = full & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) {
        return 0;
    }
    // Keeps the read, write and execute bits and drops setuid, setgid and sticky: 04755 becomes
    // 0755.
    return full & 0777;
}

bool IsLink(const ZipMember& member) {
    return (static_cast<mode_t>(member.UnixMode()) & S_IFMT) == S_IFLNK;
}

// True when the archive's folder takes names differing only in letter case
// for one file: asked of the archive itself, under its name in other letters.
bool FolderIgnoresCase(const std::string& archive, const FileIdentity& id) {
    const fs::path path = utf8::ToPath(archive);
    const wxString name = wxString::FromUTF8(utf8::FromPath(path.filename()));
    // A name already in capitals is tried in small letters instead: "Game.zip" is looked up as
    // "GAME.ZIP", but "GAME.ZIP" as "game.zip".
    const wxString other = name.Upper() != name ? name.Upper() : name.Lower();
    if (other == name) {
        // No letters to try: the system's usual file system decides.
        return SameComponent("a", "A");
    }
    // Finding some file under the other spelling is not enough: a case-sensitive folder may hold
    // both, so it must have the archive's own identity.
    const std::optional<FileIdentity> found =
        IdentifyFile(utf8::FromPath(path.parent_path() / utf8::ToPath(Narrow(other))), true);
    return found && *found == id;
}

// A link's text may climb only before it descends: "../lib/x" is judged by
// where it leads, while "a/../.." would depend on what a is on disk.
bool ClimbsOnlyFirst(const std::string& text) {
    bool descended = false;
    for (const fs::path& part : utf8::ToPath(text)) {
        if (part == "..") {
            if (descended) {
                return false;
            }
        } else if (part != "." && !part.empty()) {
            // "." and the empty part after a trailing slash don't count as going down, so "./../x"
            // passes while "lib/../x" doesn't.
            descended = true;
        }
    }
    return true;
}

enum class TaskKind { File, Link };

// An entry that passed planning. The calling thread fills it in before the helpers start; after
// that only the helper that drew its index changes it, so it needs no lock. The calling thread
// reads linkText and linkRead again after the join.
struct Task {
    size_t member = 0;
    wxString name;
    std::string target;
    TaskKind kind = TaskKind::File;
    mode_t mode = 0;
    bool superseded = false;  // a later entry has the same target
    std::string linkText;     // read by a helper, made into a link after the pool
    bool linkRead = false;
};

// The state of one extraction, good for a single Run because counters and flags are not reset. It
// holds references to the archive name and the job, which must outlive it. The members and tasks
// vectors don't grow once the helpers start, so references into them stay valid.
class Extraction {
  public:
    Extraction(const wxString& archive, const ExtractJob& job) : archive(archive), job(job) {}
    ExtractResult Run();

  private:
    // For a file or link entry, ThroughLink refuses that entry alone, while Failed ends the
    // archive.
    enum class Folder { Made, ThroughLink, Failed };

    bool Open();
    bool Plan();
    bool PlanEntry(size_t index);
    Folder MakeFolders(const std::string& folder);
    bool IsKept(const std::string& target) const;
    // The file at path is one of the archives, by whatever name.
    bool IsKeptFile(const std::string& path) const;
    bool FitsOnDisk();
    void RunHelpers();
    void Helper();
    void WriteFile(Task& task, MemberReader& reader);
    void ReadLink(Task& task, MemberReader& reader);
    void MakeLinks();
    std::optional<uint64_t> DataOffset(const Task& task);
    bool Step(uint64_t bytes);
    // Any thread: notes a failure for the log; a fatal one stops the helpers.
    void Fail(size_t member, wxString message, bool fatal);
    // Any thread: notes a warning for the log; the extraction goes on whole.
    void Note(size_t member, wxString message);
    void DeliverProgress();
    void FlushLog();

    const wxString& archive;
    const ExtractJob& job;
    // Stands in when the job brings no gate, so the rest of the code can use the pointer without a
    // test.
    HelperGate ownGate;
    HelperGate* gate = nullptr;

    FileDescriptor file;
    uint64_t size = 0;
    std::vector<ZipMember> members;
    std::string base;
    wxString baseText;
    std::vector<std::string> keptPaths;
    std::vector<FileIdentity> keptFiles;
    // Paths already seen to be real directories. They save looking at the same parents again for
    // each file in a folder.
    std::unordered_set<std::string> madeFolders;
    // Where names differing only in letter case are one file's: each target
    // by its folded name, as first spelled.
    bool ignoresCase = false;
    std::unordered_map<std::string, std::string> spellings;
    std::vector<Task> tasks;

    std::atomic<size_t> next{0};
    std::atomic<uint64_t> writtenBytes{0};
    // Touched by the calling thread alone, so unlike writtenBytes it need not be atomic.
    uint64_t reportedBytes = 0;
    // Set by a fatal failure or when the helpers are being joined. Helpers look at it before
    // taking a task and after each Step, so they end soon but not at once.
    std::atomic<bool> cancel{false};

    // Guards helpersLeft, failed, fatal and lines while helpers run. Run reads the two flags
    // without it, which is sound only because the helpers have been joined by then.
    std::mutex lock;
    std::condition_variable helperEnded;
    unsigned helpersLeft = 0;
    bool failed = false;
    bool fatal = false;
    // An entry was left out for what this reader cannot do, not for damage.
    bool unsupported = false;
    struct LogLine {
        size_t member;
        wxString text;
        bool warning;
    };
    std::vector<LogLine> lines;
};

ExtractResult Extraction::Run() {
    gate = job.gate != nullptr ? job.gate : &ownGate;
    if (!Open()) {
        return ExtractResult::Failed;
    }
    if (!Plan()) {
        FlushLog();
        return ExtractResult::Failed;
    }
    job.checkpoint();
    if (!FitsOnDisk()) {
        FlushLog();
        return ExtractResult::DiskFull;
    }
    RunHelpers();
    // After a fatal failure the helpers stopped early and some link texts may not have been read,
    // so no links are made.
    if (!fatal) {
        MakeLinks();
    }
    // Passes on the bytes written since the last round of the waiting loop, which would otherwise
    // go unreported.
    DeliverProgress();
    FlushLog();
    if (unsupported && !fatal) {
        return ExtractResult::Unsupported;
    }
    return failed || fatal ? ExtractResult::Failed : ExtractResult::Done;
}

bool Extraction::Open() {
    const std::string path = Narrow(archive);
    file.Reset(utf8::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.get(), &info) != 0) {
        Logger::ErrorLog("Fail to open compressed file for extract");
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    std::optional<std::vector<ZipMember>> directory = ReadZipDirectory(file.get(), size);
    if (!directory) {
        Logger::ErrorLog("Fail to open compressed file for extract");
        return false;
    }
    members = std::move(*directory);
    // The archive is remembered by identity as well as by path, since a hard link or another
    // spelling can reach the same file under a name that doesn't match as text.
    if (const std::optional<FileIdentity> id = IdentifyFile(path, true)) {
        keptFiles.push_back(*id);
        ignoresCase = FolderIgnoresCase(path, *id);
    }
    keptPaths.push_back(Normal(path));
    // Each kept archive is listed by path even when it can't be identified, so the comparison by
    // name still covers it.
    for (const wxString& kept : job.keep) {
        const std::string narrow = Normal(Narrow(kept));
        keptPaths.push_back(narrow);
        if (const std::optional<FileIdentity> id = IdentifyFile(narrow, true)) {
            keptFiles.push_back(*id);
        }
    }
    base = Normal(Narrow(wxFileName(archive).GetPath()));
    baseText = wxString::FromUTF8(base);
    return true;
}

bool Extraction::Plan() {
    std::unordered_map<std::string, size_t> lastTask;
    for (size_t index = 0; index < members.size(); ++index) {
        if (index % kPlanStep == 0) {
            job.checkpoint();
        }
        if (!PlanEntry(index)) {
            return false;
        }
        // PlanEntry adds at most one task. Folders and refused entries add none and leave an older
        // task at the back, which the member index tells apart.
        if (!tasks.empty() && tasks.back().member == index) {
            // The last entry for a target wins. If tasks 3 and 9 share one, 3 is marked superseded
            // and the map moves on to 9. This also keeps two helpers from working on the same path
            // at once.
            auto [at, added] = lastTask.try_emplace(tasks.back().target, tasks.size() - 1);
            if (!added) {
                tasks[at->second].superseded = true;
                at->second = tasks.size() - 1;
            }
        }
    }
    return true;
}

// False on a failure that ends the archive.
bool Extraction::PlanEntry(size_t index) {
    const ZipMember& member = members[index];
    const wxString name = EntryName(member.name);
    if (ExceedsNameLimits(name)) {
        // Its start is enough to find it; the whole could fill 64 KiB of log.
        Fail(index, "Refused entry with a name too long or too deep : " + name.Left(200) + "...",
             false);
        return true;
    }
    // System calls stop at a zero byte, so a name holding one would reach the disk as a shorter
    // path than the one checked here.
    const std::optional<wxString> joined =
        member.name.find('\0') == std::string::npos ? JoinConfined(baseText, name) : std::nullopt;
    if (!joined) {
        Fail(index, "Refused entry outside the archive's folder : " + name, false);
        return true;
    }
    const std::string target = Narrow(*joined);
    if (name.EndsWith("/") || name.EndsWith("\\")) {
        if (MakeFolders(target) != Folder::Made) {
            Fail(index, "Failed to make directory for extract", true);
            return false;
        }
        // The archive's own folder keeps its mode.
        if (const mode_t mode = StoredMode(member); mode != 0 && target != base) {
            // The folder must stay open to us for the entries inside it.
            (void)utf8::chmod(target.c_str(), mode | S_IRWXU);
        }
        return true;
    }
    if (member.Encrypted()) {
        Fail(index, "Encrypted file in compressed file : " + name, false);
        unsupported = true;
        return true;
    }
    if (member.method != kZipStored && member.method != kZipDeflated) {
        Fail(index,
             wxString::Format("Unsupported compression method %u in compressed file : %s",
                              unsigned(member.method), name),
             false);
        unsupported = true;
        return true;
    }
    // Compares the path text only, before anything on disk is touched. IsKeptFile repeats the
    // question by identity when a file is found in the way.
    if (IsKept(target)) {
        Fail(index, "Refused entry that would replace an archive : " + name, false);
        return true;
    }
    // "Data/a.txt" followed by "data/A.txt" would be one file here, so the second is refused. An
    // entry repeated in the same spelling passes and supersedes the earlier one in Plan.
    if (ignoresCase) {
        const auto [first, added] = spellings.try_emplace(Narrow(CaseFolded(*joined)), target);
        if (!added && first->second != target) {
            Fail(index, "Refused entry differing only in letter case from another : " + name,
                 false);
            return true;
        }
    }
    // Parents are made here, on one thread, so helpers find every folder in place and madeFolders
    // needs no lock.
    switch (MakeFolders(utf8::FromPath(utf8::ToPath(target).parent_path()))) {
        case Folder::Made:
            break;
        case Folder::ThroughLink:
            Fail(index, "Refused entry through a symbolic link : " + name, false);
            return true;
        case Folder::Failed:
            Fail(index, "Failed to make directory for extract", true);
            return false;
    }
    Task& task = tasks.emplace_back();
    task.member = index;
    task.name = name;
    task.target = target;
    task.kind = IsLink(member) ? TaskKind::Link : TaskKind::File;
    task.mode = StoredMode(member);
    return true;
}

// Makes the folder and its missing parents below the base folder; an existing
// link on the way is never followed.
Extraction::Folder Extraction::MakeFolders(const std::string& folder) {
    std::vector<std::string> missing;
    fs::path start = utf8::ToPath(folder);
    // A folder entry's "a/b/" is the folder "a/b" (Windows' stat refuses the
    // trailing slash).
    if (!start.has_filename()) {
        start = start.parent_path();
    }
    // Climbs from the deepest folder until it meets the base or a known folder. With base "/g/x",
    // the folder "/g/x/a/b" collects "/g/x/a/b" and then "/g/x/a".
    for (fs::path at = start;; at = at.parent_path()) {
        std::string text = utf8::FromPath(at);
        // The folder lies at or below the base and each step up is shorter, so comparing lengths
        // is enough to tell when the base is reached.
        if (text.size() <= base.size() || madeFolders.count(text)) {
            break;
        }
        missing.push_back(std::move(text));
    }
    // Goes through the list backwards, because a parent must exist and be known not to be a link
    // before its child is made.
    for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
        struct stat info {};
        if (utf8::lstat(step->c_str(), &info) != 0) {
            // EEXIST is accepted because something else may have made the path since the first
            // look. The second lstat then fills info, and the tests below judge what is really
            // there.
            if (errno != ENOENT || (utf8::mkdir(step->c_str(), 0777) != 0 && errno != EEXIST) ||
                utf8::lstat(step->c_str(), &info) != 0) {
                return Folder::Failed;
            }
        }
        if (S_ISLNK(info.st_mode)) {
            return Folder::ThroughLink;
        }
        if (!S_ISDIR(info.st_mode)) {
            return Folder::Failed;
        }
        madeFolders.insert(*step);
    }
    return Folder::Made;
}

bool Extraction::IsKept(const std::string& target) const {
    return std::find(keptPaths.begin(), keptPaths.end(), target) != keptPaths.end();
}

bool Extraction::IsKeptFile(const std::string& path) const {
    const std::optional<FileIdentity> id = IdentifyFile(path, false);
    return id && std::find(keptFiles.begin(), keptFiles.end(), *id) != keptFiles.end();
}

// The sum of the entries must fit in the free space, less what the files they
// replace hold already (looked at only when the plain sum does not fit).
bool Extraction::FitsOnDisk() {
    struct statvfs volume {};
    // When the volume can't be asked, the extraction goes ahead, and a lack of space shows up as a
    // write failure instead.
    if (utf8::statvfs(base.c_str(), &volume) != 0) {
        return true;
    }
    // f_bavail counts the blocks an ordinary user may take, in units of f_frsize.
    const uint64_t free = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
    uint64_t needed = 0;
    for (const Task& task : tasks) {
        if (!task.superseded) {
            needed = AddCapped(needed, members[task.member].uncompressedSize);
        }
    }
    // This pass looks up each target on disk, so it is left out when the plain sum already fits.
    // With 10 GB needed, 4 GB free and 7 GB in files to be replaced, the need drops to 3 GB and
    // the check passes.
    if (needed > free) {
        for (size_t index = 0; index < tasks.size(); ++index) {
            if (index % kPlanStep == 0) {
                job.checkpoint();
            }
            struct stat info {};
            if (!tasks[index].superseded && utf8::lstat(tasks[index].target.c_str(), &info) == 0 &&
                S_ISREG(info.st_mode)) {
                needed -= std::min<uint64_t>(needed, static_cast<uint64_t>(info.st_size));
            }
        }
    }
    if (needed > free) {
        Logger::ErrorLog(wxString::Format(
            "Not enough free space to extract %s : %llu bytes needed, %llu free", archive,
            static_cast<unsigned long long>(needed), static_cast<unsigned long long>(free)));
        return false;
    }
    return true;
}

void Extraction::RunHelpers() {
    // hardware_concurrency may return 0 when the number is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // A count set in the job is taken as it is; the limit of 16 applies only to the default. There
    // are never more helpers than tasks: 12 cores and 3 tasks give 3, and an archive of folders
    // alone gives 0.
    const unsigned count = static_cast<unsigned>(std::min<size_t>(
        job.helpers != 0 ? job.helpers : std::min(cores, kMostHelpers), tasks.size()));
    if (count == 0) {
        return;
    }
    // Set before the first thread starts, since a helper may finish and count itself down while
    // others are still being started.
    helpersLeft = count;
    std::vector<std::thread> helpers;
    helpers.reserve(count);
    Logger::ReadyForThreads();
    // Destroying a std::thread that has not been joined ends the program, so both ways out of this
    // function go through here. On the normal way the helpers have already finished their work.
    const auto stopAll = [&] {
        cancel = true;
        for (std::thread& helper : helpers) {
            helper.join();
        }
    };
    try {
        for (unsigned n = 0; n < count; ++n) {
            gate->Enter();
            helpers.emplace_back([this] { Helper(); });
        }
        std::unique_lock<std::mutex> guard(lock);
        // The lock is let go around the callbacks, because helpers need it to note a failure and
        // to report their end. The wait ends as soon as the last helper is done, or after 25 ms.
        while (helpersLeft > 0) {
            guard.unlock();
            DeliverProgress();
            job.checkpoint();
            guard.lock();
            helperEnded.wait_for(guard, kCheckEvery, [this] { return helpersLeft == 0; });
        }
    } catch (...) {
        // An exception from a callback or from starting a thread comes through here. The helpers
        // use this object's members, so they must be gone before the exception travels on and
        // destroys it.
        stopAll();
        FlushLog();
        throw;
    }
    stopAll();
}

void Extraction::Helper() {
    // One set of buffers for each helper, reused from task to task and not shared.
    MemberBuffers buffers;
    MemberReader reader(file.get(), buffers);
    while (!cancel) {
        gate->Pass();
        // Each fetch_add returns a different index, so no two helpers get the same task. The
        // counter may run past the end by one for each helper, which the next test catches.
        const size_t index = next.fetch_add(1);
        if (index >= tasks.size()) {
            break;
        }
        Task& task = tasks[index];
        if (task.superseded) {
            continue;
        }
        if (task.kind == TaskKind::Link) {
            ReadLink(task, reader);
        } else {
            WriteFile(task, reader);
        }
    }
    gate->Leave();
    std::lock_guard<std::mutex> guard(lock);
    --helpersLeft;
    helperEnded.notify_all();
}

// Called by the reader as it works through an entry, so that a large file can also be paused,
// counted and stopped midway. Relaxed order is enough because no other data depends on the
// counter.
bool Extraction::Step(uint64_t bytes) {
    writtenBytes.fetch_add(bytes, std::memory_order_relaxed);
    gate->Pass();
    return !cancel;
}

std::optional<uint64_t> Extraction::DataOffset(const Task& task) {
    const std::optional<uint64_t> offset = ZipDataOffset(file.get(), size, members[task.member]);
    // A local header that doesn't fit the directory is fatal, where a refused name costs only its
    // own entry.
    if (!offset) {
        Fail(task.member, "Can't open file in compressed file : " + task.name, true);
    }
    return offset;
}

void Extraction::WriteFile(Task& task, MemberReader& reader) {
    const ZipMember& member = members[task.member];
    const std::optional<uint64_t> offset = DataOffset(task);
    if (!offset) {
        return;
    }
    // O_CREAT with O_EXCL fails if anything has the name, even a dangling link, so data goes only
    // into a file created here.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor out(utf8::open(task.target.c_str(), flags, 0666));
    if (!out.IsOpen() && errno == EEXIST) {
        // Replaced, not rewritten: whatever its mode, and without following a link.
        if (IsKeptFile(task.target)) {
            Fail(task.member, "Refused entry that would replace an archive : " + task.name, false);
            return;
        }
        if (utf8::unlink(task.target.c_str()) == 0) {
            out.Reset(utf8::open(task.target.c_str(), flags, 0666));
        }
    }
    if (!out.IsOpen()) {
        Fail(task.member, "Can't create file on extracting", true);
        return;
    }
    HoleWriter writer(out.get());
    const MemberResult result = reader.Read(
        member, *offset, [&writer](const char* data, size_t n) { return writer.Write(data, n); },
        [this](uint64_t bytes) { return Step(bytes); });
    // Finish runs only after the reader reports a whole entry; otherwise the file is removed below
    // anyway.
    bool whole = result == MemberResult::Whole && writer.Finish();
    // Set on the open file after its data is written, so a stored mode such as 0444 can't get in
    // the way of writing. Unlike the mode given to open, it isn't reduced by the umask.
    if (whole && task.mode != 0) {
        (void)::fchmod(out.get(), task.mode);
    }
    // Close stands first so that it runs even when whole is already false. It can also report a
    // write error that came late, and the file must then not count as written.
    whole = out.Close() && whole;
    if (whole) {
        return;
    }
    // What is on disk is not the entry: it must not pass for it.
    (void)utf8::unlink(task.target.c_str());
    switch (result) {
        // Whole gets this far only when Finish or Close failed, which is a problem of writing and
        // not of the archive.
        case MemberResult::Whole:
        case MemberResult::WriteFailed:
            Fail(task.member, "Can't write file on extracting", false);
            break;
        // No message is needed: the extraction is already stopping, for a reason noted elsewhere.
        case MemberResult::Abandoned:
            break;
        case MemberResult::ReadFailed:
        case MemberResult::Damaged:
            Fail(task.member, "Fail to read file in compressed file : " + task.name, true);
            break;
        case MemberResult::WrongSize:
            Fail(task.member, "Size mismatch in compressed file : " + task.name, true);
            break;
        case MemberResult::WrongCrc:
            Fail(task.member, "Checksum mismatch in compressed file : " + task.name, true);
            break;
    }
}

void Extraction::ReadLink(Task& task, MemberReader& reader) {
    const std::optional<uint64_t> offset = DataOffset(task);
    if (!offset) {
        return;
    }
    std::string& text = task.linkText;
    const MemberResult result = reader.Read(
        members[task.member], *offset,
        [&text](const char* data, size_t n) {
            // Keeps at most one byte more than the limit, which is how the next line sees that the
            // text is too long. With 4,000 bytes held and 500 arriving, 97 are added, the size
            // becomes 4,097 and false stops the reader.
            text.append(data,
                        std::min(n, kLongestLink + 1 - std::min(text.size(), kLongestLink + 1)));
            return text.size() <= kLongestLink;
        },
        [this](uint64_t bytes) { return Step(bytes); });
    // A text that was too long or not read to its end leaves this false, and MakeLinks then
    // refuses the link.
    task.linkRead = result == MemberResult::Whole;
    if (result == MemberResult::WrongCrc || result == MemberResult::WrongSize ||
        result == MemberResult::Damaged || result == MemberResult::ReadFailed) {
        Fail(task.member, "Fail to read file in compressed file : " + task.name, true);
    }
}

// Links are made after every file, so that nothing of this archive is
// written through them.
void Extraction::MakeLinks() {
    size_t count = 0;
    for (const Task& task : tasks) {
        if (task.kind != TaskKind::Link || task.superseded) {
            continue;
        }
        if (++count % kPlanStep == 0) {
            job.checkpoint();
        }
        const std::string& text = task.linkText;
        const fs::path folder = utf8::ToPath(task.target).parent_path();
        // A link's text counts from the link's own folder, so that folder is put in front before
        // judging it. For a link in "a/b" with the text "../x", the path checked is "a/b/../x",
        // which stays inside.
        const std::string relative =
            utf8::FromPath(folder.lexically_relative(utf8::ToPath(base))) + "/" + text;
        // The text is stored in the link as it stands, so each form that could be read differently
        // later is refused: an absolute path, a zero byte that would cut it short, and a
        // backslash, which separates folders on Windows.
        const bool confined =
            task.linkRead && !text.empty() && text.find('\0') == std::string::npos &&
            text.find('\\') == std::string::npos && text.front() != '/' && ClimbsOnlyFirst(text) &&
            JoinConfined(baseText, wxString::FromUTF8(relative));
        if (!confined) {
            Fail(task.member, "Refused symbolic link leaving the archive's folder : " + task.name,
                 false);
            continue;
        }
        struct stat info {};
        // lstat sees a link itself and not what it points to, so an old dangling link is found and
        // replaced too.
        if (utf8::lstat(task.target.c_str(), &info) == 0) {
            if (IsKeptFile(task.target)) {
                Fail(task.member, "Refused entry that would replace an archive : " + task.name,
                     false);
                continue;
            }
            // A folder is never removed to make room for a link; the entry fails and the others go
            // on.
            if (S_ISDIR(info.st_mode) || utf8::unlink(task.target.c_str()) != 0) {
                Fail(task.member, "Can't create file on extracting", false);
                continue;
            }
        }
        if (utf8::symlink(text.c_str(), task.target.c_str()) != 0) {
            // Windows gives players no right to make links, and some file
            // systems hold none: the rest of the game is still installed.
            if (errno == EPERM) {
                Note(task.member,
                     "Skipped symbolic link, which this folder cannot hold : " + task.name);
            } else {
                Fail(task.member, "Can't create file on extracting", false);
            }
        }
    }
}

void Extraction::Fail(size_t member, wxString message, bool fatalOne) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back({member, std::move(message), false});
    failed = true;
    // Setting cancel here makes the other helpers stop at their next check instead of finishing
    // the archive.
    if (fatalOne) {
        fatal = true;
        cancel = true;
    }
}

// Leaves failed unset, so an archive with nothing but notes still ends as Done.
void Extraction::Note(size_t member, wxString message) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back({member, std::move(message), true});
}

void Extraction::DeliverProgress() {
    const uint64_t now = writtenBytes.load(std::memory_order_relaxed);
    // Hands over only the growth since the last call, so the caller can add the numbers up, and
    // doesn't call it when nothing was written.
    if (now > reportedBytes) {
        job.written(now - reportedBytes);
        reportedBytes = now;
    }
}

// The log lines come from the calling thread, in archive order.
void Extraction::FlushLog() {
    std::vector<LogLine> taken;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Takes the lines out under the lock and logs them after releasing it. The list is left
        // empty, so a second call doesn't repeat them.
        taken.swap(lines);
    }
    // Helpers finish in no fixed order, so lines are sorted by entry; the stable sort keeps lines
    // of one entry as they were added. Entries 7, 2, 7 come out as 2, 7, 7.
    std::stable_sort(taken.begin(), taken.end(),
                     [](const LogLine& a, const LogLine& b) { return a.member < b.member; });
    for (const LogLine& line : taken) {
        if (line.warning) {
            Logger::WarnLog(line.text);
        } else {
            Logger::ErrorLog(line.text);
        }
    }
}

}  // namespace

// Adds up the unpacked sizes stated in the directory without reading any data. Entries that
// ExtractArchive would refuse or supersede are counted too, so the total can be more than what
// ends up on disk. A result of 0 means either a failure, which is logged, or an archive whose
// entries hold no bytes.
uint64_t ArchiveSize(const wxString& archive) {
    FileDescriptor file(utf8::open(Narrow(archive).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.get(), &info) != 0) {
        Logger::ErrorLog("Failed to open compressed file");
        return 0;
    }
    const std::optional<std::vector<ZipMember>> members =
        ReadZipDirectory(file.get(), static_cast<uint64_t>(info.st_size));
    if (!members) {
        Logger::ErrorLog("Fail to get compressed file information");
        return 0;
    }
    uint64_t total = 0;
    for (const ZipMember& member : *members) {
        total = AddCapped(total, member.uncompressedSize);
    }
    return total;
}

// Each call builds a fresh Extraction, so nothing carries over from one archive to the next, and
// the archive file is closed when the object goes, also when a callback throws.
ExtractResult ExtractArchive(const wxString& archive, const ExtractJob& job) {
    return Extraction(archive, job).Run();
}
