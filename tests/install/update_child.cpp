// Runs one real update for the kill tests, in a process of its own:
//
//   tidewell_update_child DATA_FOLDER DOWNLOAD_FOLDER MANIFEST PIECE_BASE_URL
//
// Writes "applying" to standard output when the journal is about to be
// written, and "done <outcome>" at the end. Exit code 0 when the update is done.
// With TIDEWELL_FILL_DISK=PATH set, the first bytes fetched make PATH take
// every byte left on its disk, as another program might while the update runs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <wx/init.h>

#include "config/game_manifest.h"
#include "install/game_update.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER DOWNLOAD_FOLDER MANIFEST PIECE_BASE_URL\n",
                     argv[0]);
        return 64;
    }
    wxInitializer toolkit(argc, argv);
    std::ostringstream manifest;
    manifest << std::ifstream(argv[3], std::ios::binary).rdbuf();
    UpdateJob job;
    job.dataFolder = argv[1];
    job.folder = argv[2];
    job.manifestBytes = manifest.str();
    for (const ManifestPiece& piece : ReadGameManifest(job.manifestBytes).pieces) {
        job.pieceUrls.push_back(std::string(argv[4]) + "/" + piece.name);
    }
    const char* fill = std::getenv("TIDEWELL_FILL_DISK");
    job.progress = [fill](UpdateStage stage, uint64_t done, uint64_t) {
        static bool filled = false;
        if (stage == UpdateStage::Fetching && fill != nullptr && !filled) {
            filled = true;
            std::ofstream filler(fill, std::ios::binary);
            const std::string block(1 << 16, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        if (stage == UpdateStage::Applying && done == 0) {
            std::printf("applying\n");
            std::fflush(stdout);
        }
    };
    const UpdateResult result = RunUpdate(job);
    std::printf("done %d %s\n", static_cast<int>(result.outcome), result.message.c_str());
    return result.outcome == UpdateOutcome::Done ? 0 : 1;
}
