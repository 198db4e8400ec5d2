// The machine identity carried by the start report: the first disk's model and
// serial (or the root volume's), folded into a signed 64-bit computer id.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/drive_identify.h"

// Where the readers look; tests point them at a fake tree and fake drives.
struct DiskInfoSources {
    std::string root = "/";  // holds sys/block and run/udev/data
    std::string mountTable = "/proc/self/mounts";
    std::function<uint32_t()> macNumber;  // empty: the machine's adapters
    // The drives' IDENTIFY data, by the three paths that need rights.
    IdentifyReader adminRights = IdentifyWithAdminRights;
    IdentifyReader scsiPorts = IdentifyThroughScsiPorts;
    IdentifyReader smart = IdentifyUsingSmart;
};

// One object per identification, on one thread at a time. Never throws.
class diskInfo {
  public:
    // traceMode 0: no traces; 1: trace lines to the debugger output (standard
    // error on Linux, platform/trace_output.h); 2: appended to
    // "PII-<yyyy-MM-dd>.log" in folder.
    diskInfo(int traceMode = 0, const char* folder = nullptr);
    diskInfo(int traceMode, const char* folder, DiskInfoSources sources);
    virtual ~diskInfo() = default;

    // Reads the identity and returns the computer id. The readers run in
    // this order until one finds a serial: IDENTIFY with administrator
    // rights, through the SCSI ports, the storage descriptor with no rights,
    // SMART, then the root volume. With nothing readable the texts stay
    // empty and the result is 180000000000000000.
    int64_t GetComputerId();
    // The texts found by GetComputerId (empty before).
    const char* GetModelNumber() const { return modelNumber.c_str(); }
    const char* GetSerialNumber() const { return serialNumber.c_str(); }

    // The folding rule: skips a "WD-W"/"VolN" (5) or "VBD" (3) prefix, ignores
    // dashes, folds digits and letters base 10 with 64-bit wrap-around. 0 when
    // the first byte is not in 1..127.
    static int64_t FoldSerial(const std::string& serial);
    // The drive class value for the texts (without the adapter number).
    static int64_t ClassValue(const std::string& model, const std::string& serial);
    // FoldSerial mod 10^17 plus ClassValue, plus macNumber for the "VolNo" class.
    static int64_t MakeComputerId(const std::string& model, const std::string& serial,
                                  uint32_t macNumber);

    // Text of IDENTIFY words first to last, each word's high byte first, up
    // to the first zero byte, without trailing white space.
    static std::string IdentifyString(const IdentifyWords& words, int first, int last);
    // Stores the serial (words 10-19) and model (27-46) of drive's IDENTIFY
    // data when none is stored yet and the serial starts with, or has as its
    // twentieth character, a letter or digit; traces what the data says.
    bool PrintIdeInfo(int drive, const IdentifyWords& words);

  private:
    bool ReadPhysicalDriveInNTWithAdminRights();
    bool ReadIdeDriveAsScsiDrive();
    bool ReadPhysicalDriveInNTWithZeroRights();
    bool ReadPhysicalDriveUsingSmart();
    bool ReadIdentify(const IdentifyReader& reader);
    bool ReadLogicalVolume();
    uint32_t MacNumber() const;
    void WriteTrace(const std::string& message, const std::string& value) const;

    std::string traceFolder;
    std::string modelNumber;
    std::string serialNumber;
    int traceMode = 0;
    DiskInfoSources sources;
};
