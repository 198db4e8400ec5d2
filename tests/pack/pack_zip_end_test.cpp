// The end records the packer writes, read back by the program's own zip
// reader at the limits of the classic record: the count of entries and the
// directory's offset.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "download/file_descriptor.h"
#include "download/zip_directory.h"
#include "support/sandbox.h"
#include "tools/pack/zip_end_records.h"

namespace {

void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// A central directory of count one-letter stored entries.
std::string Directory(uint64_t count) {
    std::string directory;
    for (uint64_t i = 0; i < count; ++i) {
        Put(directory, 0x02014b50, 4);
        Put(directory, 20, 2);  // made by
        Put(directory, 20, 2);  // needed
        Put(directory, 0, 2);   // flags
        Put(directory, 0, 2);   // stored
        Put(directory, 0, 4);   // time, date
        Put(directory, 0, 4);   // crc
        Put(directory, 0, 4);   // sizes
        Put(directory, 0, 4);
        Put(directory, 1, 2);  // name length
        Put(directory, 0, 6);  // extra, comment, disk
        Put(directory, 0, 6);  // attributes
        Put(directory, 0, 4);  // local header offset
        directory += 'a';
    }
    return directory;
}

struct EndRow {
    const char* name;
    uint64_t entries;
    uint64_t offset;  // of the directory; the file holds holes before it
    bool zip64;
};

class ZipEndRecordsRead : public testing::TestWithParam<EndRow> {};

TEST_P(ZipEndRecordsRead, GiveTheProgramEveryEntry) {
    const EndRow& row = GetParam();
    const std::string directory = Directory(row.entries);
    const std::string end = ZipEndRecords(row.entries, row.offset, directory.size());
    EXPECT_EQ(end.size(), row.zip64 ? 98u : 22u);
    test::Sandbox box;
    const std::string path = box.Join("archive.zip");
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(file.IsOpen());
    off_t at = static_cast<off_t>(row.offset);
    const std::string tail = directory + end;
    ASSERT_EQ(WriteFully(file.get(), tail.data(), tail.size(), &at), tail.size());
    const auto members = ReadZipDirectory(file.get(), row.offset + tail.size());
    ASSERT_TRUE(members);
    EXPECT_EQ(members->size(), row.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ZipEndRecordsRead,
    testing::Values(EndRow{"Few", 3, 100, false}, EndRow{"LastClassicCount", 65534, 100, false},
                    EndRow{"FullCount", 65535, 100, true}, EndRow{"MoreEntries", 70000, 100, true},
                    EndRow{"DirectoryPastFourGibibytes", 3, uint64_t{5} << 30, true}),
    [](const testing::TestParamInfo<EndRow>& info) { return info.param.name; });

}  // namespace
