// Runs one real join for the kill tests, in a process of its own:
//
//   tidewell_join_child FIRST_PIECE COPY_STEP RELEASE_STEP HOLD_AT
//
// At the HOLD_AT-th stop check (never for 0) it writes "held" to standard
// output and sleeps, so that the test can kill it at a known point; without a
// hold every check sleeps a millisecond, so that a kill after a delay lands
// somewhere inside the join. Exit code 0 when the join succeeded.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <wx/init.h>

#include "download/archive_join.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FIRST_PIECE COPY_STEP RELEASE_STEP HOLD_AT\n", argv[0]);
        return 64;
    }
    wxInitializer toolkit(argc, argv);
    JoinSteps steps;
    steps.copy = std::strtoull(argv[2], nullptr, 10);
    steps.release = static_cast<off_t>(std::strtoll(argv[3], nullptr, 10));
    const long holdAt = std::strtol(argv[4], nullptr, 10);
    long checks = 0;
    const bool joined = JoinPieces(
        wxString::FromUTF8(argv[1]),
        [&] {
            if (holdAt == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (++checks == holdAt) {
                std::printf("held\n");
                std::fflush(stdout);
                // The test kills the process long before this ends.
                std::this_thread::sleep_for(std::chrono::seconds(60));
            }
        },
        steps);
    return joined ? 0 : 1;
}
