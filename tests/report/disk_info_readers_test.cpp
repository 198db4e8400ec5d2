// The readers of the drives' IDENTIFY data, in their order, on both systems:
// replies laid out as drives return them, decoded; and this machine (under
// Wine: no rights, so the volume decides, as before these readers).
#include "report/disk_info.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/datetime.h>

#include "platform/mac_number.h"
#include "support/sandbox.h"

namespace {

// IDENTIFY words as a drive returns them: two characters per word, high
// byte first, blank-padded to the field's width.
void PutText(IdentifyWords& words, int first, int last, const std::string& text) {
    for (int i = first; i <= last; ++i) {
        const size_t at = static_cast<size_t>(i - first) * 2;
        const auto byte = [&](size_t k) {
            return static_cast<uint16_t>(k < text.size() ? static_cast<unsigned char>(text[k])
                                                         : ' ');
        };
        words[static_cast<size_t>(i)] = static_cast<uint16_t>(byte(at) << 8 | byte(at + 1));
    }
}

struct Reply {
    const char* name;
    std::string serial;    // words 10-19, as the drive pads it
    std::string revision;  // words 23-26
    std::string model;     // words 27-46
    uint16_t general;      // word 0: bit 7 removable, bit 6 fixed
    uint16_t buffer;       // word 21, in 512-byte units
    uint64_t sectors;      // words 60-61, or 100-103 with word 83 bit 10
    bool extended;
    // What the decoding gives.
    std::string shownSerial;
    std::string shownModel;
    bool stored;
    const char* type;
};

IdentifyWords WordsOf(const Reply& reply) {
    IdentifyWords words{};
    PutText(words, 10, 19, reply.serial);
    PutText(words, 23, 26, reply.revision);
    PutText(words, 27, 46, reply.model);
    words[0] = reply.general;
    words[21] = reply.buffer;
    if (reply.extended) {
        words[83] = 0x4000 | 0x400;
        for (int i = 0; i < 4; ++i) {
            words[100 + static_cast<size_t>(i)] = static_cast<uint16_t>(reply.sectors >> (16 * i));
        }
        words[60] = words[61] = 0xFFFF;  // the 28-bit count a large drive caps
    } else {
        words[60] = static_cast<uint16_t>(reply.sectors);
        words[61] = static_cast<uint16_t>(reply.sectors >> 16);
    }
    return words;
}

const std::vector<Reply> kReplies = {
    // Serials right-aligned in their field keep their leading blanks.
    {"WesternDigitalSata", "     WD-WCC4N1234567", "01.01A01", "WDC WD10EZEX-08WN4A0", 0x0040, 0,
     1953525168, true, "     WD-WCC4N1234567", "WDC WD10EZEX-08WN4A0", true, "Fixed"},
    {"SamsungSsd", "S3Z1NB0K123456A", "RVT02B6Q", "Samsung SSD 860 EVO 500GB", 0x0040, 1, 976773168,
     true, "S3Z1NB0K123456A", "Samsung SSD 860 EVO 500GB", true, "Fixed"},
    {"OldIdeDisk", "5JV4ABCD", "3.AAE", "ST3250310AS", 0x0C5A, 16384, 16514064, false, "5JV4ABCD",
     "ST3250310AS", true, "Fixed"},
    {"RemovableCard", "0123456789", "1.0", "SanDisk SDCFX", 0x848A, 0, 31266816, false,
     "0123456789", "SanDisk SDCFX", true, "Removable"},
    // A serial that is neither letter nor digit first or at 20: not taken.
    {"DashesOnly", "----", "1", "Odd", 0, 0, 0, false, "----", "Odd", false, "Unknown"},
};

class DiskInfoReaders : public testing::TestWithParam<Reply> {};

TEST_P(DiskInfoReaders, DecodeTheWordLayout) {
    const Reply& reply = GetParam();
    const IdentifyWords words = WordsOf(reply);
    EXPECT_EQ(diskInfo::IdentifyString(words, 10, 19), reply.shownSerial);
    EXPECT_EQ(diskInfo::IdentifyString(words, 27, 46), reply.shownModel);
    EXPECT_EQ(diskInfo::IdentifyString(words, 23, 26), reply.revision);

    test::Sandbox box;
    diskInfo info(2, box.Path().c_str());
    EXPECT_EQ(info.PrintIdeInfo(3, words), reply.stored);
    EXPECT_EQ(info.GetSerialNumber(), reply.stored ? reply.shownSerial : "");
    const std::string trace = test::Sandbox::ReadFile(
        box.Join("PII-" + std::string(wxDateTime::Now().Format("%Y-%m-%d").utf8_str()) + ".log"));
    EXPECT_NE(trace.find("IDE Basic Info : Drive 3 - Secondary Controller - Slave drive - "
                         "Drive Size : " +
                         std::to_string(reply.sectors * 512) + " bytes"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Drive3 Type : " + std::string(reply.type)), std::string::npos);
    EXPECT_NE(trace.find("Drive3 ControllerBufferSize : " + std::to_string(reply.buffer * 512)),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Replies, DiskInfoReaders, testing::ValuesIn(kReplies),
                         [](const testing::TestParamInfo<Reply>& info) {
                             return std::string(info.param.name);
                         });

TEST(IdentifyString, EndsAtAZeroByteAndKeepsLeadingBlanks) {
    IdentifyWords words{};
    words[10] = ' ' << 8 | 'A';
    words[11] = 'B' << 8;  // "B" then a zero byte: the text ends there
    words[12] = 'C' << 8 | 'D';
    EXPECT_EQ(diskInfo::IdentifyString(words, 10, 12), " AB");
    EXPECT_EQ(diskInfo::IdentifyString(words, 12, 12), "CD");
    EXPECT_EQ(diskInfo::IdentifyString(words, 13, 14), "");
}

// Reads the trace of one identification, in mode 2.
struct Traced {
    int64_t id = 0;
    std::string model;
    std::string serial;
    std::string trace;
};

Traced Identify(DiskInfoSources sources) {
    test::Sandbox box;
    diskInfo info(2, box.Path().c_str(), std::move(sources));
    Traced result;
    result.id = info.GetComputerId();
    result.model = info.GetModelNumber();
    result.serial = info.GetSerialNumber();
    result.trace = test::Sandbox::ReadFile(
        box.Join("PII-" + std::string(wxDateTime::Now().Format("%Y-%m-%d").utf8_str()) + ".log"));
    return result;
}

// The readers' attempts as the trace lists them, in order.
std::vector<std::string> Attempts(const std::string& trace) {
    std::vector<std::string> attempts;
    for (size_t at = trace.find("Trying to read "); at != std::string::npos;
         at = trace.find("Trying to read ", at + 1)) {
        attempts.push_back(trace.substr(at, trace.find('\r', at) - at));
    }
    return attempts;
}

IdentifyReader Answering(int drive, const Reply& reply) {
    return [drive, reply](const IdentifyAnswer& answer, const IdentifyTrace&) {
        return answer(drive, WordsOf(reply));
    };
}

IdentifyReader Nothing() {
    return [](const IdentifyAnswer&, const IdentifyTrace& trace) {
        trace("fake reader ERROR(CreateFileA)", "\\\\.\\PhysicalDrive0");
        return false;
    };
}

TEST(DiskInfoOrder, TheFirstReaderWithASerialDecides) {
    DiskInfoSources sources;
    sources.root = "/nonexistent/tidewell-root";
    sources.macNumber = [] { return 0u; };
    sources.adminRights = Nothing();
    sources.scsiPorts = Answering(2, kReplies[1]);
    sources.smart = Answering(0, kReplies[0]);
    const Traced traced = Identify(sources);
    EXPECT_EQ(traced.serial, "S3Z1NB0K123456A");
    EXPECT_EQ(traced.model, "Samsung SSD 860 EVO 500GB");
    EXPECT_EQ(traced.id, diskInfo::MakeComputerId(traced.model, traced.serial, 0));
    EXPECT_EQ(diskInfo::ClassValue(traced.model, traced.serial), 130 * 1000000000000000LL);
    EXPECT_EQ(
        Attempts(traced.trace),
        (std::vector<std::string>{
            "Trying to read the drive IDs using physical access with admin rights : Result (0)",
            "Trying to read the drive IDs using the SCSI back door : Result (1)"}));
    EXPECT_NE(traced.trace.find("fake reader ERROR(CreateFileA) : \\\\.\\PhysicalDrive0"),
              std::string::npos);
}

TEST(DiskInfoOrder, LeadingBlanksOfAnIdentifySerialAreFolded) {
    DiskInfoSources sources;
    sources.root = "/nonexistent/tidewell-root";
    sources.adminRights = Answering(0, kReplies[0]);
    const Traced traced = Identify(sources);
    EXPECT_EQ(traced.serial, "     WD-WCC4N1234567");
    // The blanks defeat the "WD-W" prefix and each multiplies by ten.
    EXPECT_EQ(diskInfo::FoldSerial(traced.serial), diskInfo::FoldSerial("00000WDWCC4N1234567"));
    EXPECT_EQ(traced.id, diskInfo::MakeComputerId(traced.model, traced.serial, 0));
    EXPECT_EQ(Attempts(traced.trace).size(), 1u);
}

// This machine, with its own readers: each tried in order until one answers.
// Under Wine no drive is reachable, so the volume decides, as it did before
// the readers that need rights.
TEST(DiskInfoOrder, ThisMachineTriesTheReadersInOrder) {
    const Traced traced = Identify(DiskInfoSources{});
    const std::vector<std::string> attempts = Attempts(traced.trace);
    const std::vector<std::string> order = {
        "Trying to read the drive IDs using physical access with admin rights",
        "Trying to read the drive IDs using the SCSI back door",
        "Trying to read the drive IDs using physical access with zero rights",
        "Trying to read the drive IDs using Smart",
        "Trying to read the logical volume information"};
    ASSERT_FALSE(attempts.empty());
    ASSERT_LE(attempts.size(), order.size());
    for (size_t i = 0; i < attempts.size(); ++i) {
        const bool last = i + 1 == attempts.size();
        EXPECT_EQ(attempts[i], order[i] + (last ? " : Result (1)" : " : Result (0)"))
            << traced.trace;
    }
    const bool volume = traced.serial.rfind("VolNo", 0) == 0;
    EXPECT_EQ(traced.id,
              diskInfo::MakeComputerId(traced.model, traced.serial, volume ? GetMacNumber() : 0));
#ifdef _WIN32
    // Without rights the device readers find nothing: the same id as before them.
    EXPECT_FALSE(IdentifyWithAdminRights([](int, const IdentifyWords&) { return true; },
                                         [](const std::string&, const std::string&) {}));
#endif
}

}  // namespace
