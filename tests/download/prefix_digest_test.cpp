#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download/byte_ranges.h"
#include "download/file_descriptor.h"
#include "download/prefix_digest.h"
#include "platform/sha256.h"
#include "support/sandbox.h"

namespace {

struct Block {
    uint64_t first;
    uint64_t end;
};

std::string Content(size_t size) {
    std::string bytes(size, '\0');
    std::mt19937 random(7);
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// Blocks of 1 to 64 KiB that cover the whole file, in order.
std::vector<Block> Blocks(uint64_t size, std::mt19937& random) {
    std::vector<Block> blocks;
    for (uint64_t at = 0; at < size;) {
        const uint64_t end = std::min<uint64_t>(size, at + 1 + random() % 65536);
        blocks.push_back({at, end});
        at = end;
    }
    return blocks;
}

class PrefixDigestTest : public testing::Test {
  protected:
    // Writes each block at its place as a writer would, telling the digest.
    void Write(const std::vector<Block>& blocks) {
        for (const Block& block : blocks) {
            off_t offset = static_cast<off_t>(block.first);
            const size_t n = static_cast<size_t>(block.end - block.first);
            ASSERT_EQ(WriteFully(file.get(), content.data() + block.first, n, &offset), n);
            stored.Add(block.first, block.end);
            digest.Written(file.get(), block.first, content.data() + block.first, n,
                           stored.PrefixEnd());
        }
    }

    test::Sandbox box;
    FileDescriptor file{
        ::open(box.Join("file.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    const std::string content = Content(1000003);
    ByteRanges stored;
    PrefixDigest digest;
};

// However the blocks arrive, the digest is the file's as its last byte lands,
// with no read of the whole file after it.
TEST_F(PrefixDigestTest, IsTheWholeFilesOnceEveryByteIsWrittenInAnyOrder) {
    enum class Order { InOrder, Reversed, Shuffled, Interleaved };
    const struct {
        const char* name;
        Order order;
    } cases[] = {{"in order", Order::InOrder},
                 {"reversed", Order::Reversed},
                 {"shuffled", Order::Shuffled},
                 {"four segments side by side", Order::Interleaved}};
    for (const auto& c : cases) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            std::vector<Block> blocks = Blocks(content.size(), random);
            if (c.order == Order::Reversed) {
                std::reverse(blocks.begin(), blocks.end());
            } else if (c.order == Order::Shuffled) {
                std::shuffle(blocks.begin(), blocks.end(), random);
            } else if (c.order == Order::Interleaved) {
                // Four connections, each on its quarter, taking turns at random.
                std::vector<std::vector<Block>> quarters(4);
                for (const Block& block : blocks) {
                    quarters[std::min<size_t>(3, block.first * 4 / content.size())].push_back(
                        block);
                }
                blocks.clear();
                std::vector<size_t> next(4, 0);
                while (blocks.size() < quarters[0].size() + quarters[1].size() +
                                           quarters[2].size() + quarters[3].size()) {
                    const size_t pick = random() % 4;
                    if (next[pick] < quarters[pick].size()) {
                        blocks.push_back(quarters[pick][next[pick]++]);
                    }
                }
            }
            ASSERT_EQ(::ftruncate(file.get(), 0), 0);
            stored.Clear();
            digest.Reset();
            Write(blocks);
            EXPECT_EQ(digest.end(), content.size());
            EXPECT_EQ(digest.Finish(), Sha256Of(content));
        }
    }
}

// Bytes an earlier run stored are read once at the start; a file emptied and
// written again (a damaged download fetched once more) is digested afresh.
TEST_F(PrefixDigestTest, StartsFromStoredBytesAndAfreshAfterTheFileIsEmptied) {
    const uint64_t half = content.size() / 2;
    Write({{0, half}});
    PrefixDigest resumed;
    const auto never = [] {};
    ASSERT_TRUE(resumed.CatchUp(file.get(), half, never));
    EXPECT_EQ(resumed.end(), half);
    EXPECT_FALSE(resumed.CatchUp(file.get(), half + 1, never)) << "past the file's bytes";

    ASSERT_EQ(::ftruncate(file.get(), 0), 0);
    stored.Clear();
    digest.Reset();
    std::mt19937 random(3);
    std::vector<Block> blocks = Blocks(content.size(), random);
    std::shuffle(blocks.begin(), blocks.end(), random);
    Write(blocks);
    EXPECT_EQ(digest.Finish(), Sha256Of(content));

    // A writer that cannot read back leaves the bytes written ahead for CatchUp.
    FileDescriptor writeOnly(::open(box.Join("file.bin").c_str(), O_WRONLY | O_CLOEXEC));
    PrefixDigest blind;
    blind.Written(writeOnly.get(), half, content.data() + half, content.size() - half,
                  content.size());
    EXPECT_EQ(blind.end(), 0u);
    ASSERT_TRUE(blind.CatchUp(file.get(), content.size(), never));
    EXPECT_EQ(blind.Finish(), Sha256Of(content));
}

}  // namespace
