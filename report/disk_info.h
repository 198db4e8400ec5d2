// The machine identity carried by the start report: the first disk's model and
// serial (or the root volume's), folded into a signed 64-bit computer id.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Where the readers look; tests point them at a fake tree.
struct DiskInfoSources {
    std::string root = "/";  // holds sys/block and run/udev/data
    std::string mountTable = "/proc/self/mounts";
    std::function<uint32_t()> macNumber;  // empty: the machine's adapters
};

// One object per identification, on one thread at a time. Never throws.
class diskInfo {
  public:
    // traceMode 0: no traces; 1: trace lines to standard error; 2: appended to
    // "PII-<yyyy-MM-dd>.log" in folder.
    diskInfo(int traceMode = 0, const char* folder = nullptr);
    diskInfo(int traceMode, const char* folder, DiskInfoSources sources);
    virtual ~diskInfo() = default;

    // Reads the identity (disk first, then the root volume) and returns the
    // computer id; with nothing readable the texts stay empty and the result
    // is 180000000000000000.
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

  private:
    bool ReadPhysicalDriveInNTWithZeroRights();
    bool ReadLogicalVolume();
    uint32_t MacNumber() const;
    void WriteTrace(const std::string& message, const std::string& value) const;

    std::string traceFolder;
    std::string modelNumber;
    std::string serialNumber;
    int traceMode = 0;
    DiskInfoSources sources;
};
