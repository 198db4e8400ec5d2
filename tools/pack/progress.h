// Progress of long work on standard error: a bar that redraws itself on a
// terminal, a plain line every tenth of the work otherwise (logs, CI).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class Progress {
  public:
    // total: the amount of work in bytes; 0 shows no percentage.
    Progress(std::string label, uint64_t total, std::FILE* out = stderr);
    // Terminal or not; for tests.
    Progress(std::string label, uint64_t total, std::FILE* out, bool terminal);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Advance(uint64_t bytes);
    // Draws the last state and ends the line.
    void Finish();

  private:
    void Draw(bool last);

    std::string label;
    uint64_t total;
    uint64_t done = 0;
    std::FILE* out;
    bool terminal;
    bool finished = false;
    int lastTenth = -1;
    std::chrono::steady_clock::time_point lastDraw{};
};

// "1.5 GiB", "12.0 MiB", "512 B".
std::string FormatBytes(uint64_t bytes);
