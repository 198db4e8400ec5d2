// Headless driver for bench/update.sh: the install engine without a window.
//
//   tidewell_update_bench update DATA_FOLDER DOWNLOAD_FOLDER MANIFEST PIECE_BASE_URL
//   tidewell_update_bench verify DATA_FOLDER
//
// Prints one line of "key=value" pairs: members fetched, bytes received and
// seconds for an update; bytes hashed and seconds for a verification.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <wx/init.h>

#include "config/game_manifest.h"
#include "install/game_update.h"
#include "install/install_record.h"

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs only once main has seen argc == 6, so argv[2] to argv[5] exist. The exit status is 0 only
// for UpdateOutcome::Done.
int Update(char** argv) {
    std::ostringstream manifest;
    // A manifest that cannot be opened leaves the stream empty, and the empty text is what
    // ReadGameManifest then gets.
    manifest << std::ifstream(argv[4], std::ios::binary).rdbuf();
    UpdateJob job;
    job.dataFolder = argv[2];
    job.folder = argv[3];
    job.manifestBytes = manifest.str();
    // The urls are pushed in the order of the manifest's pieces, so the url at index i belongs to
    // piece i. One slash is added each time, so the base is given without a trailing one.
    for (const ManifestPiece& piece : ReadGameManifest(job.manifestBytes).pieces) {
        job.pieceUrls.push_back(std::string(argv[5]) + "/" + piece.name);
    }
    // Started after the manifest is read, so the seconds cover RunUpdate alone.
    const auto start = std::chrono::steady_clock::now();
    const UpdateResult result = RunUpdate(job);
    std::printf("outcome=%d members=%zu bytes=%llu seconds=%.3f\n",
                static_cast<int>(result.outcome), result.members,
                static_cast<unsigned long long>(result.fetchedBytes), Since(start));
    return result.outcome == UpdateOutcome::Done ? 0 : 1;
}

int Verify(char** argv) {
    const auto start = std::chrono::steady_clock::now();
    // Keeps the second argument of the latest progress call; it stays 0 if no call comes.
    uint64_t total = 0;
    VerifyOptions options;
    options.progress = [&total](uint64_t, uint64_t all) { total = all; };
    const auto states = VerifyInstalled(argv[2], options);
    // Without states there is nothing to count: no line is printed and the status is 1.
    if (!states) {
        return 1;
    }
    size_t intact = 0;
    for (const FileState state : *states) {
        intact += state == FileState::Intact;
    }
    std::printf("files=%zu intact=%zu bytes=%llu seconds=%.3f\n", states->size(), intact,
                static_cast<unsigned long long>(total), Since(start));
    // An empty list counts as intact, since 0 equals 0.
    return intact == states->size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    wxInitializer toolkit(argc, argv);
    const std::string command = argc > 1 ? argv[1] : "";
    // argc includes the program's name, so four operands after the command make 6.
    if (command == "update" && argc == 6) {
        return Update(argv);
    }
    if (command == "verify" && argc == 3) {
        return Verify(argv);
    }
    std::fprintf(stderr,
                 "usage: %s update DATA DOWNLOAD MANIFEST PIECE_BASE_URL | verify DATA\n",
                 argv[0]);
    return 64;
}
