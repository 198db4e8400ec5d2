// Carrying an update through from its journal, and what a start does with
// one that a kill interrupted.
#pragma once

#include <string>

#include "config/game_manifest.h"
#include "install/update_journal.h"

// Moves the staged files of target into place (one rename each), removes the
// files and then the empty folders of from (the installed version; null when
// none was known) that target lacks, gives every member its mode, points the
// record at the new version and removes the journal and the staging folder.
// Every step may run again after a kill. Raises std::runtime_error when a
// step fails; the journal then stays for the next try. Files the player made
// are never removed (a folder holding one stays).
void CompleteUpdate(const std::string& dataFolder, const UpdateJournal& journal,
                    const GameManifest& target, const GameManifest* from);

enum class Recovery {
    Nothing,     // no update was under way
    Completed,   // an update past its journal was carried through
    RolledBack,  // an update that had not reached its journal was thrown away
    Failed,      // the journal could not be carried through (logged); the game must not start
};

// At start, before the game may be started or another update begin.
// Any thread; never throws.
Recovery RecoverUpdate(const std::string& dataFolder);
