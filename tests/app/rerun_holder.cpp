// Holds the single-instance guard for a key until its standard input closes.
// Prints "held" or "refused" on one line first.
#include <unistd.h>
#include <cstdio>

#include "app/rerun_protector.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: rerun_holder KEY\n", stderr);
        return 2;
    }
    RerunProtector guard;
    const bool held = guard.Acquire(wxString::FromUTF8(argv[1]));
    std::puts(held ? "held" : "refused");
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return held ? 0 : 1;
}
