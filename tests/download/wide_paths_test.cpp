// A player's folders and a game's file names outside ASCII ("C:\Users\Jürgen",
// a Japanese game): every file the engine makes, reads or removes must appear
// under its own name. The listings come from std::filesystem with UTF-8 text,
// which lists through the wide calls on Windows.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "config/file_entry.h"
#include "config/resumer_info.h"
#include "download/download_item.h"
#include "download/download_thread.h"
#include "download/join_record.h"
#include "download/uncompress_thread.h"
#include "download/worker_fixtures.h"
#include "download/zip_extract.h"
#include "kiln/log/logger.h"
#include "platform/utf8_files.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint16_t kUtf8Names = 1 << 11;

fs::path U8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Text(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

wxString Wx(const std::string& text) {
    return wxString::FromUTF8(text);
}

// Every file and folder below folder, by its path relative to it, sorted.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    const fs::path root = U8(folder);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        names.push_back(Text(entry.path().lexically_relative(root)));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(U8(path), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(U8(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct NamedEntry {
    std::string stored;  // the name's bytes in the archive
    uint16_t flags;
    std::string name;  // the file it must become, UTF-8
    std::string content;
};

// Names flagged as UTF-8, UTF-8 names without the flag (as many archivers
// write them), and names in code page 437, the format's own.
const std::vector<NamedEntry> kEntries{
    {"Übung/Grüße.txt", kUtf8Names, "Übung/Grüße.txt", "umlauts"},
    {"データ/説明書.txt", kUtf8Names, "データ/説明書.txt", "japanese"},
    {"Straße.txt", 0, "Straße.txt", "unflagged utf-8"},
    {"Gr\x81n \x8E\xE1.txt", 0, "Grün Äß.txt", "code page 437"},
};

std::string GameArchive() {
    std::vector<test::RawMember> members;
    for (const NamedEntry& entry : kEntries) {
        test::RawMember member = test::Member(entry.stored, entry.content);
        member.flags = entry.flags;
        members.push_back(member);
    }
    return test::RawZip(members);
}

// The folders and files the archive's entries make.
std::vector<std::string> Extracted() {
    std::vector<std::string> names{"Übung", "データ"};
    for (const NamedEntry& entry : kEntries) {
        names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class WidePaths : public testing::Test {
  protected:
    void SetUp() override {
        folder = box.Join("Jürgen/ゲーム");
        fs::create_directories(U8(folder));
    }

    void CheckExtracted() {
        for (const NamedEntry& entry : kEntries) {
            EXPECT_EQ(ReadBytes(folder + "/" + entry.name), entry.content) << entry.name;
        }
    }

    test::Sandbox box;
    std::string folder;
};

TEST_F(WidePaths, ArchiveEntriesAreWrittenUnderTheirNames) {
    const std::string archive = folder + "/ゲーム.zip";
    WriteBytes(archive, GameArchive());
    ExtractJob job;
    job.helpers = 2;
    ASSERT_EQ(ExtractArchive(Wx(archive), job), ExtractResult::Done);
    std::vector<std::string> expected = Extracted();
    expected.push_back("ゲーム.zip");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(folder), expected);
    CheckExtracted();
}

// The unpacking worker joins the pieces, extracts the archive and deletes it.
TEST_F(WidePaths, PiecesAreJoinedExtractedAndRemoved) {
    const std::string bytes = GameArchive();
    const size_t third = bytes.size() / 3;
    const std::string first = folder + "/ゲーム.zip.001";
    WriteBytes(first, bytes.substr(0, third));
    WriteBytes(folder + "/ゲーム.zip.002", bytes.substr(third, third));
    WriteBytes(folder + "/ゲーム.zip.003", bytes.substr(2 * third));
    test::EventSink sink;
    wxCriticalSection guard;
    UncompressThread* worker =
        new UncompressThread({Wx(first)}, &sink, &worker, &guard, "Unpacking", Wx(folder));
    ASSERT_TRUE(Threader(&worker, &guard).Run());
    ASSERT_TRUE(sink.WaitForKind(StatusKind::ExtractDone, 30s));
    ASSERT_TRUE(Threader(&worker, &guard).WaitForEnd(10s));
    for (const auto& notice : sink.Notices()) {
        if (notice.status.kind == StatusKind::ExtractDone) {
            EXPECT_EQ(notice.status.failureKey, "");
        }
    }
    EXPECT_EQ(Listing(folder), Extracted());
    CheckExtracted();
}

// A game installed 300 characters deep: joined, extracted and removed past
// the old limit of 260 characters.
TEST_F(WidePaths, PiecesInstallPastTheOldPathLimit) {
    const std::string deep = folder + "/" + std::string(100, 'p') + "/" + std::string(100, 'q');
    fs::create_directories(U8(deep));
    const std::string name = "data/" + std::string(60, 'r') + "/file.txt";
    ASSERT_GT(deep.size() + 1 + name.size(), 300u);
    const std::string bytes = test::RawZip({test::Member(name, "deep")});
    const std::string first = deep + "/game.zip.001";
    WriteBytes(first, bytes.substr(0, bytes.size() / 2));
    WriteBytes(deep + "/game.zip.002", bytes.substr(bytes.size() / 2));
    test::EventSink sink;
    wxCriticalSection guard;
    UncompressThread* worker =
        new UncompressThread({Wx(first)}, &sink, &worker, &guard, "Unpacking", Wx(deep));
    ASSERT_TRUE(Threader(&worker, &guard).Run());
    ASSERT_TRUE(sink.WaitForKind(StatusKind::ExtractDone, 30s));
    ASSERT_TRUE(Threader(&worker, &guard).WaitForEnd(10s));
    // Looked at with the engine's own calls: the run-time's folder listing
    // stops at the old limit.
    struct stat info {};
    EXPECT_NE(utf8::stat(first.c_str(), &info), 0);
    EXPECT_NE(utf8::stat((deep + "/game.zip.002").c_str(), &info), 0);
    ASSERT_EQ(utf8::stat((deep + "/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 4);
    EXPECT_EQ(ReadBytes(deep + "/" + name), "deep");
}

// The download appends to the stored part of a file in the player's folder.
TEST_F(WidePaths, DownloadsLandInTheFolder) {
    const std::string content = test::Pattern(0, 300000);
    test::TestServer server;
    server.ServeBytes("/game.zip", content);
    server.Start();
    const std::string path = folder + "/ゲーム.zip";
    WriteBytes(path, content.substr(0, 1000));
    std::vector<std::shared_ptr<DownloadItem>> items{std::make_shared<DownloadItem>(
        "g", "1", Wx(path), Wx(server.Url("/game.zip")), content.size(), 1000)};
    test::EventSink sink;
    wxCriticalSection guard;
    DownloadThread* worker =
        new DownloadThread(&items, &sink, &worker, &guard, Wx(server.Url("/game.zip")));
    ASSERT_TRUE(Threader(&worker, &guard).Run());
    ASSERT_TRUE(Threader(&worker, &guard).WaitForEnd(60s));
    EXPECT_EQ(sink.Count(StatusKind::FileDone), 1);
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"ゲーム.zip"});
    EXPECT_EQ(ReadBytes(path), content);
}

// The data folder holds the log and the resume record; the record names the
// download folder, whose file is cut back to the recorded size on the next start.
TEST_F(WidePaths, DataFolderLogAndResumeRecord) {
    const std::string data = box.Join("ProgramData/Jürgen ゲーム");
    fs::create_directories(U8(data));
    {
        Logger logger;
        ASSERT_TRUE(logger.Open(Wx(data + "/2026-12-20.log")));
        Logger::ErrorLog(Wx("Über ゲーム"));
        wxLog::FlushActive();
    }
    EXPECT_NE(ReadBytes(data + "/2026-12-20.log").find("Über ゲーム"), std::string::npos);

    const std::string url = "http://cdn.example/spiel/ゲーム.zip";
    const std::string download = folder + "/ゲーム.zip";
    WriteBytes(download, "0123456789");
    ResumerInfo info;
    ResumeEntry entry;
    entry.group = "g";
    entry.id = "1";
    entry.url = Wx(url);
    entry.hash = "AbC1";
    entry.file_size = 100;
    entry.downloaded_size = 6;
    info.GetEntries().push_back(entry);
    info.SetDownloadDir(Wx(folder));
    const std::string record = data + "/resumer.xml";
    ASSERT_TRUE(SaveResumeFile(info, Wx(record)));

    const ResumerInfo loaded = CheckResume(Wx(record), {{"g", Wx(url), "AbC1", "1"}});
    EXPECT_TRUE(loaded.loaded);
    EXPECT_EQ(loaded.GetDownloadDir(), Wx(folder));
    EXPECT_EQ(ReadBytes(download), "012345");
    EXPECT_EQ(Listing(data), (std::vector<std::string>{"2026-12-20.log", "resumer.xml"}));

    // A join cut short leaves its record beside the first piece.
    const std::string joinRecord = JoinRecordPath(folder + "/ゲーム.zip.001");
    ASSERT_TRUE(WriteJoinRecord(joinRecord, {5, {7, 9}}));
    JoinRecord read;
    ASSERT_EQ(ReadJoinRecord(joinRecord, read), JoinRecordRead::Read);
    EXPECT_EQ(read.first, 5u);
    EXPECT_EQ(read.pieces, (std::vector<uint64_t>{7, 9}));
}

}  // namespace
