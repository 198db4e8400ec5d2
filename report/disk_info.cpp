#include "report/disk_info.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "platform/disk_identity.h"
#include "platform/mac_number.h"
#include "platform/trace_output.h"
#include "platform/volume_identity.h"

namespace {

constexpr int64_t kClassUnit = 1000000000000000LL;      // 10^15
constexpr int64_t kFoldModulus = 100000000000000000LL;  // 10^17

bool Contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// Characters other than ASCII letters and digits count as 0 but still take a decimal place in the
// fold, so "1 2" gives 102.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 0;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

diskInfo::diskInfo(int traceMode, const char* folder) : diskInfo(traceMode, folder, {}) {}

diskInfo::diskInfo(int traceMode, const char* folder, DiskInfoSources sources)
    : traceMode(traceMode), sources(std::move(sources)) {
    if (folder != nullptr && folder[0] != '\0') {
        // At most 259 bytes of the folder are kept. A null or empty folder leaves traceFolder
        // empty, and the mode 2 log name is then relative to the current directory.
        traceFolder.assign(folder, strnlen(folder, 259));
    }
}

int64_t diskInfo::FoldSerial(const std::string& serial) {
    if (serial.empty() || static_cast<unsigned char>(serial[0]) > 127) {
        return 0;
    }
    size_t start = 0;
    // Five characters are skipped although four are compared, so the character after the prefix
    // does not count: "WD-WX1A" folds only "1A", 1 * 10 + 10 = 20. A serial of just "WD-W" starts
    // past its end and gives 0.
    if (StartsWithNoCase(serial, "WD-W") || StartsWithNoCase(serial, "VolN")) {
        start = 5;
    } else if (StartsWithNoCase(serial, "VBD")) {
        start = 3;
    }
    uint64_t value = 0;  // unsigned: the fold wraps in two's complement
    for (size_t i = start; i < serial.size(); ++i) {
        if (serial[i] == '-') {
            continue;
        }
        value = value * 10 + static_cast<uint64_t>(DigitValue(serial[i]));
    }
    return static_cast<int64_t>(value);
}

// The serial is tested before the model, so a volume serial gets 111 whatever its label says.
// These matches are case-sensitive, unlike the prefix test in FoldSerial.
int64_t diskInfo::ClassValue(const std::string& model, const std::string& serial) {
    if (Contains(serial, "VolNo")) {
        return 111 * kClassUnit;
    }
    if (Contains(serial, "IBM-")) {
        return 112 * kClassUnit;
    }
    if (Contains(serial, "MAXTOR") || Contains(serial, "Maxtor")) {
        return 113 * kClassUnit;
    }
    if (Contains(serial, "WDC ")) {
        return 114 * kClassUnit;
    }
    if (model.empty() || static_cast<unsigned char>(model[0]) > 127) {
        return 180 * kClassUnit;
    }
    static const struct {
        const char* word;
        int64_t value;
    } kModels[] = {{"ST325", 121},       {"ST332", 121},   {"MCG8GC", 122},
                   {"LITEONIT", 123},    {"ADATA", 124},   {"HITACHI", 125},
                   {"Samsung SSD", 130}, {"SanDisk", 140}, {"VFRT", 151}};
    // The first matching row wins, so row order matters for a model that contains two of the
    // words.
    for (const auto& row : kModels) {
        if (Contains(model, row.word)) {
            return row.value * kClassUnit;
        }
    }
    return 160 * kClassUnit;
}

// For serial "VolNo-12-34" the fold is 1234 and the class 111, so with adapter number 5 the id is
// 111000000000001239.
int64_t diskInfo::MakeComputerId(const std::string& model, const std::string& serial,
                                 uint32_t macNumber) {
    // The fold can be negative after wrapping, and the remainder keeps that sign. Its magnitude
    // stays below 10^17 while the smallest class value is 111 * 10^15, so the sum is still
    // positive; the largest, near 2.8 * 10^17, fits in 64 bits.
    int64_t id = FoldSerial(serial) % kFoldModulus;
    id += ClassValue(model, serial);
    if (Contains(serial, "VolNo")) {
        id += static_cast<int64_t>(macNumber);
    }
    return id;
}

int64_t diskInfo::GetComputerId() {
    modelNumber.clear();
    serialNumber.clear();
    using Reader = bool (diskInfo::*)();
    static const std::pair<Reader, const char*> kReaders[] = {
        {&diskInfo::ReadPhysicalDriveInNTWithAdminRights,
         "Trying to read the drive IDs using physical access with admin rights"},
        {&diskInfo::ReadIdeDriveAsScsiDrive,
         "Trying to read the drive IDs using the SCSI back door"},
        {&diskInfo::ReadPhysicalDriveInNTWithZeroRights,
         "Trying to read the drive IDs using physical access with zero rights"},
        {&diskInfo::ReadPhysicalDriveUsingSmart, "Trying to read the drive IDs using Smart"},
        {&diskInfo::ReadLogicalVolume, "Trying to read the logical volume information"},
    };
    for (const auto& [reader, attempt] : kReaders) {
        const bool found = (this->*reader)();
        WriteTrace(attempt, "Result (" + std::to_string(found ? 1 : 0) + ")");
        if (found) {
            break;
        }
    }
    WriteTrace("Make Raw Serial Number__________", std::to_string(FoldSerial(serialNumber)));
    const bool volume = Contains(serialNumber, "VolNo");
    const int64_t id = MakeComputerId(modelNumber, serialNumber, volume ? MacNumber() : 0);
    WriteTrace("Hard Drive Serial Number___________", serialNumber);
    WriteTrace("Hard Drive Model Number___________", modelNumber);
    WriteTrace("Computer ID_______________________", std::to_string(id));
    return id;
}

std::string diskInfo::IdentifyString(const IdentifyWords& words, int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        text += static_cast<char>(words[static_cast<size_t>(i)] >> 8);
        text += static_cast<char>(words[static_cast<size_t>(i)] & 0xFF);
    }
    text.resize(std::min(text.size(), text.find('\0')));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

bool diskInfo::PrintIdeInfo(int drive, const IdentifyWords& words) {
    try {
        const std::string serial = IdentifyString(words, 10, 19);
        if (serial.empty()) {
            return false;
        }
        const std::string model = IdentifyString(words, 27, 46);
        const std::string revision = IdentifyString(words, 23, 26);
        const auto alnum = [&](size_t i) {
            return i < serial.size() && std::isalnum(static_cast<unsigned char>(serial[i])) != 0;
        };
        const bool stored = serialNumber.empty() && (alnum(0) || alnum(19));
        if (stored) {
            serialNumber = serial;
            modelNumber = model;
        }
        static const char* const kControllers[] = {
            "Primary Controller - ", "Secondary Controller - ", "Tertiary Controller - ",
            "Quaternary Controller - "};
        const bool extended = (words[83] & 0x400) != 0;
        uint64_t sectors = 0;
        for (int i = extended ? 103 : 61; i >= (extended ? 100 : 60); --i) {
            sectors = (sectors << 16) | words[static_cast<size_t>(i)];
        }
        const std::string number = std::to_string(drive);
        WriteTrace("IDE Basic Info", "Drive " + number + " - " + kControllers[(drive / 2) % 4] +
                                         (drive % 2 == 0 ? "Master drive - " : "Slave drive - ") +
                                         "Drive Size : " + std::to_string(sectors * 512) +
                                         " bytes");
        WriteTrace("Drive" + number + " ModelNumber", model);
        WriteTrace("Drive" + number + " SerialNumber", serial);
        WriteTrace("Drive" + number + " ControllerRevisionNumber", revision);
        WriteTrace("Drive" + number + " ControllerBufferSize",
                   std::to_string(uint64_t{words[21]} * 512));
        WriteTrace("Drive" + number + " Type", (words[0] & 0x80) != 0   ? "Removable"
                                               : (words[0] & 0x40) != 0 ? "Fixed"
                                                                        : "Unknown");
        return stored;
    } catch (...) {
        WriteTrace("PrintIdeInfo EXCEPTION", "");
        return false;
    }
}

bool diskInfo::ReadIdentify(const IdentifyReader& reader) {
    return reader &&
           reader(
               [this](int drive, const IdentifyWords& words) { return PrintIdeInfo(drive, words); },
               [this](const std::string& message, const std::string& value) {
                   WriteTrace(message, value);
               });
}

bool diskInfo::ReadPhysicalDriveInNTWithAdminRights() {
    return ReadIdentify(sources.adminRights);
}

bool diskInfo::ReadIdeDriveAsScsiDrive() {
    return ReadIdentify(sources.scsiPorts);
}

bool diskInfo::ReadPhysicalDriveUsingSmart() {
    return ReadIdentify(sources.smart);
}

bool diskInfo::ReadPhysicalDriveInNTWithZeroRights() {
    const auto drive = ReadDriveIdentity(sources.root);
    if (!drive) {
        return false;
    }
    modelNumber = drive->model.substr(0, 1023);
    serialNumber = drive->serial.substr(0, 1023);
    return true;
}

bool diskInfo::ReadLogicalVolume() {
    const auto volume = ReadRootVolume(sources.root, sources.mountTable, sources.root);
    if (!volume) {
        return false;
    }
    modelNumber = volume->label.empty() ? "LOGICALVOLUME" : volume->label.substr(0, 1023);
    // The halves are printed without leading zeros: id 0x1A2B003C on letter C with type ext4 gives
    // "VolNoC-ext4-1A2B-3C". The "VolNo" text is what ClassValue and MakeComputerId look for
    // later.
    const std::string high = Hex(volume->volumeId >> 16);
    const std::string low = Hex(volume->volumeId & 0xFFFFu);
    serialNumber = volume->fsType.empty() ? "VolNo-" + high + "-" + low
                                          : "VolNo" + std::string(1, volume->letter) + "-" +
                                                volume->fsType + "-" + high + "-" + low;
    return true;
}

uint32_t diskInfo::MacNumber() const {
    return sources.macNumber ? sources.macNumber() : GetMacNumber();
}

void diskInfo::WriteTrace(const std::string& message, const std::string& value) const {
    if (traceMode != 1 && traceMode != 2) {
        return;
    }
    const std::string line = (message + " : " + value).substr(0, 1023);
    if (traceMode == 1) {
        WriteTraceLine(line);
        return;
    }
    const wxDateTime now = wxDateTime::Now();
    wxFileName file(wxString::FromUTF8(traceFolder), "PII-" + now.Format("%Y-%m-%d") + ".log");
    wxFFile out(file.GetFullPath(), "ab");
    if (out.IsOpened()) {
        out.Write("\r\n" + now.Format("%H:%M:%S") + "> " + wxString::FromUTF8(line), wxConvUTF8);
    }
}
