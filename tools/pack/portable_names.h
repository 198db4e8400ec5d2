// The names of a game that some player's system would not install as written.
#pragma once

#include <string>
#include <vector>

// Checks the archive's paths ("/" separated, UTF-8, the top folder first).
// Refused always: a backslash (every extraction reads it as a folder
// separator, so "a\b.txt" would replace "a/b.txt") and control characters
// (XML, so the manifest, cannot hold most of them). Refused unless allowNonPortable (a game
// for Linux players only): the names Windows does not keep
// (WindowsNameFault), two paths that differ only in letter case, and paths
// over 260 characters. Raises std::runtime_error listing the first faults,
// each with its reason.
void CheckPortableNames(const std::vector<std::string>& paths, bool allowNonPortable);
