/*
 * Compares published files with what a configuration says of them, first by calling
 * CheckPublishedFile directly, then by running the pack tool and reading its exit status and
 * output. The fixture's server offers sound files and files that are wrong in one way each; a path
 * it was not given answers 404. The configuration's hash attribute holds a byte count here, so
 * sizes are compared, not digests. The tool ends with 0 on success, 1 when a check or run fails
 * and 2 on a wrong command line.
 */
#include "tools/pack/check_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pack/pack_tool.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace {

std::string Joined(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) {
        text += problem + "\n";
    }
    return text;
}

// The URL and hash go in unescaped, so they must not hold quotes, ampersands or angle brackets.
std::string Config(const std::vector<PublishedFile>& files) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<game><files>\n";
    for (const PublishedFile& file : files) {
        text +=
            "<file group=\"g\" id=\"1\" url=\"" + file.url + "\" hash=\"" + file.hash + "\"/>\n";
    }
    return text + "</files></game>\n";
}

int RunTool(const std::string& arguments, std::string& output) {
    return test::RunPackTool(arguments, output);
}

class PackCheckTest : public testing::Test {
  protected:
    void SetUp() override {
        test::BodyOptions noRange;
        noRange.honourRange = false;
        server.ServeBytes("/good.zip.001", content);
        server.ServeBytes("/whole.zip.001", content, noRange);
        // One byte short of the 3000 configured: even the smallest difference has to be noticed.
        server.ServeBytes("/short.zip.001", content.substr(0, 2999));
        server.ServeBytes("/tiny.zip.002", "abc");
        server.Start();
    }

    const std::string content = test::TestServer::PatternBytes(0, 3000);
    test::TestServer server;
    test::Sandbox box;
};

TEST_F(PackCheckTest, EachMisbehaviourIsNamed) {
    struct Row {
        std::string path;
        std::string hash;
        std::string problem;  // empty: served as configured
    };
    // good.zip.001 comes three times with the same 3000 bytes: 3000 matches, 2999 shows that a
    // file too long is caught as well as one too short, and "3 KiB" that a value which is no plain
    // number is named as such.
    const Row rows[] = {
        {"/good.zip.001", "3000", ""},
        {"/tiny.zip.002", "3", ""},
        {"/whole.zip.001", "3000", "Range ignored"},
        {"/missing.zip.001", "3000", "not found (HTTP 404)"},
        {"/short.zip.001", "3000",
         "size differs: the server has 2999 bytes, the configuration says 3000"},
        {"/good.zip.001", "2999", "size differs"},
        {"/good.zip.001", "3 KiB", "is not a byte count"},
    };
    for (const Row& row : rows) {
        // A fresh deadline for each row, so time spent on one does not count against the next.
        const std::vector<std::string> problems =
            CheckPublishedFile({server.Url(row.path), row.hash}, CheckDeadline(kCheckSeconds));
        if (row.problem.empty()) {
            EXPECT_TRUE(problems.empty()) << row.path << ": " << Joined(problems);
        } else {
            EXPECT_NE(Joined(problems).find(row.problem), std::string::npos)
                << row.path << " " << row.hash << ": " << Joined(problems);
        }
    }
}

TEST_F(PackCheckTest, TheToolFetchesTheConfigurationAndFailsOnAnyMismatch) {
    const std::string goodPath =
        box.WriteFile("good.xml", Config({{server.Url("/good.zip.001"), "3000"}}));
    box.WriteFile("bad.xml", Config({{server.Url("/good.zip.001"), "3000"},
                                     {server.Url("/missing.zip.001"), "5"},
                                     {server.Url("/whole.zip.001"), "3000"}}));

    std::string output;
    EXPECT_EQ(RunTool("--check " + goodPath, output), 0) << output;
    EXPECT_NE(output.find("1 of 1 files as configured"), std::string::npos) << output;

    // Two of the three files are wrong and both must be named: the tool goes on after the first
    // fault, and a single one is enough for status 1.
    EXPECT_EQ(RunTool("--check " + box.Join("bad.xml"), output), 1) << output;
    EXPECT_NE(output.find("missing.zip.001: not found"), std::string::npos) << output;
    EXPECT_NE(output.find("whole.zip.001: Range ignored"), std::string::npos) << output;
    EXPECT_NE(output.find("1 of 3 files as configured"), std::string::npos) << output;

    EXPECT_EQ(RunTool("--check " + box.Join("absent.xml"), output), 1);
    EXPECT_NE(output.find("cannot read the configuration"), std::string::npos) << output;
    box.WriteFile("broken.xml", "<game><files>");
    EXPECT_EQ(RunTool("--check " + box.Join("broken.xml"), output), 1);
    EXPECT_NE(output.find("not a well-formed"), std::string::npos) << output;
}

TEST(PackTool, BadInputGetsTheUsageAndStatusTwo) {
    std::string output;
    EXPECT_EQ(RunTool("", output), 2);
    EXPECT_NE(output.find("usage: tidewell-pack"), std::string::npos);
    // A missing required option counts as misuse and gives 2; the runs further down have their
    // required options but cannot be carried out, which gives 1.
    EXPECT_EQ(RunTool("game --out p", output), 2);
    EXPECT_NE(output.find("--base-url is required"), std::string::npos) << output;
    EXPECT_EQ(RunTool("--help", output), 0);

    test::Sandbox box;
    EXPECT_EQ(RunTool(box.Join("none") + " --base-url http://x --out " + box.Join("p"), output), 1);
    EXPECT_NE(output.find("the game folder does not exist"), std::string::npos) << output;
    box.WriteFile("game/a.txt", "a");
    EXPECT_EQ(
        RunTool(box.Join("game") + " --base-url http://x --out " + box.Join("game/pub"), output),
        1);
    EXPECT_NE(output.find("must not contain each other"), std::string::npos) << output;
    // From the game folder, ../a.txt leads to a file beside it and not to game/a.txt, so it must
    // be refused.
    EXPECT_EQ(RunTool(box.Join("game") + " --base-url http://x --out " + box.Join("p") +
                          " --execute ../a.txt",
                      output),
              1);
    EXPECT_NE(output.find("--execute must name a file inside the game folder"), std::string::npos)
        << output;
}

}  // namespace
