// ATA IDENTIFY data of the machine's drives, through the three device paths
// that need more than a player's rights on Windows. Linux has none of them
// (its disks are read from sysfs, platform/disk_identity.h): there every
// reader finds nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The 256 words a drive returns, in the drive's word order.
using IdentifyWords = std::array<uint16_t, 256>;
// Told each drive that answered, with its number; true ends the search.
using IdentifyAnswer = std::function<bool(int drive, const IdentifyWords& words)>;
// Told each failure as a trace line's message and value.
using IdentifyTrace = std::function<void(const std::string& message, const std::string& value)>;
// One of the readers below.
using IdentifyReader = std::function<bool(const IdentifyAnswer&, const IdentifyTrace&)>;

// Each returns true once answer has returned true, false when no drive
// answered or the rights are missing. Any thread; never throws.

// Physical drives 0 to 15 opened for reading and writing (administrator
// rights), asked with DFP_RECEIVE_DRIVE_DATA (ATAPI IDENTIFY where the
// device map says so).
bool IdentifyWithAdminRights(const IdentifyAnswer& answer, const IdentifyTrace& trace);
// SCSI ports 0 to 15, drives 0 and 1 of each, asked through the miniport's
// IDENTIFY; a drive's number is port * 2 + drive.
bool IdentifyThroughScsiPorts(const IdentifyAnswer& answer, const IdentifyTrace& trace);
// Physical drives 0 to 15 asked with SMART_RCV_DRIVE_DATA.
bool IdentifyUsingSmart(const IdentifyAnswer& answer, const IdentifyTrace& trace);
