/*
 * Brings the download folder to the target manifest's version once an update's journal exists.
 * CompleteUpdate removes what the old version had and the target lacks, moves the staged files in,
 * saves the record, then drops the journal and the staging folder; this order lets a run that was
 * cut short be repeated from the beginning. RecoverUpdate chooses what to do at start: a journal
 * makes it run CompleteUpdate again, while a staging folder without a journal is deleted. Relative
 * paths from the manifests go through Below before the disk is touched.
 */
#include "install/update_commit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "install/install_record.h"
#include "install/installed_path.h"
#include "install/update_plan.h"
#include "kiln/log/logger.h"
#include "platform/utf8_files.h"

namespace {

namespace fs = std::filesystem;

std::string Below(const std::string& folder, const std::string& relative) {
    const std::optional<std::string> path = InstalledPath(folder, relative);
    if (!path) {
        throw std::runtime_error("A path leaves the download folder : " + relative);
    }
    return *path;
}

// Reads errno, so it must come straight after the failing call, or after setting errno by hand as
// MakeOne does.
[[noreturn]] void Raise(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + " : " + std::strerror(errno));
}

// Makes the folders of a relative path below the download folder, one
// component at a time, never through a link.
class FolderMaker {
  public:
    explicit FolderMaker(const std::string& folder) : folder(folder) {}

    void Make(const std::string& relative) {
        // The part grows by one component per turn: "data/maps/a" gives "data", "data/maps", then
        // "data/maps/a". On the last turn slash is npos, so substr takes the whole path and the
        // loop returns before searching on from npos + 1.
        for (size_t slash = relative.find('/');; slash = relative.find('/', slash + 1)) {
            const std::string part = relative.substr(0, slash);
            // Each folder is checked on disk once per FolderMaker, however many members share it.
            if (made.insert(part).second) {
                MakeOne(Below(folder, part));
            }
            if (slash == std::string::npos) {
                return;
            }
        }
    }

    void MakeParents(const std::string& relative) {
        const size_t slash = relative.rfind('/');
        if (slash != std::string::npos) {
            Make(relative.substr(0, slash));
        }
    }

  private:
    static void MakeOne(const std::string& path) {
        struct stat info {};
        // mkdir runs only when lstat reports ENOENT. EEXIST is accepted because the folder may
        // have appeared in between; the second lstat then fills info for the type check below.
        if (utf8::lstat(path.c_str(), &info) != 0 &&
            (errno != ENOENT || (utf8::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) ||
             utf8::lstat(path.c_str(), &info) != 0)) {
            Raise("Can't make the folder", path);
        }
        // lstat describes a link itself, so a link to a folder is refused too. No call has failed
        // at this point, so errno is set for Raise to report.
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            Raise("Not a folder (or a link)", path);
        }
    }

    // A reference: the string given to the constructor must outlive the maker.
    const std::string& folder;
    std::unordered_set<std::string> made;
};

bool Exists(const std::string& path) {
    struct stat info {};
    return utf8::lstat(path.c_str(), &info) == 0;
}

// Files go before folders, since a folder can be removed only once it is empty. Paths already gone
// are passed over, so a repeated run gets through.
void RemoveFiles(const std::string& folder, const UpdatePlan& plan) {
    for (const std::string& relative : plan.remove) {
        const std::string path = Below(folder, relative);
        struct stat info {};
        // A folder now stands where the file was: the player's, left alone.
        if (utf8::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
            utf8::unlink(path.c_str()) != 0 && errno != ENOENT) {
            Raise("Can't remove", path);
        }
    }
    for (const std::string& relative : plan.removeFolders) {
        std::error_code ignored;
        // Only an empty one: what else is in it is the player's.
        fs::remove(utf8::ToPath(Below(folder, relative)), ignored);
    }
}

void PlaceFiles(const std::string& folder, const GameManifest& target) {
    FolderMaker maker(folder);
    for (const ManifestFolder& entry : target.folders) {
        maker.Make(entry.path);
        // The owner's bits are forced on so that files can still be moved in: 0555 becomes 0755.
        utf8::chmod(Below(folder, entry.path).c_str(), static_cast<mode_t>(entry.mode | 0700));
    }
    for (size_t i = 0; i < target.members.size(); ++i) {
        const ManifestMember& member = target.members[i];
        const std::string staged = StagedFile(folder, i);
        const std::string path = Below(folder, member.path);
        // No staged file means that the member was not fetched or that an earlier run has already
        // moved it; what stands at its path is then kept.
        if (Exists(staged)) {
            maker.MakeParents(member.path);
            std::error_code error;
            fs::rename(utf8::ToPath(staged), utf8::ToPath(path), error);
            if (error) {
                throw std::runtime_error("Can't move " + staged + " to " + path + " : " +
                                         error.message());
            }
        }
        // Done for unstaged members as well, so a member whose mode alone changed still gets it.
        // The mask drops the file type bits: 0100644 compares as 0644. Links are skipped, because
        // chmod would act on what they point to.
        struct stat info {};
        if (utf8::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            (info.st_mode & 07777) != member.mode) {
            utf8::chmod(path.c_str(), static_cast<mode_t>(member.mode));
        }
    }
}

}  // namespace

void CompleteUpdate(const std::string& dataFolder, const UpdateJournal& journal,
                    const GameManifest& target, const GameManifest* from) {
    UpdatePlan plan;
    if (from != nullptr) {
        PlanRemovals(target, *from, plan);
    }
    // Removal comes first: where a path changes from file to folder, the old file would make
    // FolderMaker fail, and an old folder would block the rename of a new file.
    RemoveFiles(journal.folder, plan);
    PlaceFiles(journal.folder, target);
    // The record is saved while the journal still exists. A kill between these two lines only
    // makes the next start repeat the steps; with the order reversed, the record could keep naming
    // the old version over new files.
    SaveRecordOf(dataFolder, journal.folder, journal.manifestCopy);
    RemoveUpdateJournal(dataFolder);
    std::error_code ignored;
    fs::remove_all(utf8::ToPath(StagingFolder(journal.folder)), ignored);
}

Recovery RecoverUpdate(const std::string& dataFolder) {
    try {
        if (const std::optional<UpdateJournal> journal = ReadUpdateJournal(dataFolder)) {
            const GameManifest target = LoadManifestCopy(dataFolder, journal->manifestCopy);
            // Once the record names the new version, the old copy is gone and
            // so are the old files.
            std::optional<GameManifest> from;
            if (!journal->fromCopy.empty() && journal->fromCopy != journal->manifestCopy) {
                try {
                    from = LoadManifestCopy(dataFolder, journal->fromCopy);
                } catch (const std::exception&) {
                }
            }
            CompleteUpdate(dataFolder, *journal, target, from ? &*from : nullptr);
            Logger::WarnLog("Completed an interrupted update to version " +
                            wxString::FromUTF8(target.version));
            return Recovery::Completed;
        }
        // Without a journal, either no staged file was moved or all were and the record was saved,
        // so the staging folder can go in both cases.
        const std::optional<InstallRecord> record = LoadInstallRecord(dataFolder);
        if (record && Exists(StagingFolder(record->folder))) {
            std::error_code ignored;
            fs::remove_all(utf8::ToPath(StagingFolder(record->folder)), ignored);
            Logger::WarnLog("Threw away an interrupted update");
            return Recovery::RolledBack;
        }
    } catch (const std::exception& error) {
        Logger::ErrorLog("Can't complete an interrupted update : " +
                         wxString::FromUTF8(error.what()));
        return Recovery::Failed;
    }
    return Recovery::Nothing;
}
