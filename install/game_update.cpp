/*
 * Brings a game folder to the version a manifest describes and turns failures into an outcome. Run
 * first settles an interrupted update, then plans, checks the free space, fetches members into a
 * staging folder, writes the journal and applies it. The journal divides the work: an exception
 * before it makes RunUpdate discard the staging folder, while one after it leaves the staged files
 * for a later completion. VerifyInstalled only hashes what the install record lists.
 */
#include "install/game_update.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "install/install_record.h"
#include "install/member_fetcher.h"
#include "install/piece_stream.h"
#include "install/update_commit.h"
#include "install/update_journal.h"
#include "install/update_plan.h"
#include "kiln/log/logger.h"
#include "platform/utf8_files.h"

namespace {

namespace fs = std::filesystem;

// The journal, the record and the folders' entries, beside the new files.
constexpr uint64_t kBookkeepingBytes = uint64_t{1} << 20;

// Leaves Run from any depth when the caller asks to stop. It has no std::exception base, so only
// its own handler in RunUpdate catches it.
struct Abandoned {};

// f_bavail leaves out the blocks reserved for the superuser and counts in units of f_frsize: 1000
// blocks of 4096 are 4096000 bytes. The cast comes first so that the product is computed in 64
// bits.
uint64_t FreeBytes(const std::string& folder) {
    struct statvfs info {};
    if (utf8::statvfs(folder.c_str(), &info) != 0) {
        throw std::runtime_error("Can't read the free space of " + folder);
    }
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

void RemoveStaging(const std::string& folder) {
    std::error_code ignored;
    fs::remove_all(utf8::ToPath(StagingFolder(folder)), ignored);
}

void MakeStaging(const std::string& folder) {
    RemoveStaging(folder);
    std::error_code error;
    fs::create_directories(utf8::ToPath(StagingFolder(folder)), error);
    if (error) {
        throw std::runtime_error("Can't make " + StagingFolder(folder) + " : " + error.message());
    }
}

// Member by member only from the versions the publisher lists (or the same
// version); from any other, every member is fetched.
bool Updates(const GameManifest& target, const GameManifest& installed) {
    return installed.version == target.version ||
           std::find(target.updatesFrom.begin(), target.updatesFrom.end(), installed.version) !=
               target.updatesFrom.end();
}

// One run of a job. The result and the committed flag live here, not in Run, so that RunUpdate can
// still read them after an exception has left Run.
class Update {
  public:
    explicit Update(const UpdateJob& job) : job(job) {}

    UpdateResult Run() {
        // Comes before the record is loaded, because completing an earlier update can change both
        // the files and the record.
        if (RecoverUpdate(job.dataFolder) == Recovery::Failed) {
            return Fail(UpdateOutcome::Failed, "an interrupted update could not be completed");
        }
        const GameManifest target = ReadGameManifest(job.manifestBytes);
        const std::optional<InstallRecord> record = LoadInstallRecord(job.dataFolder);
        // A record for another folder says nothing about this one and counts as no installation.
        // The pointer leads into record, which must live as long as it is used.
        const GameManifest* installed =
            record && record->folder == job.folder ? &record->manifest : nullptr;
        const UpdatePlan plan = PlanUpdate(target, installed, Intact(target, installed));
        // With newBytes 3000000 and a manifest of 20000 bytes, 4068576 bytes must be free. This is
        // tested before staging is touched, so DiskFull here costs no download.
        result.neededBytes = plan.newBytes + job.manifestBytes.size() + kBookkeepingBytes;
        if (FreeBytes(job.folder) < result.neededBytes) {
            return Fail(UpdateOutcome::DiskFull, "not enough free space in " + job.folder);
        }
        MakeStaging(job.folder);
        PieceStream stream(target.pieces, job.pieceUrls, job.abandon);
        MemberFetch fetch;
        fetch.staged = [this](size_t index) { return StagedFile(job.folder, index); };
        fetch.fetched = [this, &plan](uint64_t bytes) {
            job.progress(UpdateStage::Fetching, bytes, plan.fetchBytes);
        };
        const std::vector<size_t> failed = FetchMembers(stream, target, plan.fetch, fetch);
        // Taken before the test for failed members, so that a damaged download also reports its
        // traffic.
        result.fetchedBytes = stream.Received();
        result.members = plan.fetch.size();
        if (!failed.empty()) {
            // A return from Run passes by the cleanup in RunUpdate, so staging is removed here.
            RemoveStaging(job.folder);
            return Fail(UpdateOutcome::Damaged,
                        "damaged download of " + target.members[failed.front()].path);
        }
        // The last time Run asks: once the journal is written, the update is to be completed, not
        // given up.
        if (job.abandon()) {
            throw Abandoned{};
        }
        job.progress(UpdateStage::Applying, 0, 1);
        // The manifest copy is saved before the journal that names it is written. A non-null
        // installed implies that record holds a value; with no installation the old copy's name
        // stays empty.
        const UpdateJournal journal{job.folder, SaveManifestCopy(job.dataFolder, job.manifestBytes),
                                    installed ? record->manifestCopy : std::string()};
        WriteUpdateJournal(job.dataFolder, journal);
        // Set before CompleteUpdate, which may throw: RunUpdate would otherwise delete staged
        // files that the journal still needs.
        committed = true;
        CompleteUpdate(job.dataFolder, journal, target, installed);
        job.progress(UpdateStage::Applying, 1, 1);
        result.outcome = UpdateOutcome::Done;
        return result;
    }

    // Replaces only the outcome and message; byte and member counts gathered so far stay in the
    // result.
    UpdateResult Fail(UpdateOutcome outcome, const std::string& message) {
        result.outcome = outcome;
        result.message = message;
        return result;
    }

    // Past the journal, what was begun is completed at the next start.
    bool Committed() const { return committed; }

  private:
    // Tells the plan which target members can stay, in the target's order. Without verifyAll no
    // file goes through VerifyFiles; if there is no installation, or one the manifest does not
    // update from, every answer is false.
    std::vector<bool> Intact(const GameManifest& target, const GameManifest* installed) {
        if (!job.verifyAll) {
            return installed && Updates(target, *installed)
                       ? IntactByRecord(job.folder, *installed, target)
                       : std::vector<bool>(target.members.size(), false);
        }
        VerifyOptions options;
        options.threads = job.threads;
        options.progress = [this](uint64_t done, uint64_t total) {
            job.progress(UpdateStage::Checking, done, total);
        };
        options.abandon = job.abandon;
        const std::optional<std::vector<FileState>> states =
            VerifyFiles(job.folder, target.members, options);
        // No states means a stop, not damage; taking it for damage would fetch every member.
        if (!states) {
            throw Abandoned{};
        }
        return IntactByStates(*states);
    }

    const UpdateJob& job;
    UpdateResult result;
    bool committed = false;
};

}  // namespace

UpdateResult RunUpdate(const UpdateJob& job) {
    Update update(job);
    UpdateOutcome outcome = UpdateOutcome::Failed;
    std::string message;
    try {
        return update.Run();
    } catch (const Abandoned&) {
        outcome = UpdateOutcome::Abandoned;
        message = "abandoned";
    } catch (const std::system_error& error) {
        // This handler must stand before the one for std::exception, which would also catch a
        // system_error and lose its code, and with it the full disk.
        outcome = error.code().value() == ENOSPC ? UpdateOutcome::DiskFull : UpdateOutcome::Failed;
        message = error.what();
    } catch (const std::exception& error) {
        // The stream fails its request when asked to give up.
        outcome = job.abandon() ? UpdateOutcome::Abandoned : UpdateOutcome::Failed;
        message = error.what();
    }
    if (!update.Committed()) {
        RemoveStaging(job.folder);
    }
    Logger::ErrorLog("Update failed : " + wxString::FromUTF8(message));
    return update.Fail(outcome, message);
}

std::optional<std::vector<FileState>> VerifyInstalled(const std::string& dataFolder,
                                                      const VerifyOptions& options) {
    const std::optional<InstallRecord> record = LoadInstallRecord(dataFolder);
    if (!record) {
        return std::nullopt;
    }
    // The local record is passed by reference, which holds because VerifyFiles joins its threads
    // before it returns.
    return VerifyFiles(record->folder, record->manifest.members, options);
}
