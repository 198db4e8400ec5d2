// The download folder: its display, validation, the resume prompt and the
// free-space check.
#include "window/controller_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "controls/image_button.h"
#include "window/formatters.h"

namespace {

using enum DownloadState;

// Every byte is the same, so a resumed file and a freshly downloaded one end up identical; the
// resume test therefore has to look at the Range header to tell them apart.
const std::string kPayload(300000, 'p');

class FolderTest : public ControllerTest {};

TEST_F(FolderTest, ShowsPathsUpTo55CharactersInFullAndLongerOnesShortened) {
    Configure({{"a.bin", kPayload}});
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    EXPECT_EQ(probe.Folder(), wxGetHomeDir() + "/download");
    EXPECT_EQ(probe.FolderShown(), probe.Folder());

    const wxString base = wxString(box.Path()) + "/Games/Studio/";
    const wxString path55 = base + wxString('a', 55 - base.length());
    const wxString path56 = path55 + "b";
    // The toolkit's folder dialog is native here: a test can cancel it but
    // not pick a folder in it, so the choice is made as its OK button does.
    wxTEST_DIALOG(probe.ClickFolderButton(), ExpectFolderDialog());
    EXPECT_EQ(probe.Folder(), wxGetHomeDir() + "/download");
    probe.ChooseFolder(path55);
    EXPECT_EQ(probe.FolderShown(), path55);
    probe.ChooseFolder(path56);
    EXPECT_EQ(probe.Folder(), path56);
    EXPECT_EQ(probe.FolderShown(), ShortenPath(path56, '/', 2));
    EXPECT_NE(probe.FolderShown(), path56);
}

TEST_F(FolderTest, AResumedFolderIsShownAsAChosenOne) {
    Configure({{"a.bin", kPayload}});
    const std::string folder = DownloadFolder() + "/" + std::string(60, 'd') + "/Client/Data";
    std::filesystem::create_directories(folder);
    box.WriteFile("state/resumer.xml",
                  "<resume><download_dir>" + folder +
                      "</download_dir><resume_file group=\"g\" url=\"" +
                      server.Url("/files/a.bin") + "\" hash=\"" + std::to_string(kPayload.size()) +
                      "\" id=\"1\" file_size=\"0\" downloaded_size=\"0\"/></resume>");
    Reload();
    ASSERT_TRUE(resume->loaded);
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    EXPECT_EQ(probe.Folder(), wxString::FromUTF8(folder));
    EXPECT_EQ(probe.FolderShown(), ShortenPath(wxString::FromUTF8(folder), '/', 2));
    EXPECT_TRUE(probe.FolderShown().EndsWith("/Client/Data"));
}

// One refused folder and the error it must produce.
struct RefusedFolder {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters, digits or underscores.
    const char* name;
    // Relative to the sandbox, or absolute.
    const char* folder;
    // The language key of the text that the error box must show.
    const char* key;
};

class RefusedFolderTest : public FolderTest, public testing::WithParamInterface<RefusedFolder> {};

TEST_P(RefusedFolderTest, ExplainsAndStartsNothing) {
    Configure({{"a.bin", kPayload}});
    // A regular file, so that "plain-file/games" asks for a directory beneath something that is
    // not a directory.
    box.WriteFile("plain-file", "x");
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    const std::string folder = GetParam().folder;
    if (folder.empty()) {
        // Refused as soon as it is chosen, and again at the start.
        wxTEST_DIALOG(probe.ChooseFolder(folder),
                      ExpectMessage(Text(GetParam().key), "Error", wxOK));
    } else {
        // An absolute path such as /proc/1 is used as it stands, while plain-file/games is placed
        // in the sandbox. No box is expected here: these folders are refused only when the
        // download is started.
        probe.ChooseFolder(folder[0] == '/' ? folder : box.Join(folder));
    }
    wxTEST_DIALOG(probe.Click(probe.DownloadButton()),
                  ExpectMessage(Text(GetParam().key), "Error", wxOK));
    EXPECT_EQ(probe.State(), Idle);
    EXPECT_FALSE(probe.WorkerAlive());
    EXPECT_EQ(exits, 0);
    // The refusal has to come before the file is asked for, so the server must have seen no
    // request for it.
    EXPECT_TRUE(server.Requests("/files/a.bin").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RefusedFolderTest,
    testing::Values(RefusedFolder{"Empty", "", "S_CANNOT_MKDIR"},
                    RefusedFolder{"UnderAFile", "plain-file/games", "S_CANNOT_MKDIR"},
                    // Not writable even for root.
                    RefusedFolder{"ReadOnly", "/proc/1", "S_CANNOT_WRITEDIR"}),
    [](const testing::TestParamInfo<RefusedFolder>& info) { return info.param.name; });

TEST_F(FolderTest, CreatesAMissingFolderWithItsParents) {
    Configure({{"a.bin", kPayload}});
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    const std::string folder = box.Join("deep/er/downloads");
    probe.ChooseFolder(folder);
    probe.Click(probe.DownloadButton());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(probe.State(), Sizing);
    EXPECT_TRUE(probe.FolderButton()->IsDisabled());
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }));
}

// One answer to the resume prompt and what must follow from it.
struct ResumeAnswer {
    const char* name;
    int answer;
    // What the folder holds when the download has ended (or, for Cancel, still).
    bool started;
    // True if the download goes on after the bytes already there, false if it starts at 0. It has
    // no meaning when nothing was started, since the test returns before reading it.
    bool keepsOffset;
};

class ResumePromptTest : public FolderTest, public testing::WithParamInterface<ResumeAnswer> {};

TEST_P(ResumePromptTest, AnswerDecidesWhereTheDownloadStarts) {
    Configure({{"a.bin", kPayload}, {"b.bin", kPayload}});
    const std::string partial = kPayload.substr(0, 1000);
    box.WriteFile("downloads/a.bin", partial);
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    probe.ChooseFolder(DownloadFolder());
    wxTEST_DIALOG(probe.Click(probe.DownloadButton()),
                  ExpectMessage(Text("S_RESUME"), "Resume", GetParam().answer));
    if (!GetParam().started) {
        EXPECT_EQ(probe.State(), Idle);
        EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/a.bin")), partial);
        EXPECT_TRUE(server.Requests("/files/a.bin").empty());
        return;
    }
    EXPECT_EQ(probe.State(), Sizing);
    ASSERT_TRUE(PumpUntil([&] { return exits > 0; }));
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/a.bin")), kPayload);
    EXPECT_EQ(test::Sandbox::ReadFile(box.Join("downloads/b.bin")), kPayload);
    std::string range;
    for (const test::RequestRecord& request : server.Requests("/files/a.bin")) {
        if (request.method == "GET") {
            range = request.Header("Range");
        }
    }
    EXPECT_EQ(range.rfind(GetParam().keepsOffset ? "bytes=1000-" : "bytes=0-", 0), 0u) << range;
}

INSTANTIATE_TEST_SUITE_P(Answers, ResumePromptTest,
                         testing::Values(ResumeAnswer{"Yes", wxYES, true, true},
                                         ResumeAnswer{"No", wxNO, true, false},
                                         ResumeAnswer{"Cancel", wxCANCEL, false, false}),
                         [](const testing::TestParamInfo<ResumeAnswer>& info) {
                             return info.param.name;
                         });

TEST_F(FolderTest, AFileThatCannotBeDeletedStopsTheStart) {
    // Two files, so that one deletion succeeds before the other fails.
    Configure({{"a.bin", kPayload}, {"b.bin", kPayload}});
    const std::string first = box.WriteFile("downloads/a.bin", "old a");
    const std::string stuck = box.WriteFile("downloads/b.bin", "old b");
    // Immutable: not even root may delete it.
    if (std::system(("chattr +i '" + stuck + "' 2>/dev/null").c_str()) != 0) {
        // Setting the flag needs both the privilege and a file system that supports it; without
        // them the failure cannot be staged.
        GTEST_SKIP() << "no immutable files on this file system";
    }
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    probe.ChooseFolder(DownloadFolder());
    wxTEST_DIALOG(probe.Click(probe.DownloadButton()),
                  ExpectMessage(Text("S_RESUME"), "Resume", wxNO),
                  ExpectMessage(Text("S_CANNOT_REMOVE"), "Error", wxOK));
    // Cleared before the checks, because the file cannot be deleted while the flag is set.
    std::system(("chattr -i '" + stuck + "'").c_str());
    // Files are deleted one after another and a later failure does not bring back the earlier
    // ones: a.bin is gone although the start was refused.
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(stuck));
    EXPECT_EQ(probe.State(), Idle);
    EXPECT_EQ(exits, 0);
}

// A file larger than any disk here (the server never sends it).
const ControllerTest::ServedFile kHuge{"a.bin", "", {}, 0, uint64_t{1} << 62};

TEST_F(FolderTest, TooLittleFreeSpaceEndsTheProgramAfterTellingSo) {
    Configure({kHuge});
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    probe.ChooseFolder(DownloadFolder());
    // The worker asks the size; the window checks the space when it knows it.
    wxTEST_DIALOG(
        {
            probe.Click(probe.DownloadButton());
            EXPECT_TRUE(PumpUntil([&] { return exits > 0; }));
        },
        ExpectMessage(Text("E_DISKFULL"), "Error", wxOK));
    // The full size must survive the conversion to a signed number; 2^62 still fits, as the limit
    // is 2^63 - 1.
    EXPECT_EQ(probe.BytesNeeded(), int64_t{1} << 62);
    EXPECT_FALSE(probe.WorkerAlive());
    EXPECT_EQ(exits, 1);
    // Lack of space is reported by the box alone; the exit status stays 0.
    EXPECT_EQ(exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(box.Join("downloads/a.bin")));
}

TEST_F(FolderTest, TooLittleFreeSpaceForAResumedDownloadEndsTheProgramAtStart) {
    Configure({kHuge});
    std::filesystem::create_directories(DownloadFolder());
    // Both sizes in the record are 0, so the size that exceeds the disk has to come from the
    // server's answer.
    box.WriteFile("state/resumer.xml",
                  "<resume><download_dir>" + DownloadFolder() +
                      "</download_dir><resume_file group=\"g\" url=\"" +
                      server.Url("/files/a.bin") +
                      "\" hash=\"0\" id=\"1\" file_size=\"0\" downloaded_size=\"0\"/></resume>");
    // Configure has already loaded the documents, at a time when this record did not exist, so
    // they must be loaded again to pick it up.
    Reload();
    ASSERT_TRUE(resume->loaded);
    // The window shows at once; the size is asked off the GUI thread.
    wxTEST_DIALOG(
        {
            OpenWindow();
            EXPECT_TRUE(PumpUntil([&] { return exits > 0; }));
        },
        ExpectMessage(Text("E_DISKFULL"), "Error", wxOK));
    EXPECT_EQ(exits, 1);
    // The failed check must also drop the waiting start, or the window would still offer it.
    EXPECT_FALSE(Probe().StartPending());
    EXPECT_EQ(server.Requests("/files/a.bin").size(), 1u);  // the size query only
}

}  // namespace
