// Started by the process-start tests: writes "marker" into its working folder
// with its arguments count and whether it leads its own session.
#include <unistd.h>

#include <cstdio>

int main(int argc, char**) {
    FILE* file = std::fopen("marker.tmp", "w");
    if (!file) {
        return 1;
    }
    std::fprintf(file, "args=%d session=%s\n", argc - 1, getsid(0) == getpid() ? "own" : "shared");
    std::fclose(file);
    // Renamed so the test never reads half a file.
    return std::rename("marker.tmp", "marker") == 0 ? 0 : 1;
}
