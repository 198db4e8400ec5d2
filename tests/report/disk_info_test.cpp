#include "report/disk_info.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fstream>

#include <gtest/gtest.h>
#include <json/json.h>
#include <wx/datetime.h>

#include "platform/mac_number.h"
#include "support/sandbox.h"

namespace {

Json::Value LoadVectors() {
    std::ifstream in(TIDEWELL_TEST_DATA "/report/computer-id-vectors.json");
    Json::Value root;
    in >> root;
    return root["cases"];
}

// Reference cases made independently from the folding rule and class table.
TEST(ComputerId, MatchesEveryReferenceCase) {
    const Json::Value cases = LoadVectors();
    // A missing "cases" entry reads as null with size 0, and the loop below would then pass
    // without checking a single row.
    ASSERT_GT(cases.size(), 0u);
    for (const Json::Value& row : cases) {
        const std::string model = row["model"].asString();
        const std::string serial = row["serial"].asString();
        SCOPED_TRACE(model + " / " + serial);
        EXPECT_EQ(diskInfo::FoldSerial(serial), row["fold"].asInt64());
        EXPECT_EQ(diskInfo::MakeComputerId(model, serial, row["mac_number"].asUInt()),
                  row["computer_id"].asInt64());
    }
}

TEST(ComputerId, ClassTableFirstMatchWins) {
    const struct {
        const char* model;
        const char* serial;
        int64_t classValue;
    } rows[] = {
        {"Samsung SSD", "WDC 123", 114}, {"ST3320", "MAXTOR1", 113}, {"X", "Maxtor1", 113},
        {"ST3320620AS", "1", 121},       {"MCG8GC", "1", 122},       {"LITEONIT LCS", "1", 123},
        {"ADATA SU", "1", 124},          {"HITACHI", "1", 125},      {"VFRT", "1", 151},
        {"samsung ssd", "1", 160},       {"\xc3\xa9", "1", 180},     {"", "IBM-1", 112},
    };
    for (const auto& row : rows) {
        // The class sits above fifteen decimal places, so class 114 is expected as
        // 114000000000000000. Model matching depends on case: "Samsung" in lower case gets 160,
        // the same class that FoldEdgeCases expects for the model "X".
        EXPECT_EQ(diskInfo::ClassValue(row.model, row.serial), row.classValue * 1000000000000000LL)
            << row.model << " / " << row.serial;
    }
}

TEST(ComputerId, FoldEdgeCases) {
    EXPECT_EQ(diskInfo::FoldSerial("wd-wX12"), 12);  // prefix ignores case, 5th char skipped
    EXPECT_EQ(diskInfo::FoldSerial("WD-W"), 0);      // shorter than the skip
    EXPECT_EQ(diskInfo::FoldSerial("vbd9"), 9);
    EXPECT_EQ(diskInfo::FoldSerial("\xc3\xa9"
                                   "12"),
              0);
    // The underscore adds nothing but still takes a decimal place: 1, then 10, then 102.
    EXPECT_EQ(diskInfo::FoldSerial("1_2"), 102);
    // A negative fold keeps its sign through the remainder.
    const std::string big(20, 'Z');
    const std::string wraps = big + big;
    const int64_t fold = diskInfo::FoldSerial(wraps);
    // The remainder by 10^17 is taken before the class is added. In C++ it has the sign of the
    // fold, so a negative fold gives an ID below 160 * 10^15.
    EXPECT_EQ(diskInfo::MakeComputerId("X", wraps, 0),
              fold % 100000000000000000LL + 160 * 1000000000000000LL);
}

DiskInfoSources SourcesAt(const std::string& root, uint32_t mac = 0) {
    DiskInfoSources sources;
    sources.root = root;
    sources.mountTable = root + "/proc/self/mounts";
    sources.macNumber = [mac] { return mac; };
    return sources;
}

TEST(DiskInfo, ReadsTheFirstDiskOfAFakeTree) {
    test::Sandbox box;
    // The loop device sorts before nvme0n1 and has both files, so the test also shows that it is
    // passed over.
    box.WriteFile("sys/block/loop0/device/model", "LoopModel\n");
    box.WriteFile("sys/block/loop0/device/serial", "LOOP1\n");
    box.WriteFile("sys/block/nvme0n1/device/model", "Samsung SSD 970 EVO 1TB                 \n");
    box.WriteFile("sys/block/nvme0n1/device/serial", "  S3Z1NB0K123456A  \n");
    diskInfo info(0, nullptr, SourcesAt(box.Path()));
    // This is 130 * 10^15 plus 2865341201234570. The second part is what the trimmed serial yields
    // when each character multiplies the total by ten and A to Z count as 10 to 35: S gives 28, 3
    // gives 283, Z gives 2865, and so on.
    EXPECT_EQ(info.GetComputerId(), 132865341201234570LL);
    EXPECT_STREQ(info.GetModelNumber(), "Samsung SSD 970 EVO 1TB");
    EXPECT_STREQ(info.GetSerialNumber(), "S3Z1NB0K123456A");
}

TEST(DiskInfo, FallsBackToTheRootVolume) {
    test::Sandbox box;
    box.WriteFile("proc/self/mounts", "/dev/sda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n");
    struct stat status {};
    ASSERT_EQ(stat(box.Path().c_str(), &status), 0);
    // The udev file is named after the device that holds the sandbox, because the sandbox folder
    // plays the root volume here. The plain label says GAMES and the encoded one GAMES\x20A, so
    // the expected model "GAMES A" shows which one is used and that \x20 is decoded to a space.
    box.WriteFile("run/udev/data/b" + std::to_string(major(status.st_dev)) + ":" +
                      std::to_string(minor(status.st_dev)),
                  "S:disk/by-label/GAMES\nE:ID_FS_LABEL=GAMES\nE:ID_FS_LABEL_ENC=GAMES\\x20A\n");
    struct statvfs volume {};
    ASSERT_EQ(statvfs(box.Path().c_str(), &volume), 0);
    const auto id = static_cast<uint32_t>(volume.f_fsid & 0xFFFFFFFFu);
    char expected[64];
    // The low 32 bits of the file system ID are split into two halves and printed without leading
    // zeros: 0x00120ABC would give "VolNo/-ext4-12-ABC".
    std::snprintf(expected, sizeof expected, "VolNo/-ext4-%X-%X", id >> 16, id & 0xFFFFu);

    diskInfo info(0, nullptr, SourcesAt(box.Path(), 168496141));
    const int64_t computerId = info.GetComputerId();
    EXPECT_STREQ(info.GetModelNumber(), "GAMES A");
    EXPECT_STREQ(info.GetSerialNumber(), expected);
    EXPECT_EQ(computerId, diskInfo::MakeComputerId("GAMES A", expected, 168496141));
    // Dividing by 10^15 gives back the class only while everything added to it stays below 10^15.
    EXPECT_EQ(computerId / 1000000000000000LL, 111);
}

TEST(DiskInfo, NothingReadableGivesTheEmptyModelClass) {
    diskInfo info(0, nullptr, SourcesAt("/nonexistent/tidewell-root"));
    EXPECT_EQ(info.GetComputerId(), 180000000000000000LL);
    EXPECT_STREQ(info.GetModelNumber(), "");
    EXPECT_STREQ(info.GetSerialNumber(), "");
}

TEST(DiskInfo, ThisMachineGivesAnIdOfTheDocumentedForm) {
    diskInfo info;
    const int64_t id = info.GetComputerId();
    const std::string model = info.GetModelNumber();
    const std::string serial = info.GetSerialNumber();
    // The formula, not a range: a long serial (20 digits on virtio disks)
    // wraps the fold negative, and the id then lies below its class value.
    const uint32_t adapter = serial.find("VolNo") == std::string::npos ? 0 : GetMacNumber();
    EXPECT_EQ(id, diskInfo::FoldSerial(serial) % 100000000000000000LL +
                      diskInfo::ClassValue(model, serial) + adapter)
        << model << " / " << serial;
}

// True when some line of log after the first starts with "hh:mm:ss> ". (No
// std::regex: gcc 12 warns falsely inside it under the sanitizers.)
bool HasStampedLine(const std::string& log) {
    // Each '0' stands for any digit, and the other characters must match exactly. Starting with
    // the line break is what leaves the first line out.
    const std::string shape = "\r\n00:00:00> ";
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 1)) {
        // Fewer than twelve characters remain, and a later line break would leave fewer still, so
        // the search can end.
        if (log.size() - at < shape.size()) {
            return false;
        }
        bool matches = true;
        for (size_t i = 0; i < shape.size() && matches; ++i) {
            const char c = log[at + i];
            matches = shape[i] == '0' ? (c >= '0' && c <= '9') : c == shape[i];
        }
        if (matches) {
            return true;
        }
    }
    return false;
}

TEST(DiskInfo, TraceModeTwoAppendsToADatedFile) {
    test::Sandbox box;
    box.WriteFile("sys/block/sda/device/model", "SomeDisk\n");
    box.WriteFile("sys/block/sda/device/serial", "1234-5678-90\n");
    diskInfo info(2, box.Path().c_str(), SourcesAt(box.Path()));
    // The dashes take no decimal place, unlike the underscore in FoldEdgeCases: "1234-5678-90"
    // folds to 1234567890, and class 160 goes in front.
    EXPECT_EQ(info.GetComputerId(), 160000001234567890LL);
    const std::string log = test::Sandbox::ReadFile(
        box.Join("PII-" + wxDateTime::Now().Format("%Y-%m-%d").ToStdString() + ".log"));
    EXPECT_NE(log.find("> Computer ID_______________________ : 160000001234567890"),
              std::string::npos)
        << log;
    EXPECT_TRUE(HasStampedLine(log)) << log;
}

}  // namespace
