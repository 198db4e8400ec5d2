// A descriptor carries bytes on both systems: a Ctrl-Z byte does not end a read,
// and "\n" is written as one byte.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace {

const std::string kBytes = "line\r\nnext\nctrl-z \x1A then more\n";

TEST(BinaryFiles, DescriptorsReadAndWriteEveryByte) {
    test::Sandbox sandbox;
    const std::string path = sandbox.Join("bytes.bin");
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_EQ(::write(out, kBytes.data(), kBytes.size()), static_cast<ssize_t>(kBytes.size()));
    ::close(out);
    EXPECT_EQ(test::Sandbox::ReadFile(path), kBytes);

    const int in = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    std::string read(64, '\0');
    const ssize_t got = ::read(in, read.data(), read.size());
    ::close(in);
    ASSERT_EQ(got, static_cast<ssize_t>(kBytes.size()));
    EXPECT_EQ(read.substr(0, kBytes.size()), kBytes);
}

}  // namespace
