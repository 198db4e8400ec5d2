// Publishing a set of files made in a staging folder: all of them or none.
#pragma once

#include <string>
#include <vector>

// Moves the files names (in this order) from staging into publish, both
// folders on one file system. A file of that name already in publish, and
// every file of removed there, is first moved aside into staging, so that
// when a move fails every move made so far is undone and publish is left as
// it was; what was moved aside goes with staging. Raises std::runtime_error
// naming the move that failed.
void PublishStaged(const std::string& staging, const std::string& publish,
                   const std::vector<std::string>& names, const std::vector<std::string>& removed);
