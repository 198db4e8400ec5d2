/*
 * Starts real programs and checks, through files they write, how they were launched. An executable
 * runs directly in its own folder and session, while documents and folders go to a recording
 * xdg-open script found through PATH. Launched programs are not children of the test, so it polls
 * for their output instead of waiting on them. NoChildren confirms that no process was left to
 * reap.
 */
#include "platform/process_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>

#include "platform/env_guard.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    return fs::exists(path);
}

// No child of ours is left over, running or as a zombie.
bool NoChildren() {
    // With WNOHANG, waitpid returns 0 while a child still runs and a pid when it reaps a zombie.
    // Only -1 with ECHILD means there are no children.
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(StartProgramTest, ExecutableRunsDetachedInItsOwnFolder) {
    test::Sandbox sandbox;
    // The spaces in the folder and program names would break a launch that splits the path into
    // words.
    const std::string folder = sandbox.Join("Game Folder");
    fs::create_directories(folder);
    const std::string program = folder + "/game client";
    // The program is copied here so that finding its marker in this folder proves the working
    // folder was changed.
    fs::copy_file(TIDEWELL_MARKER_PROGRAM, program);
    fs::permissions(program, fs::perms::owner_all);

    ASSERT_TRUE(StartProgram(wxString::FromUTF8(program)));
    EXPECT_TRUE(NoChildren());
    ASSERT_TRUE(test::WaitFor([&] { return Exists(folder + "/marker"); }));
    EXPECT_EQ(test::Sandbox::ReadFile(folder + "/marker"), "args=0 session=own\n");
}

class OpenerTest : public testing::Test {
  protected:
    void SetUp() override {
        // A stand-in for the desktop's opener that records its arguments.
        const std::string opener =
            sandbox.WriteFile("bin/xdg-open",
                              "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$OPENED_LOG.tmp\"\n"
                              "mv \"$OPENED_LOG.tmp\" \"$OPENED_LOG\"\n");
        chmod(opener.c_str(), 0755);
        // The sandbox folder comes first so the script hides any real xdg-open. The system folders
        // stay because the script calls mv.
        env.Set("PATH", sandbox.Join("bin") + ":/usr/bin:/bin");
        env.Set("OPENED_LOG", log);
    }
    std::string Opened() {
        return test::WaitFor([&] { return Exists(log); }) ? test::Sandbox::ReadFile(log)
                                                          : "(not opened)";
    }

    test::Sandbox sandbox;
    test::EnvGuard env;
    // Declared after sandbox because its initializer uses it, and members are initialized in
    // declaration order.
    std::string log = sandbox.Join("opened");
};

TEST_F(OpenerTest, NonExecutableOpensWithDefaultAsOneArgument) {
    // A shell would split this name at the spaces and semicolon and expand $HOME and the
    // backticks.
    const std::string document = sandbox.WriteFile("read me; touch $HOME/x `id`.txt", "text");
    ASSERT_TRUE(StartProgram(wxString::FromUTF8(document)));
    // The script prints the argument count and then each argument followed by a bar, so one intact
    // argument reads "1|path|".
    EXPECT_EQ(Opened(), "1|" + document + "|");
    EXPECT_TRUE(NoChildren());
}

TEST_F(OpenerTest, FolderOpensInFileManager) {
    ASSERT_TRUE(OpenFolder(wxString::FromUTF8(sandbox.Path())));
    EXPECT_EQ(Opened(), "1|" + sandbox.Path() + "|");
    EXPECT_FALSE(OpenFolder(wxString::FromUTF8(sandbox.Join("missing"))));
}

TEST_F(OpenerTest, MissingOpenerOrTargetFails) {
    EXPECT_FALSE(StartProgram(wxString::FromUTF8(sandbox.Join("missing.exe"))));
    // No opener can be found through this PATH, and StartProgram has to report that to its caller.
    env.Set("PATH", sandbox.Join("empty"));
    const std::string document = sandbox.WriteFile("doc.txt", "text");
    EXPECT_FALSE(StartProgram(wxString::FromUTF8(document)));
    EXPECT_TRUE(NoChildren());
}

}  // namespace
