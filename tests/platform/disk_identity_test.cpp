/*
 * Builds fake sysfs and udev trees inside a sandbox and passes the sandbox path to
 * ReadDriveIdentity as the root, so the results don't depend on the machine's real disks. The
 * expectations fix which disk is chosen, where its model and serial come from, and when there is
 * no identity. DecodeUdevText and MacNumberOf are then checked directly on values in memory.
 */
#include "platform/disk_identity.h"

#include <gtest/gtest.h>

#include "platform/mac_number.h"
#include "support/sandbox.h"

namespace {

TEST(DriveIdentity, SkipsVirtualDevicesAndTakesTheFirstDiskInNameOrder) {
    test::Sandbox box;
    for (const char* name : {"dm-0", "loop0", "ram0", "zram0", "sr0"}) {
        box.WriteFile(std::string("sys/block/") + name + "/device/model", "Virtual\n");
        box.WriteFile(std::string("sys/block/") + name + "/device/serial", "V123\n");
    }
    // The second disk is written first, so choosing by creation order would give B222 and fail.
    box.WriteFile("sys/block/sdb/device/model", "Second\n");
    box.WriteFile("sys/block/sdb/device/serial", "B222\n");
    box.WriteFile("sys/block/sda/device/model", "First\n");
    box.WriteFile("sys/block/sda/device/serial", "A111\n");
    const auto identity = ReadDriveIdentity(box.Path());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->model, "First");
    EXPECT_EQ(identity->serial, "A111");
}

TEST(DriveIdentity, VirtioSerialAndUdevFallBacks) {
    test::Sandbox box;
    // A disk with no usable serial anywhere is passed over.
    box.WriteFile("sys/block/sda/device/model", "NoSerial\n");
    box.WriteFile("sys/block/sda/dev", "8:0\n");
    // A serial made of dashes alone doesn't count, so sda is passed over although it has a model.
    box.WriteFile("run/udev/data/b8:0", "E:ID_SERIAL_SHORT=--\n");
    // SATA: the serial comes from the udev database, the model from sysfs.
    box.WriteFile("sys/block/sdb/device/model", "WDC WD10EZEX-08WN4A0\n");
    // The dev number leads to the udev record: 8:16 is looked up as run/udev/data/b8:16.
    box.WriteFile("sys/block/sdb/dev", "8:16\n");
    box.WriteFile("run/udev/data/b8:16",
                  "S:disk/by-id/x\nE:ID_MODEL=WDC_WD10EZEX\nE:ID_SERIAL_SHORT=WD-WCC6Y0123456\n");
    auto identity = ReadDriveIdentity(box.Path());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->model, "WDC WD10EZEX-08WN4A0");
    EXPECT_EQ(identity->serial, "WD-WCC6Y0123456");

    test::Sandbox virtio;
    virtio.WriteFile("sys/block/vda/serial", "VBD1234\n");
    virtio.WriteFile("sys/block/vda/dev", "252:0\n");
    // The doubled backslashes put the literal text \x20 into the file. Decoding gives "Virtio
    // Disk" with two spaces after it, and the expected model has those trimmed.
    virtio.WriteFile("run/udev/data/b252:0", "E:ID_MODEL_ENC=Virtio\\x20Disk\\x20\\x20\n");
    identity = ReadDriveIdentity(virtio.Path());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->model, "Virtio Disk");
    EXPECT_EQ(identity->serial, "VBD1234");
}

TEST(DriveIdentity, SerialAcceptedByItsTwentiethCharacter) {
    test::Sandbox box;
    // The only letter comes last, and it is enough to make the serial usable. The missing model
    // leaves an empty string and doesn't rule the disk out.
    box.WriteFile("sys/block/sda/device/serial", "-------------------X\n");
    const auto identity = ReadDriveIdentity(box.Path());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->serial, "-------------------X");
    EXPECT_EQ(identity->model, "");
}

TEST(DriveIdentity, NoBlockFolderGivesNothing) {
    test::Sandbox box;
    EXPECT_FALSE(ReadDriveIdentity(box.Path()));
}

TEST(DriveIdentity, UdevTextDecoding) {
    EXPECT_EQ(DecodeUdevText("Samsung\\x20SSD"), "Samsung SSD");
    // An escape with fewer than two hex digits stays as it is.
    EXPECT_EQ(DecodeUdevText("a\\x2"), "a\\x2");
    // The z characters are not hex digits, so that escape is copied, and decoding goes on to turn
    // \x41 into A.
    EXPECT_EQ(DecodeUdevText("\\xzz\\x41"), "\\xzzA");
}

TEST(MacNumber, FirstAddressWithNonZeroLowBytes) {
    // The number is the last four bytes, highest first: 0A 0B 0C 0D gives 0x0A0B0C0D. In the third
    // row the first address is skipped because only its first two bytes are set. In the fourth the
    // first address already counts, so the second is not used.
    const struct {
        std::vector<HardwareAddress> addresses;
        uint32_t expected;
    } rows[] = {
        {{}, 0},
        {{{0, 0, 0, 0, 0, 0}}, 0},
        {{{1, 2, 0, 0, 0, 0}, {0x00, 0x16, 0x0A, 0x0B, 0x0C, 0x0D}}, 0x0A0B0C0D},
        {{{0, 0, 0xFF, 0, 0, 1}, {0, 0, 1, 1, 1, 1}}, 0xFF000001},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MacNumberOf(row.addresses), row.expected);
    }
}

}  // namespace
