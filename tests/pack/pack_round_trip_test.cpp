// A game folder packed by tidewell-pack, served on 127.0.0.1 and installed by
// the program's own download and extraction workers arrives byte for byte,
// with its folders, modes and names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "download/download_item.h"
#include "download/download_thread.h"
#include "download/thread.h"
#include "download/uncompress_thread.h"
#include "download/worker_events.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "tools/pack/check_command.h"
#include "tools/pack/pack_command.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Large enough to span several pieces before compression; sparse, so the
// test costs no disk for it.
constexpr uint64_t kSparseSize = uint64_t{192} << 20;

std::string RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

bool SameContent(const fs::path& a, const fs::path& b) {
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() ||
            !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) {
            return false;
        }
    }
    return left.eof() && right.eof();
}

// Compression method of every entry of the archive that the pieces join to.
std::map<std::string, int> Methods(const std::string& archive) {
    std::map<std::string, int> methods;
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr) {
        return methods;
    }
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) ==
            UNZ_OK) {
            methods[name] = static_cast<int>(info.compression_method);
        }
    }
    unzClose(zip);
    return methods;
}

template <typename Worker>
struct WorkerSlot {
    Worker* worker = nullptr;
    wxCriticalSection guard;
    Worker* Pointer() {
        wxCriticalSectionLocker lock(guard);
        return worker;
    }
    bool WaitEnd() {
        return test::WaitFor([this] { return Pointer() == nullptr; }, 120s);
    }
};

class Sink : public wxEvtHandler {
  public:
    void QueueEvent(wxEvent* event) override {
        std::unique_ptr<wxEvent> owned(event);
        auto* thread = dynamic_cast<wxThreadEvent*>(event);
        std::lock_guard lock(mutex);
        if (thread) {
            ids.push_back(thread->GetId());
            kinds.push_back(static_cast<int32_t>(thread->GetPayload<Status>().kind));
            messages.push_back(thread->GetPayload<Status>().message);
        }
    }
    std::vector<int> Ids() {
        std::lock_guard lock(mutex);
        return ids;
    }
    std::vector<wxString> Messages() {
        std::lock_guard lock(mutex);
        return messages;
    }

  private:
    std::mutex mutex;
    std::vector<int> ids;
    std::vector<int32_t> kinds;
    std::vector<wxString> messages;
};

class PackRoundTrip : public testing::Test {
  protected:
    void MakeGame() {
        game = fs::path(box.Path()) / "Über Game";
        box.WriteFile("Über Game/bin/start.sh", "#!/bin/sh\necho started\n");
        box.WriteFile("Über Game/data/maps/deep/nested/level1.map", std::string(50000, 'm'));
        box.WriteFile("Über Game/data/日本語/テキスト.txt", "こんにちは\n");
        box.WriteFile("Über Game/data/noise.bin", RandomBytes(3 << 20, 7));
        box.WriteFile("Über Game/data/art.png", RandomBytes(200000, 8));
        box.WriteFile("Über Game/secret/key.txt", "only the owner\n");
        box.WriteFile("Über Game/empty.txt", "");
        fs::create_directories(game / "saves" / "empty folder");
        ::chmod((game / "bin/start.sh").c_str(), 0755);
        ::chmod((game / "secret/key.txt").c_str(), 0600);
        ::chmod((game / "secret").c_str(), 0700);
        const fs::path sparse = game / "data/world.pak";
        {
            std::ofstream out(sparse, std::ios::binary);
            out << "head";
        }
        fs::resize_file(sparse, kSparseSize);
        std::fstream tail(sparse, std::ios::binary | std::ios::in | std::ios::out);
        tail.seekp(static_cast<std::streamoff>(kSparseSize - 4));
        tail << "tail";
    }

    test::Sandbox box;
    fs::path game;
};

TEST_F(PackRoundTrip, ThePackedGameInstallsByteIdentical) {
    MakeGame();
    test::TestServer server;
    const int port = server.Start();
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/cdn";
    const fs::path publish = fs::path(box.Path()) / "publish";
    PackOptions options;
    options.gameFolder = game.string();
    options.baseUrl = base;
    options.pieceSize = 1 << 20;
    options.outFolder = publish.string();
    options.execute = "bin/start.sh";
    options.title = "Über Game";
    RunPack(options, stdout);

    // Publish: every file of the folder, as a plain server would.
    for (const auto& item : fs::directory_iterator(publish)) {
        server.ServeBytes("/cdn/" + item.path().filename().string(),
                          test::Sandbox::ReadFile(item.path().string()));
    }
    const std::vector<PublishedFile> files = ReadPublishedFiles(base + "/game.xml");
    ASSERT_GT(files.size(), 1u) << "the archive should span several 1 MiB pieces";
    for (const PublishedFile& file : files) {
        EXPECT_TRUE(CheckPublishedFile(file).empty()) << file.url;
    }

    // Download every piece with the program's worker.
    const fs::path downloads = fs::path(box.Path()) / "downloads";
    fs::create_directories(downloads);
    std::vector<std::shared_ptr<DownloadItem>> items;
    for (const PublishedFile& file : files) {
        const std::string name = file.url.substr(file.url.rfind('/') + 1);
        items.push_back(std::make_shared<DownloadItem>(
            "game", name, wxString::FromUTF8((downloads / name).string()),
            wxString::FromUTF8(file.url), std::stoull(file.hash), 0));
    }
    Sink downloadSink;
    WorkerSlot<DownloadThread> download;
    download.worker = new DownloadThread(&items, &downloadSink, &download.worker, &download.guard,
                                         wxString::FromUTF8(base + "/game.xml"));
    ASSERT_TRUE(Threader(&download.worker, &download.guard).Run());
    ASSERT_TRUE(download.WaitEnd());
    items.clear();
    const std::vector<int> downloadIds = downloadSink.Ids();
    ASSERT_FALSE(downloadIds.empty());
    ASSERT_EQ(downloadIds.back(), ID_DOWNLOAD_COMPLETE);

    // Joined, the pieces are one archive: deflate where it pays, stored for
    // already compressed data.
    {
        std::ofstream joined(box.Join("joined.zip"), std::ios::binary);
        for (const PublishedFile& file : files) {
            joined << test::Sandbox::ReadFile(
                (downloads / file.url.substr(file.url.rfind('/') + 1)).string());
        }
    }
    const auto methods = Methods(box.Join("joined.zip"));
    EXPECT_EQ(methods.at("Über Game/data/art.png"), 0);
    EXPECT_EQ(methods.at("Über Game/data/noise.bin"), 0);
    EXPECT_EQ(methods.at("Über Game/data/world.pak"), Z_DEFLATED);
    EXPECT_EQ(methods.at("Über Game/saves/empty folder/"), 0);

    // Install with the program's extraction worker, on the configured target.
    const std::string first = files.front().url.substr(files.front().url.rfind('/') + 1);
    Sink extractSink;
    WorkerSlot<UncompressThread> extract;
    extract.worker = new UncompressThread({wxString::FromUTF8((downloads / first).string())},
                                          &extractSink, &extract.worker, &extract.guard,
                                          "Installing", wxString::FromUTF8(downloads.string()));
    ASSERT_TRUE(Threader(&extract.worker, &extract.guard).Run());
    ASSERT_TRUE(extract.WaitEnd());
    ASSERT_EQ(extractSink.Ids().back(), ID_EXTRACT_COMPLETE);
    EXPECT_EQ(extractSink.Messages().back(), "") << "an archive failed to extract";

    const fs::path installed = downloads / "Über Game";
    size_t compared = 0;
    for (const auto& item : fs::recursive_directory_iterator(game)) {
        const fs::path relative = fs::relative(item.path(), game);
        const fs::path copy = installed / relative;
        SCOPED_TRACE(relative.string());
        ASSERT_TRUE(fs::exists(fs::symlink_status(copy)));
        EXPECT_EQ(ModeOf(copy) & (S_IFMT | 0777), ModeOf(item.path()) & (S_IFMT | 0777));
        if (item.is_regular_file()) {
            EXPECT_TRUE(SameContent(item.path(), copy));
        }
        ++compared;
    }
    EXPECT_GE(compared, 15u);
    // Nothing is installed that the game folder does not hold.
    size_t installedCount = 0;
    for (auto it = fs::recursive_directory_iterator(installed);
         it != fs::recursive_directory_iterator(); ++it) {
        ++installedCount;
    }
    EXPECT_EQ(installedCount, compared);
}

TEST_F(PackRoundTrip, ARepackReplacesTheSetAndLeavesNoStalePiece) {
    box.WriteFile("g/big.bin", RandomBytes(3 << 20, 1));
    const fs::path publish = fs::path(box.Path()) / "publish";
    PackOptions options;
    options.gameFolder = box.Join("g");
    options.baseUrl = "http://cdn.example/g";
    options.pieceSize = 1 << 20;
    options.outFolder = publish.string();
    RunPack(options, stdout);
    ASSERT_TRUE(fs::exists(publish / "g.zip.004"));

    fs::resize_file(box.Join("g/big.bin"), 1000);
    RunPack(options, stdout);
    EXPECT_TRUE(fs::exists(publish / "g.zip.001"));
    EXPECT_FALSE(fs::exists(publish / "g.zip.002"));
    EXPECT_FALSE(fs::exists(publish / "g.zip.004"));
    for (const auto& item : fs::directory_iterator(publish)) {
        EXPECT_EQ(item.path().filename().string().rfind(".tidewell-pack", 0), std::string::npos)
            << "staging left behind";
    }
    EXPECT_EQ(test::Sandbox::ReadFile((publish / "game.xml").string())
                  .find("http://cdn.example/g/g.zip.002"),
              std::string::npos);
}

TEST(PackArchiveName, IsSafeInAUrl) {
    EXPECT_EQ(ArchiveName("My Game"), "My-Game.zip");
    EXPECT_EQ(ArchiveName("Über  Spiel!"), "ber-Spiel.zip");
    EXPECT_EQ(ArchiveName("game_2.0-beta"), "game_2.0-beta.zip");
    EXPECT_EQ(ArchiveName("日本"), "game.zip");
    EXPECT_EQ(ArchiveName(".."), "game.zip");
}

}  // namespace
