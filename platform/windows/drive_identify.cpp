#include "platform/drive_identify.h"

#include <windows.h>

#include <ntddscsi.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr DWORD kGetVersion = 0x74080;         // DFP_GET_VERSION, SMART_GET_VERSION
constexpr DWORD kReceiveDriveData = 0x7C088;   // DFP_RECEIVE_DRIVE_DATA, SMART_RCV_DRIVE_DATA
constexpr DWORD kScsiMiniport = 0x4D008;       // IOCTL_SCSI_MINIPORT
constexpr DWORD kMiniportIdentify = 0x1B0501;  // IOCTL_SCSI_MINIPORT_IDENTIFY
constexpr size_t kOutputHeader = 16;           // SENDCMDOUTPARAMS before its buffer
constexpr size_t kCommandBlock = sizeof(SENDCMDINPARAMS) - 1;
constexpr size_t kIdentifyOutput = kOutputHeader + 512;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Device = std::unique_ptr<void, HandleCloser>;

Device Open(const char* name, DWORD share) {
    HANDLE raw =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    return Device(raw == INVALID_HANDLE_VALUE ? nullptr : raw);
}

std::string Format(const char* format, long a, long b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string DriveName(int drive) {
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%d", drive);
    return name;
}

IdentifyWords WordsAt(const std::vector<unsigned char>& block, size_t offset) {
    IdentifyWords words{};
    std::memcpy(words.data(), block.data() + offset, sizeof words);
    return words;
}

bool AskVersion(HANDLE device, GETVERSIONINPARAMS& version) {
    DWORD returned = 0;
    return DeviceIoControl(device, kGetVersion, nullptr, 0, &version, sizeof version, &returned,
                           nullptr) != 0;
}

}  // namespace

bool IdentifyWithAdminRights(const IdentifyAnswer& answer, const IdentifyTrace& trace) {
    try {
        for (int drive = 0; drive < 16; ++drive) {
            const std::string name = DriveName(drive);
            const Device device = Open(name.c_str(), FILE_SHARE_READ | FILE_SHARE_WRITE);
            if (!device) {
                trace("ReadPhysicalDriveInNTWithAdminRights ERROR(CreateFileA)", name);
                continue;
            }
            GETVERSIONINPARAMS version{};
            if (!AskVersion(device.get(), version)) {
                trace("ReadPhysicalDriveInNTWithAdminRights ERROR(DeviceIoControl)",
                      Format("(%ld, DFP_GET_VERSION) returned 0, error is %ld", drive,
                             static_cast<long>(GetLastError())));
                continue;
            }
            if (version.bIDEDeviceMap == 0) {
                trace(
                    "ReadPhysicalDriveInNTWithAdminRights ERROR",
                    Format("No device found at position %ld (%ld)", drive, version.bIDEDeviceMap));
                continue;
            }
            SENDCMDINPARAMS command{};
            command.cBufferSize = 512;
            command.irDriveRegs.bSectorCountReg = 1;
            command.irDriveRegs.bDriveHeadReg = (drive & 1) != 0 ? 0xB0 : 0xA0;
            const bool atapi = ((version.bIDEDeviceMap >> drive) & 0x10) != 0;
            command.irDriveRegs.bCommandReg = atapi ? ATAPI_ID_CMD : ID_CMD;
            command.bDriveNumber = static_cast<BYTE>(drive);
            std::vector<unsigned char> output(kIdentifyOutput);
            DWORD returned = 0;
            if (DeviceIoControl(device.get(), kReceiveDriveData, &command, kCommandBlock,
                                output.data(), static_cast<DWORD>(output.size()), &returned,
                                nullptr) &&
                answer(drive, WordsAt(output, kOutputHeader))) {
                return true;
            }
        }
    } catch (...) {
        trace("ReadPhysicalDriveInNTWithAdminRights EXCEPTION", "");
    }
    return false;
}

bool IdentifyThroughScsiPorts(const IdentifyAnswer& answer, const IdentifyTrace& trace) {
    try {
        for (int port = 0; port < 16; ++port) {
            char name[32];
            std::snprintf(name, sizeof name, "\\\\.\\Scsi%d:", port);
            const Device device = Open(name, FILE_SHARE_READ | FILE_SHARE_WRITE);
            if (!device) {
                trace("ReadIdeDriveAsScsiDrive ERROR(CreateFileA)",
                      Format("Unable to open SCSI controller %ld, error code: 0x%lX", port,
                             static_cast<long>(GetLastError())));
                continue;
            }
            for (int drive = 0; drive < 2; ++drive) {
                // The miniport's header, then the command block, answered in place.
                std::vector<unsigned char> block(sizeof(SRB_IO_CONTROL) + kIdentifyOutput + 1);
                SRB_IO_CONTROL header{};
                header.HeaderLength = sizeof(SRB_IO_CONTROL);
                std::memcpy(header.Signature, "SCSIDISK", 8);
                header.Timeout = 10000;
                header.ControlCode = kMiniportIdentify;
                header.Length = kIdentifyOutput + 1;
                std::memcpy(block.data(), &header, sizeof header);
                SENDCMDINPARAMS command{};
                command.irDriveRegs.bCommandReg = ID_CMD;
                command.bDriveNumber = static_cast<BYTE>(drive);
                std::memcpy(block.data() + sizeof header, &command, kCommandBlock);
                DWORD returned = 0;
                if (!DeviceIoControl(device.get(), kScsiMiniport, block.data(),
                                     static_cast<DWORD>(sizeof header + kCommandBlock),
                                     block.data(), static_cast<DWORD>(block.size()), &returned,
                                     nullptr)) {
                    trace("ReadIdeDriveAsScsiDrive ERROR(DeviceIoControl)",
                          Format("IOCTL_SCSI_MINIPORT(%ld) return 0. LastError is %ld", drive,
                                 static_cast<long>(GetLastError())));
                    continue;
                }
                const IdentifyWords words = WordsAt(block, sizeof header + kOutputHeader);
                if ((words[27] >> 8) != 0 && answer(port * 2 + drive, words)) {
                    return true;
                }
            }
        }
    } catch (...) {
        trace("ReadIdeDriveAsScsiDrive EXCEPTION", "");
    }
    return false;
}

bool IdentifyUsingSmart(const IdentifyAnswer& answer, const IdentifyTrace& trace) {
    try {
        for (int drive = 0; drive < 16; ++drive) {
            const std::string name = DriveName(drive);
            const Device device =
                Open(name.c_str(), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
            if (!device) {
                trace("ReadPhysicalDriveUsingSmart ERROR(CreateFileA)", name);
                continue;
            }
            GETVERSIONINPARAMS version{};
            if (!AskVersion(device.get(), version)) {
                trace("ReadPhysicalDriveUsingSmart ERROR(DeviceIoControl)",
                      Format("SMART_GET_VERSION(%ld) return 0. LastError is %ld", drive,
                             static_cast<long>(GetLastError())));
                continue;
            }
            std::vector<unsigned char> block(sizeof(SENDCMDINPARAMS) + 512);
            SENDCMDINPARAMS command{};
            command.irDriveRegs.bCommandReg = ID_CMD;
            std::memcpy(block.data(), &command, sizeof command);
            DWORD returned = 0;
            if (!DeviceIoControl(device.get(), kReceiveDriveData, block.data(),
                                 sizeof(SENDCMDINPARAMS), block.data(),
                                 static_cast<DWORD>(block.size()), &returned, nullptr)) {
                trace("ReadPhysicalDriveUsingSmart ERROR(DeviceIoControl)",
                      Format("SMART_RCV_DRIVE_DATA(%ld) return 0. LastError is %ld", drive,
                             static_cast<long>(GetLastError())));
                continue;
            }
            if (answer(drive, WordsAt(block, kOutputHeader))) {
                return true;
            }
        }
    } catch (...) {
        trace("ReadPhysicalDriveUsingSmart EXCEPTION", "");
    }
    return false;
}
