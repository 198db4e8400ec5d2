// tidewell-pack publish: versions side by side on the server, and channels
// whose pointer document (the game configuration a downloader is built with)
// is moved from one version to the next.
#pragma once

#include <cstdio>
#include <string>

#include "tools/pack/pack_options.h"

// Publishes into the server's folder options.outFolder, whose address is
// options.baseUrl:
// - versions/VERSION/: the game packed as RunPack does, its pieces'
//   addresses below baseUrl/versions/VERSION (a version already packed there
//   is not packed again: the channel is pointed at it);
// - channels/CHANNEL/game.xml and language.xml: copies of that version's,
//   each replaced whole (atomically), game.xml last; history.txt lists the
//   versions the channel had, oldest first.
// Without updatesFrom, the version updates every version of the channel's
// history. With rollback (no game folder), the channel goes back to the
// version before its last, which leaves the history. Raises
// std::runtime_error with a message for the user: a version or channel that
// is not a plain name, a version the channel already had.
void RunPublish(const PackOptions& options, const std::string& channel, bool rollback,
                std::FILE* out);
