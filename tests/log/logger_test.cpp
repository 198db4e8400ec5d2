/*
 * Checks the logger through real files. A test opens a Logger in a sandbox, writes through its
 * static calls, reads the file back and compares what Lines and ParseStamped make of it. The
 * static calls name no object, so a line's target depends on the Logger open at that moment; once
 * that is destroyed, lines go to standard error, which StderrCapture diverts to a file. Tests with
 * worker threads join them and then flush before they read.
 */
#include "kiln/log/logger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/log.h>

#include "support/sandbox.h"

namespace {

// Empty lines are kept, and so is a last line without a line feed: "a\n\nb" gives "a", "" and "b",
// while "a\n" gives "a" alone. A carriage return stays in its line, where comparisons will show
// it.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// A log line split into its kind marker and its text; ok is false when the line
// does not start with the "yymmdd hh:mm:ss [K] " stamp.
struct Stamped {
    bool ok = false;
    std::string marker;
    std::string text;
};

// In shape, d stands for a digit, K for one of the three markers and anything else for itself. It
// is 20 characters long with K at index 17, so "260101 09:30:00 [W] low" gives marker "W" and text
// "low". When ok is false, both strings are empty.
Stamped ParseStamped(const std::string& line) {
    static const std::string shape = "dddddd dd:dd:dd [K] ";
    Stamped parsed;
    if (line.size() < shape.size()) {
        return parsed;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = line[i];
        // std::isdigit is undefined for negative values, which a plain char may hold for bytes
        // above 0x7f; hence the cast.
        const bool fits = shape[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                          : shape[i] == 'K' ? (c == 'E' || c == 'W' || c == 'D')
                                            : c == shape[i];
        if (!fits) {
            return parsed;
        }
    }
    parsed.ok = true;
    parsed.marker = line.substr(shape.find('K'), 1);
    parsed.text = line.substr(shape.size());
    return parsed;
}

// Sends standard error to a file while alive.
class StderrCapture {
  public:
    // Flushing first sends text still buffered to the old target and not into the capture. saved
    // keeps that target open; after dup2, descriptor 2 holds the file by itself, so fd can be
    // closed.
    explicit StderrCapture(std::string path) : path(std::move(path)) {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int fd = open(this->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { Restore(); }
    // Ends the capture before reading, so a test must call it after the last line it wants to
    // catch.
    std::string Text() {
        Restore();
        return test::Sandbox::ReadFile(path);
    }

  private:
    // Runs from Text and again from the destructor; setting saved to -1 makes the second run do
    // nothing. The flush must precede dup2, or buffered text would miss the file.
    void Restore() {
        if (saved >= 0) {
            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
            saved = -1;
        }
    }
    std::string path;
    int saved = -1;
};

class LoggerTest : public ::testing::Test {
  protected:
    test::Sandbox sandbox;
    // Must stay declared after sandbox, which it is built from: members are initialised in
    // declaration order.
    std::string logPath = sandbox.Join("2026-01-01.log");
};

struct LevelCase {
    void (*write)(const wxString&);
    const char* marker;
};

class LoggerLevels : public LoggerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LoggerLevels, WritesStampMarkerAndTextAtOnce) {
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    GetParam().write("download started");
    // No flush: the line must be on disk when the call returns.
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    ASSERT_EQ(lines.size(), 1u);
    const Stamped match = ParseStamped(lines[0]);
    ASSERT_TRUE(match.ok) << lines[0];
    EXPECT_EQ(match.marker, GetParam().marker);
    EXPECT_EQ(match.text, "download started");
}

INSTANTIATE_TEST_SUITE_P(Markers, LoggerLevels,
                         ::testing::Values(LevelCase{&Logger::ErrorLog, "E"},
                                           LevelCase{&Logger::WarnLog, "W"},
                                           LevelCase{&Logger::DebugLog, "D"}));

TEST_F(LoggerTest, StampIsTheLocalTimeOfTheLine) {
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    const wxDateTime before = wxDateTime::Now();
    Logger::ErrorLog("x");
    const wxDateTime after = wxDateTime::Now();
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    ASSERT_EQ(lines.size(), 1u);
    // The clock may pass into the next second during the call, so the stamp may equal either
    // reading. Its 15 characters are date, space and time.
    const std::string stamp = lines[0].substr(0, 15);
    EXPECT_TRUE(stamp == std::string(before.Format("%y%m%d %H:%M:%S").utf8_str()) ||
                stamp == std::string(after.Format("%y%m%d %H:%M:%S").utf8_str()))
        << stamp;
}

TEST_F(LoggerTest, PercentSignsAndLineFeedsPassThrough) {
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    Logger::WarnLog("100% of %s and %d");
    Logger::ErrorLog("Init failed\n detail(3) : Fail to get game configuration information.");
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    // One line from the first call and two from the second, whose line feed stands before a space
    // and so breaks the line.
    ASSERT_EQ(lines.size(), 3u);
    const Stamped first = ParseStamped(lines[0]);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.text, "100% of %s and %d");
    const Stamped second = ParseStamped(lines[1]);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.text, "Init failed");
    EXPECT_EQ(lines[2], " detail(3) : Fail to get game configuration information.");
}

TEST_F(LoggerTest, SecondOpenIsRefusedAndKeepsTheFirstFile) {
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    const std::string other = sandbox.Join("other.log");
    EXPECT_FALSE(logger.Open(other));
    Logger::DebugLog("after");
    EXPECT_FALSE(wxFileExists(other));
    EXPECT_EQ(Lines(test::Sandbox::ReadFile(logPath)).size(), 1u);
}

TEST_F(LoggerTest, RunsOfOneDayAppendToOneFile) {
    sandbox.WriteFile("2026-01-01.log", "earlier line\n");
    // Each pass destroys its Logger, so the second opens the file anew. Truncating on open would
    // leave one line instead of three.
    for (const char* text : {"first run", "second run"}) {
        Logger logger;
        ASSERT_TRUE(logger.Open(logPath));
        Logger::ErrorLog(text);
    }
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_NE(lines[1].find("[E] first run"), std::string::npos);
    EXPECT_NE(lines[2].find("[E] second run"), std::string::npos);
}

TEST_F(LoggerTest, OpenFailsInAMissingFolderAndLinesStillGoSomewhere) {
    StderrCapture capture(sandbox.Join("stderr.txt"));
    Logger logger;
    EXPECT_FALSE(logger.Open(sandbox.Join("missing/2026-01-01.log")));
    // Failing must not leave a broken target behind, and may open again.
    ASSERT_TRUE(logger.Open(logPath));
    Logger::ErrorLog("kept");
    EXPECT_EQ(Lines(test::Sandbox::ReadFile(logPath)).size(), 1u);
    EXPECT_EQ(capture.Text().find("missing"), std::string::npos) << "a failed open is silent";
}

TEST_F(LoggerTest, LinesAfterDestructionReachStandardError) {
    StderrCapture capture(sandbox.Join("stderr.txt"));
    {
        // Destroying this Logger at the end of the block is the step under test. The single
        // captured line also shows that what was written while the file was open did not go to
        // standard error as well.
        Logger logger;
        ASSERT_TRUE(logger.Open(logPath));
        Logger::ErrorLog("in the file");
    }
    Logger::ErrorLog("after teardown");
    const auto lines = Lines(capture.Text());
    ASSERT_EQ(lines.size(), 1u);
    const Stamped match = ParseStamped(lines[0]);
    ASSERT_TRUE(match.ok) << lines[0];
    EXPECT_EQ(match.text, "after teardown");
    EXPECT_EQ(Lines(test::Sandbox::ReadFile(logPath)).size(), 1u);
}

TEST_F(LoggerTest, DisabledLoggingWritesNothing) {
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    {
        // wxLogNull turns logging off until its block ends, and Logger's calls must obey it;
        // "shown" proves that logging comes back.
        wxLogNull quiet;
        Logger::ErrorLog("hidden");
    }
    Logger::ErrorLog("shown");
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("shown"), std::string::npos);
}

TEST_F(LoggerTest, WorkerLinesArriveInOrderWhenTheGuiThreadFlushes) {
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    std::thread worker([] {
        for (int i = 0; i < 50; ++i) {
            Logger::DebugLog(wxString::Format("worker %d", i));
        }
    });
    // wxWidgets holds lines from other threads until the main thread flushes. Joining first makes
    // sure that all 50 are queued by then; an earlier flush could miss the last ones.
    worker.join();
    wxLog::FlushActive();
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    ASSERT_EQ(lines.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_NE(lines[i].find("[D] worker " + std::to_string(i)), std::string::npos) << lines[i];
    }
}

TEST_F(LoggerTest, LinesFromTwoThreadsAtOnceAreAllKept) {
    // A worker's lines and the GUI thread's interleave; each line is made and
    // handed on whole (the race detector run watches the time stamps).
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    std::thread worker([] {
        for (int i = 0; i < 200; ++i) {
            Logger::DebugLog(wxString::Format("worker %d", i));
        }
    });
    for (int i = 0; i < 200; ++i) {
        Logger::WarnLog(wxString::Format("gui %d", i));
    }
    worker.join();
    wxLog::FlushActive();
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    // 200 lines from each thread. How they mix is up to the scheduler, so their order is not
    // checked.
    ASSERT_EQ(lines.size(), 400u);
    for (const std::string& line : lines) {
        EXPECT_TRUE(ParseStamped(line).ok) << line;
    }
}

struct SafeRow {
    const char* name;
    wxString text;
    std::string written;  // after the marker; one physical line
};

class LoggerSafeText : public LoggerTest, public ::testing::WithParamInterface<SafeRow> {};

TEST_P(LoggerSafeText, OutsideTextCannotForgeALine) {
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    Logger::ErrorLog(GetParam().text);
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    ASSERT_EQ(lines.size(), 1u) << test::Sandbox::ReadFile(logPath);
    const Stamped match = ParseStamped(lines[0]);
    ASSERT_TRUE(match.ok) << lines[0];
    EXPECT_EQ(match.text, GetParam().written);
}

// Control characters become visible escapes: the 5 characters of "a\r\nb\r" are written as 8. A
// final line feed is escaped too, while a backslash already in the text stays single. The long
// text is 904 characters over the limit, so it is cut at kMaxTextLength and the note counts the
// rest. The UTF-8 literal is split because b and c are hex digits and would be read as part of the
// escape before them.
INSTANTIATE_TEST_SUITE_P(
    Texts, LoggerSafeText,
    ::testing::Values(
        SafeRow{"ForgedLine", "Invalid seed response : ok\n261220 12:00:00 [W] forged",
                "Invalid seed response : ok\\n261220 12:00:00 [W] forged"},
        SafeRow{"CarriageReturns", "a\r\nb\r", "a\\r\\nb\\r"},
        SafeRow{"TerminalEscape", "name \x1b[2Kred\x7f", "name \\x1b[2Kred\\x7f"},
        SafeRow{"Tab", "a\tb", "a\\tb"},
        SafeRow{"WideLineBreaks",
                wxString::FromUTF8("a\xc2\x85"
                                   "b\xe2\x80\xa8"
                                   "c"),
                "a\\u0085b\\u2028c"},
        SafeRow{"TrailingLineFeed", "end\n", "end\\n"},
        SafeRow{"BackslashesStay", "C:\\Games\\n.zip", "C:\\Games\\n.zip"},
        SafeRow{"Long", wxString('x', Logger::kMaxTextLength + 904),
                std::string(Logger::kMaxTextLength, 'x') + "... (904 more characters)"}),
    [](const ::testing::TestParamInfo<SafeRow>& info) { return info.param.name; });

TEST_F(LoggerTest, ALineFeedBeforeASpaceStartsAContinuationLine) {
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    // The first and third line feeds stand before a space and break the line; the second stands
    // before a digit and is escaped, so the stamp-like text after it cannot start a line.
    Logger::ErrorLog("E_INIT text\n detail(3) : reply\n261220 [W] x\n  more");
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("[E] E_INIT text"), std::string::npos);
    EXPECT_EQ(lines[1], " detail(3) : reply\\n261220 [W] x");
    EXPECT_EQ(lines[2], "  more");
}

TEST_F(LoggerTest, TextOutsideAsciiIsStoredAsUtf8) {
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    Logger::ErrorLog(wxString::FromUTF8("\xeb\x8b\xa4\xec\x9a\xb4 caf\xc3\xa9"));
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[E] \xeb\x8b\xa4\xec\x9a\xb4 caf\xc3\xa9"), std::string::npos)
        << lines[0];
}

// One line end on both systems: a line feed, as the files the log appends to
// already hold (nothing in the program reads the log; viewers of either
// system take LF).
TEST_F(LoggerTest, LinesEndInALineFeedOnBothSystems) {
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    Logger::ErrorLog("first");
    Logger::ErrorLog("second\n continued");
    const std::string bytes = test::Sandbox::ReadFile(logPath);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    EXPECT_EQ(bytes.back(), '\n');
}

}  // namespace

TEST_F(LoggerTest, TwoWorkersMeetingTheToolkitsLogStateFirstDoNotRace) {
    // One worker silences the toolkit (a file call that may fail), the other
    // logs, both before any thread has touched the toolkit's per-thread log
    // state: the race detector run fails here unless it was built first.
    Logger logger;
    ASSERT_TRUE(logger.Open(logPath));
    // Has to run before either thread starts, or the two could still be the first to build that
    // state, both at once.
    Logger::ReadyForThreads();
    std::thread quiet([] {
        wxLogNull silenced;
        EXPECT_FALSE(wxLog::IsEnabled());
    });
    // This line must arrive even while the other thread is silenced: in a worker, wxLogNull
    // switches logging off for that worker alone.
    std::thread logging([] { Logger::DebugLog("from a worker"); });
    quiet.join();
    logging.join();
    wxLog::FlushActive();
    const auto lines = Lines(test::Sandbox::ReadFile(logPath));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[D] from a worker"), std::string::npos) << lines[0];
}
