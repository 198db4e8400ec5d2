// tidewell-pack GAME_FOLDER ...: packs, splits and writes the documents.
#pragma once

#include <cstdio>
#include <string>

#include "tools/pack/pack_options.h"

// The archive's file name for a game folder's name, safe in a URL without
// escaping: ASCII letters, digits, "." and "_" kept, every run of anything
// else one "-" (none at the ends); "game" when nothing is left. ".zip" appended.
std::string ArchiveName(const std::string& folderName);

// Raises std::runtime_error with a message for the user; a summary goes to out.
void RunPack(const PackOptions& options, std::FILE* out);
