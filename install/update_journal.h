// The update journal ("update.xml" in the data folder): once it exists, every
// new file of an update lies verified in the staging folder, and the update
// is carried through (again after a kill) until the record names the new
// version; before it exists, the staging folder is thrown away.
#pragma once

#include <optional>
#include <string>

struct UpdateJournal {
    std::string folder;        // the download folder
    std::string manifestCopy;  // the new version's manifest copy (install_record.h)
    std::string fromCopy;      // the installed version's; empty when none was known
};

// The folder below the download folder where an update stages its files
// (on the same file system, so each moves into place by one rename).
std::string StagingFolder(const std::string& folder);
// The staged file of member index of the new manifest.
std::string StagedFile(const std::string& folder, size_t index);

// Writes the journal atomically: the point from which the update completes.
// Raises std::runtime_error.
void WriteUpdateJournal(const std::string& dataFolder, const UpdateJournal& journal);
// Nothing when there is no journal; raises std::runtime_error when there is
// one that cannot be read.
std::optional<UpdateJournal> ReadUpdateJournal(const std::string& dataFolder);
void RemoveUpdateJournal(const std::string& dataFolder);
