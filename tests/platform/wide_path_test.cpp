// Windows: paths past the old limit of 260 characters take the long form, and
// the engine's file calls work through it.
#include "platform/windows/wide_path.h"

#include <fcntl.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/utf8_files.h"
#include "support/sandbox.h"

namespace {

// Behind "C:\Games\" this makes 229 characters, and the table expects the long form for it:
// WidePath switches before 260 is reached.
const std::string kLong(220, 'x');
const std::wstring kLongWide(220, L'x');

struct WideCase {
    std::string path;
    std::wstring wide;
};

class WidePathCases : public testing::TestWithParam<WideCase> {};

TEST_P(WidePathCases, TakeTheLongFormOnlyWhenLong) {
    EXPECT_EQ(WidePath(GetParam().path), GetParam().wide);
}

// The short path keeps its forward slashes, while long ones get backslashes, with "." and ".."
// resolved. A share takes the UNC form, and a path already in long form is not prefixed twice. The
// byte FF cannot occur in UTF-8, so that path gives an empty result.
INSTANTIATE_TEST_SUITE_P(
    Paths, WidePathCases,
    testing::Values(WideCase{"C:/Games/J\xC3\xBCrgen/game.zip", L"C:/Games/J\u00FCrgen/game.zip"},
                    WideCase{"C:\\Games\\" + kLong, L"\\\\?\\C:\\Games\\" + kLongWide},
                    // Made whole: the long form reads every name literally.
                    WideCase{"C:/Games/./old/../" + kLong, L"\\\\?\\C:\\Games\\" + kLongWide},
                    WideCase{"\\\\server\\share\\" + kLong,
                             L"\\\\?\\UNC\\server\\share\\" + kLongWide},
                    WideCase{"\\\\?\\C:\\" + kLong, L"\\\\?\\C:\\" + kLongWide},
                    WideCase{"\xFF" + kLong, L""}));

// A file 300 characters deep is made, found, sized and removed.
TEST(LongPaths, TheFileCallsWorkPastTheOldLimit) {
    test::Sandbox box;
    std::string folder = box.Path();
    // Each round adds 41 characters and makes one level, as mkdir needs the parent to exist. The
    // folder ends at 290 or more, which puts the file at 299 or more.
    while (folder.size() < 290) {
        folder += "/" + std::string(40, 'd');
        ASSERT_EQ(utf8::mkdir(folder.c_str(), 0777), 0) << folder.size();
    }
    const std::string file = folder + "/game.dat";
    const int fd = utf8::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    ::close(fd);
    struct stat info {};
    ASSERT_EQ(utf8::stat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 5);
    ASSERT_EQ(utf8::stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // A missing name in a folder this deep must read as not found, not as a path error.
    EXPECT_EQ(utf8::stat((folder + "/missing").c_str(), &info), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(utf8::unlink(file.c_str()), 0);
    EXPECT_EQ(utf8::stat(file.c_str(), &info), -1);
}

}  // namespace
