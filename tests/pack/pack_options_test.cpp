/*
 * Checks how the packer turns its arguments into a CommandLine and how it refuses the ones it
 * cannot use. Sizes are tested on their own through ParseByteSize, which answers bad text with an
 * empty optional, while a bad command line makes ParseCommandLine throw std::invalid_argument.
 * Whole argument lists go through the small Parse helper. Accepted lists are compared field by
 * field, refused ones by a part of the message they must give.
 */
#include "tools/pack/pack_options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(PackByteSize, TakesBinaryMultiplesAndRefusesTheRest) {
    struct Row {
        const char* text;
        std::optional<uint64_t> size;
    };
    // A suffix multiplies by a power of 1024, so 64k is 65536, and a number without one counts
    // bytes. The last row overflows: 17179869184 is 2^34, and times 2^30 it gives 2^64, one more
    // than a uint64_t can hold. Zero, fractions, a minus sign and a suffix without digits are
    // refused as well.
    const Row rows[] = {
        {"1G", uint64_t{1} << 30},
        {"512M", uint64_t{512} << 20},
        {"64k", uint64_t{64} << 10},
        {"1000000", 1000000},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"1T", std::nullopt},
        {"1.5G", std::nullopt},
        {"-1", std::nullopt},
        {"G", std::nullopt},
        {"17179869184G", std::nullopt},  // 2^64 bytes
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseByteSize(row.text), row.size) << row.text;
    }
}

// The list starts at the first real argument, with no program name in front of it.
CommandLine Parse(std::vector<const char*> arguments) {
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(PackCommandLine, ReadsEveryOptionOfAPack) {
    const CommandLine line = Parse({"game",
                                    "--base-url",
                                    "https://cdn.example/g/",
                                    "--piece-size",
                                    "2M",
                                    "--out",
                                    "pub",
                                    "--execute",
                                    "bin/start",
                                    "--service",
                                    "http://r.example/api/",
                                    "--title",
                                    "A Game",
                                    "--version",
                                    "2.1",
                                    "--updates-from",
                                    "1.0,2.0",
                                    "--allow-non-portable",
                                    "--execute-windows",
                                    "Start.exe",
                                    "--execute-linux",
                                    "bin/linux"});
    ASSERT_EQ(line.mode, CommandLine::Mode::Pack);
    EXPECT_EQ(line.pack.gameFolder, "game");
    // The closing slash is dropped, as it is for --service below.
    EXPECT_EQ(line.pack.baseUrl, "https://cdn.example/g");
    EXPECT_EQ(line.pack.pieceSize, uint64_t{2} << 20);
    EXPECT_EQ(line.pack.outFolder, "pub");
    // The loop below reads entries 0 to 2, so a list of another length has to end the test here.
    ASSERT_EQ(line.pack.executes.size(), 3u);
    // Entries keep the order of the command line. --execute gives an empty os, and the other two
    // options name their system.
    const std::pair<std::string, std::string> executes[] = {
        {"", "bin/start"}, {"windows", "Start.exe"}, {"linux", "bin/linux"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(line.pack.executes[i].os, executes[i].first);
        EXPECT_EQ(line.pack.executes[i].path, executes[i].second);
    }
    EXPECT_EQ(line.pack.service, "http://r.example/api");
    EXPECT_EQ(line.pack.title, "A Game");
    EXPECT_EQ(line.pack.version, "2.1");
    EXPECT_EQ(line.pack.updatesFrom, (std::vector<std::string>{"1.0", "2.0"}));
    EXPECT_TRUE(line.pack.allowNonPortable);

    // Only what a pack requires is given, so the values checked next are the defaults; the piece
    // size falls back to 1 GiB.
    const CommandLine plain = Parse({"game", "--base-url", "http://x", "--out", "p"});
    EXPECT_EQ(plain.pack.pieceSize, uint64_t{1} << 30);
    EXPECT_EQ(plain.pack.version, "1");
    EXPECT_FALSE(plain.pack.allowNonPortable);
    const CommandLine check = Parse({"--check", "http://x/game.xml"});
    EXPECT_EQ(check.mode, CommandLine::Mode::Check);
    EXPECT_EQ(check.checkLocation, "http://x/game.xml");
    EXPECT_FALSE(check.deep);
    // --deadline is a plain number of seconds. Unlike --piece-size it takes no suffix, as the
    // refused 5M in the next test shows.
    const CommandLine deep = Parse({"--check", "http://x/game.xml", "--deep", "--deadline", "9"});
    EXPECT_TRUE(deep.deep);
    EXPECT_EQ(deep.checkSeconds, std::chrono::seconds(9));

    // The word publish is not taken for the game folder, which follows it. The pack options fill
    // the same fields as in a plain pack.
    const CommandLine publish = Parse({"publish", "game", "--channel", "stable", "--version", "2",
                                       "--base-url", "http://x", "--out", "p"});
    EXPECT_EQ(publish.mode, CommandLine::Mode::Publish);
    EXPECT_EQ(publish.pack.gameFolder, "game");
    EXPECT_EQ(publish.channel, "stable");
    // A rollback packs nothing, so it goes without a game folder and a base URL.
    const CommandLine rollback = Parse({"publish", "--rollback", "--channel", "s", "--out", "p"});
    EXPECT_EQ(rollback.mode, CommandLine::Mode::Publish);
    EXPECT_TRUE(rollback.rollback);
}

TEST(PackCommandLine, BadInputIsRefusedWithAReason) {
    struct Row {
        std::vector<const char*> arguments;
        // Only a part of the expected message: enough to tell which check refused the list, while
        // the wording around it may change.
        const char* reason;
    };
    // Options are also refused in the wrong mode: --deep belongs to a check and --channel to
    // publish. The list "1,,2" fails because of the empty version between its commas.
    const Row rows[] = {
        {{"--base-url", "http://x", "--out", "p"}, "no game folder"},
        {{"a", "b", "--base-url", "http://x", "--out", "p"}, "more than one game folder"},
        {{"game", "--out", "p"}, "--base-url is required"},
        {{"game", "--base-url", "ftp://x", "--out", "p"}, "http:// or https://"},
        {{"game", "--base-url", "http://x"}, "--out is required"},
        {{"game", "--base-url", "http://x", "--out", "p", "--piece-size", "0"}, "--piece-size"},
        {{"game", "--base-url", "http://x", "--out", "p", "--service", "x"}, "--service"},
        {{"game", "--base-url", "http://x", "--out", "p", "--verbose", "1"}, "unknown option"},
        {{"game", "--base-url"}, "needs a value"},
        {{"--check", "c.xml", "game"}, "--check takes only"},
        {{"game", "--base-url", "http://x", "--out", "p", "--deep"}, "belong to --check"},
        {{"--check", "c.xml", "--deadline", "0"}, "--deadline"},
        {{"publish", "game", "--base-url", "http://x", "--out", "p"}, "publish needs --channel"},
        {{"publish", "--rollback", "--channel", "s"}, "--out is required"},
        {{"publish", "game", "--rollback", "--channel", "s", "--out", "p"},
         "--rollback takes only"},
        {{"game", "--base-url", "http://x", "--out", "p", "--channel", "s"}, "belong to publish"},
        {{"--check", "c.xml", "--deadline", "5M"}, "--deadline"},
        {{"game", "--base-url", "http://x", "--out", "p", "--title", "A\x01B"},
         "without control characters"},
        {{"game", "--base-url", "http://x", "--out", "p", "--title", "line\nbreak"},
         "without control characters"},
        {{"game", "--base-url", "http://x", "--out", "p", "--title", "\xFF\xFE"}, "UTF-8"},
        {{"game", "--base-url", "http://x", "--out", "p", "--version", ""}, "--version"},
        {{"game", "--base-url", "http://x", "--out", "p", "--version", "1\t2"}, "--version"},
        {{"game", "--base-url", "http://x", "--out", "p", "--updates-from", "1,,2"},
         "--updates-from"},
    };
    for (const Row& row : rows) {
        try {
            Parse(row.arguments);
            // Reached only when Parse returned without throwing. The failure is not fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << "accepted: " << row.reason;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
