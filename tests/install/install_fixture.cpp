/*
 * Sets up the folders and published versions that install tests run against, runs updates on them
 * and compares the resulting tree with the files expected. Publish writes a version under www and
 * remembers it in versions, where Job looks it up, so a version has to be published before it can
 * be run. Job also starts the server through Server, and Run hands the finished job to RunUpdate.
 * The data and download folders stay the same for the fixture's lifetime, so a later run meets
 * what earlier ones left.
 */
#include "install/install_fixture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace test {

namespace fs = std::filesystem;

InstallFixture::InstallFixture()
    : www(box.Join("www")), data(box.Join("data")), folder(box.Join("download")) {
    fs::create_directories(www);
    fs::create_directories(data);
    fs::create_directories(folder);
}

const PublishedGame& InstallFixture::Publish(const std::string& version,
                                             const std::vector<GameFile>& files,
                                             uint64_t pieceSize) {
    fs::create_directories(www + "/" + version);
    std::vector<std::string> from;
    // Other versions have to begin with a number, since std::stoi throws otherwise; "3" gives just
    // "2".
    if (version != "1") {
        from.push_back(std::to_string(std::stoi(version) - 1));
    }
    // The reference stays valid while other versions are added, as std::map doesn't move its
    // elements; publishing the same version again overwrites the object behind it.
    return versions[version] = PublishGame(www + "/" + version, version, files, pieceSize, from);
}

NginxFileServer& InstallFixture::Server() {
    if (!server) {
        server = std::make_unique<NginxFileServer>(www);
    }
    EXPECT_TRUE(server->Started());
    return *server;
}

UpdateJob InstallFixture::Job(const std::string& version, bool verifyAll) {
    // Throws std::out_of_range for a version that was not published.
    const PublishedGame& game = versions.at(version);
    UpdateJob job;
    job.dataFolder = data;
    job.folder = folder;
    job.manifestBytes = game.manifestBytes;
    job.pieceUrls = PieceUrls(game, Server().Url("/" + version));
    job.verifyAll = verifyAll;
    return job;
}

UpdateResult InstallFixture::Run(const std::string& version, bool verifyAll) {
    return RunUpdate(Job(version, verifyAll));
}

std::string ReadOr(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void ExpectTree(const std::string& folder, const std::vector<GameFile>& files,
                const std::vector<std::string>& extra) {
    std::set<std::string> expected(extra.begin(), extra.end());
    for (const GameFile& file : files) {
        expected.insert(file.path);
        const std::string path = folder + "/" + file.path;
        struct stat info {};
        // lstat does not follow links, so a symbolic link in place of a file fails the S_ISREG
        // check.
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << file.path;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << file.path;
        EXPECT_EQ(info.st_mode & 07777, file.mode) << file.path;
        EXPECT_TRUE(ReadOr(path) == file.content) << file.path << " differs";
    }
    std::set<std::string> present;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // Folders are not compared, only what lies in them.
        if (!entry.is_directory()) {
            present.insert(fs::relative(entry.path(), folder).string());
        }
    }
    EXPECT_EQ(present, expected);
}

std::vector<GameFile> SmallGame() {
    return {
        {"Game/readme.txt", "Read me.\n", 0644, true},
        {"Game/bin/start.sh", "#!/bin/sh\necho started\n", 0755, true},
        {"Game/data/levels/1.map", std::string(20000, 'a') + "level one", 0644, true},
        {"Game/data/levels/2.map", std::string(30000, 'b') + "level two", 0644, true},
        {"Game/data/Ünïcødé ñame.txt", "non-ASCII", 0644, true},
        {"Game/data/music.ogg", Incompressible(150000, 7), 0644, false},
        {"Game/data/empty", "", 0644, true},
        {"Game/data/empty-stored", "", 0600, false},
    };
}

}  // namespace test
