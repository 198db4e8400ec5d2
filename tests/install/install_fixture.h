// A game's versions published under nginx, and the folders of one player.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "install/game_update.h"
#include "install/published_game.h"
#include "support/nginx_file_server.h"
#include "support/sandbox.h"

namespace test {

class InstallFixture {
  public:
    InstallFixture();

    // Publishes files as version under www/<version>, updating from the
    // version before it ("1" from none, "2" from "1", ...).
    const PublishedGame& Publish(const std::string& version, const std::vector<GameFile>& files,
                                 uint64_t pieceSize = 64 << 10);
    // Serves www (started on first use).
    NginxFileServer& Server();

    // A job that brings the player's folder to version.
    UpdateJob Job(const std::string& version, bool verifyAll = false);
    UpdateResult Run(const std::string& version, bool verifyAll = false);

    const std::string& Data() const { return data; }
    const std::string& Folder() const { return folder; }
    std::string Installed(const std::string& relative) const { return folder + "/" + relative; }
    Sandbox& Box() { return box; }

  private:
    Sandbox box;
    std::string www;
    std::string data;
    std::string folder;
    std::map<std::string, PublishedGame> versions;
    std::unique_ptr<NginxFileServer> server;
};

// Every file of files is in folder with its content and mode; extra lists
// other files that must be there (the player's); nothing else is.
void ExpectTree(const std::string& folder, const std::vector<GameFile>& files,
                const std::vector<std::string>& extra = {});

// Content of a file, or "<missing>".
std::string ReadOr(const std::string& path);

// A small game with nested folders, a non-ASCII name, an executable, a
// stored incompressible file running across pieces and an empty file.
std::vector<GameFile> SmallGame();

}  // namespace test
