// Process-wide library set-up that must precede everything else.
#pragma once

// Construction registers the toolkit's image handlers and its internet
// file-system handler and initialises libcurl for the process; destruction
// cleans libcurl up. GUI thread only, before any other thread exists.
class Libraries {
  public:
    Libraries();
    ~Libraries();
    Libraries(const Libraries&) = delete;
    Libraries& operator=(const Libraries&) = delete;
};
