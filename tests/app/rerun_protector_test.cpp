/*
 * Tests the single-instance guard across real processes. Holder starts a helper program that tries
 * to take the guard for a key, prints the outcome and keeps running until its input closes; the
 * tests read that answer and then release, kill or compete with it. An answer is read before the
 * next contender starts, since otherwise the order of the two attempts would be left to chance.
 * Further tests check how keys and lock names are formed.
 */
#include "app/rerun_protector.h"

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/base_info.h"

// Declared by hand because POSIX leaves that to the program; it hands our environment on to the
// child.
extern char** environ;

namespace {

// A rerun_holder process whose standard input and output are pipes to us,
// started directly or through launcher (a program and its leading arguments).
class Holder {
  public:
    explicit Holder(const wxString& key, std::vector<std::string> launcher = {}) {
        int in[2];
        int out[2];
        // Close-on-exec keeps these ends out of other holders. A second holder that inherited the
        // first one's input pipe would hold it open, and CloseInput would no longer end the first.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> words = std::move(launcher);
        words.push_back(RERUN_HOLDER);
        words.push_back(std::string(key.utf8_str()));
        std::vector<char*> argv;
        // argv points into the strings of words, so words must be complete before this loop and
        // stay unchanged until the spawn.
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        // Returns an error number rather than -1 and may leave pid unspecified on failure, hence
        // the reset.
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The child's ends are closed here, so that its death shows up as end of file in Answer
        // and not as a wait for the full time.
        close(in[0]);
        close(out[1]);
        toChild = in[1];
        fromChild = out[0];
    }

    ~Holder() {
        // The test matters: kill with -1 would signal every process this user may signal.
        if (pid > 0) {
            kill(pid, SIGKILL);
            Wait();
        }
        CloseInput();
        if (fromChild >= 0) {
            close(fromChild);
        }
    }

    // The first line the holder printed, or "" when none came within 10 s.
    std::string Answer() {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // Short waits of 100 ms let the loop notice the overall deadline.
            pollfd p{fromChild, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char c;
            // End of file or an error also ends the line, and what was read so far is returned.
            if (read(fromChild, &c, 1) != 1 || c == '\n') {
                break;
            }
            line += c;
        }
        return line;
    }

    // The holder reads end of file and exits by itself. Resetting to -1 keeps the destructor from
    // closing the descriptor twice.
    void CloseInput() {
        if (toChild >= 0) {
            close(toChild);
            toChild = -1;
        }
    }

    // Waits (bounded) for the process to end; its exit status or -1.
    int Wait() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                // Forgotten once reaped, as the system may give the number to another process that
                // the destructor would then kill.
                pid = -1;
                // This is the raw wait status, to be taken apart with WIFEXITED and the like.
                return status;
            }
            usleep(10000);
        }
        return -1;
    }

    // Call it only while the holder is running, because pid is passed to kill unchecked.
    void Kill() {
        kill(pid, SIGKILL);
        Wait();
    }

    bool Started() const { return pid > 0; }

  private:
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};

// A key unique to this test process, so parallel runs never meet.
wxString Key(const char* tag) {
    return InstanceKey(wxString::Format("http://127.0.0.1/%d/%s", int(getpid()), tag));
}

TEST(RerunProtector, SecondProcessIsRefusedWhileTheFirstRuns) {
    const wxString key = Key("contend");
    Holder first(key);
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(first.Answer(), "held");
    Holder second(key);
    EXPECT_EQ(second.Answer(), "refused");
    RerunProtector here;
    EXPECT_FALSE(here.Acquire(key));
    first.CloseInput();
    const int status = first.Wait();
    // Also fails when Wait timed out, because -1 does not count as a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(here.Acquire(key)) << "the guard ends with its process";
}

TEST(RerunProtector, KilledHolderLeavesNothingBehind) {
    const wxString key = Key("kill");
    Holder first(key);
    ASSERT_EQ(first.Answer(), "held");
    // SIGKILL cannot be caught, so the holder gets no chance to release the guard. Kill also reaps
    // it before the next one starts.
    first.Kill();
    Holder next(key);
    EXPECT_EQ(next.Answer(), "held");
}

struct OtherCopy {
    const char* label;
    std::vector<std::string> launcher;
    bool needsRoot;
};

class GuardAgainstOtherCopy : public ::testing::TestWithParam<OtherCopy> {};

// The guard is machine-wide: a copy of this user or of another one is refused
// while this process holds it, and admitted once it lets go.
TEST_P(GuardAgainstOtherCopy, RefusedWhileHeldAdmittedAfterRelease) {
    const OtherCopy& copy = GetParam();
    // launcher[0] is read only when needsRoot is set; the direct case has an empty launcher.
    if (copy.needsRoot && (geteuid() != 0 || access(copy.launcher[0].c_str(), X_OK) != 0)) {
        GTEST_SKIP() << "needs root and setpriv to run a copy as another user";
    }
    const wxString key = Key(copy.label);
    RerunProtector here;
    ASSERT_TRUE(here.Acquire(key));
    {
        // The block ends the refused holder, which would otherwise still be running, before the
        // guard is released.
        Holder refused(key, copy.launcher);
        EXPECT_EQ(refused.Answer(), "refused");
    }
    here.Release();
    Holder admitted(key, copy.launcher);
    EXPECT_EQ(admitted.Answer(), "held");
}

// The label becomes part of the test name, so it may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Users, GuardAgainstOtherCopy,
                         ::testing::Values(OtherCopy{"SameUser", {}, false},
                                           OtherCopy{"OtherUser",
                                                     {"/usr/bin/setpriv", "--reuid=65534",
                                                      "--regid=65534", "--clear-groups", "--"},
                                                     true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RerunProtector, DifferentKeysDoNotExclude) {
    Holder first(Key("one"));
    ASSERT_EQ(first.Answer(), "held");
    Holder second(Key("two"));
    EXPECT_EQ(second.Answer(), "held");
}

TEST(RerunProtector, LocationsDifferingInCaseGetTheirOwnGuard) {
    const wxString lower = Key("game.xml");
    const wxString upper = Key("Game.xml");
    // The lock name is lower-cased, but the key is already a hash, so a difference in case
    // survives as different digits.
    ASSERT_NE(lower, upper);
    Holder first(lower);
    ASSERT_EQ(first.Answer(), "held");
    Holder second(upper);
    EXPECT_EQ(second.Answer(), "held");
}

TEST(RerunProtector, AcquireTwiceInOneProcessSucceeds) {
    const wxString key = Key("twice");
    RerunProtector guard;
    EXPECT_TRUE(guard.Acquire(key));
    // Repeating the call on the same object reports success, and other processes stay locked out.
    EXPECT_TRUE(guard.Acquire(key));
    Holder other(key);
    EXPECT_EQ(other.Answer(), "refused");
}

TEST(RerunProtector, NameIsGlobalPrefixAndLowerCaseKey) {
    EXPECT_EQ(RerunProtector::LockName("ABCdef"), "Global\\abcdef");
}

TEST(InstanceKey, IsLowerCaseHexSha1OfTheLocation) {
    EXPECT_EQ(InstanceKey("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // UTF-8 bytes of "é" (c3 a9).
    EXPECT_EQ(InstanceKey(wxString::FromUTF8("\xc3\xa9")),
              "bf15be717ac1b080b4f1c456692825891ff5073d");
}

}  // namespace
