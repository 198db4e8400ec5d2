/*
 * Works out what is installed at start and where the pieces of an update are to be read from. An
 * interrupted update is settled before the record is read, since the record decides which version
 * counts as installed.
 */
#include "install/installed_game.h"

#include <algorithm>

#include "install/update_plan.h"

std::optional<InstalledGame> FindInstalledGame(const std::string& dataFolder,
                                               const std::string& manifestSha256,
                                               Recovery& recovery) {
    recovery = RecoverUpdate(dataFolder);
    if (recovery == Recovery::Failed) {
        return std::nullopt;
    }
    std::optional<InstallRecord> record = LoadInstallRecord(dataFolder);
    if (!record) {
        return std::nullopt;
    }
    InstalledGame game;
    // The recorded manifest is passed on both sides, so the installation is compared with itself
    // and not with a newer version.
    const std::vector<bool> present =
        IntactByRecord(record->folder, record->manifest, record->manifest);
    game.whole = std::all_of(present.begin(), present.end(), [](bool is) { return is; });
    game.current = record->manifestCopy == ManifestCopyNameOf(manifestSha256);
    // Moved last, because the lines above still read the record.
    game.record = std::move(*record);
    return game;
}

std::vector<std::string> PieceUrlsFor(const std::vector<ManifestPiece>& pieces,
                                      const std::vector<std::string>& fileUrls,
                                      const std::string& manifestUrl) {
    // The part after the last slash, without query or fragment: "a/b/data.zip?x=1" gives
    // "data.zip". Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // kept.
    const auto lastPart = [](const std::string& url) {
        const std::string path = url.substr(0, url.find_first_of("?#"));
        return path.substr(path.rfind('/') + 1);
    };
    const std::string base = manifestUrl.substr(0, manifestUrl.rfind('/') + 1);
    std::vector<std::string> urls;
    for (const ManifestPiece& piece : pieces) {
        const auto named =
            std::find_if(fileUrls.begin(), fileUrls.end(),
                         [&](const std::string& url) { return lastPart(url) == piece.name; });
        urls.push_back(named != fileUrls.end() ? *named : base + piece.name);
    }
    return urls;
}
