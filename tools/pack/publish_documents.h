// The game configuration and the language document of a packed game.
#pragma once

#include <string>
#include <vector>

#include "tools/pack/piece_writer.h"

struct PublishedGame {
    std::string title;
    std::string group;    // the files' group: the archive's name
    std::string baseUrl;  // where the pieces are published, without a trailing "/"
    std::vector<PieceWriter::Piece> pieces;
    std::string archive;  // the uncompress target: the first piece
    std::string execute;  // the execute target, relative to the download folder; may be empty
    std::string service;  // report service address; empty: no seeds
};

// game.xml: patch 1.0, one file per piece (its size as "hash"), the
// uncompress and execute actions, the five seeds, the window and its texts.
std::string GameConfigText(const PublishedGame& game);

// language.xml: every interface text in the nine languages, with title as
// S_TITLE in each.
std::string LanguageText(const std::string& title);
