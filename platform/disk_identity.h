// Model and serial text of the machine's first fixed disk, read without root.
#pragma once

#include <optional>
#include <string>

struct DriveIdentity {
    std::string model;
    std::string serial;
};

// Walks root + "/sys/block" in name order, skipping loop, ram, zram, dm, md,
// optical (sr) and floppy (fd) devices. For each disk the model and serial come
// from sysfs (device/model, device/serial, serial), or else from the udev
// database (root + "/run/udev/data/b<major>:<minor>", ID_MODEL_ENC / ID_MODEL and
// ID_SERIAL_SHORT). The first disk whose serial starts with, or has as its
// twentieth character, a letter or digit answers; both texts are trimmed.
// Nothing when no disk answers. Any thread; never throws.
std::optional<DriveIdentity> ReadDriveIdentity(const std::string& root = "/");

// Reads one "E:<name>=" value from a udev database record; empty when absent.
std::string ReadUdevProperty(const std::string& recordPath, const std::string& name);

// Undoes udev's \xHH escapes (ID_MODEL_ENC, ID_FS_LABEL_ENC).
std::string DecodeUdevText(const std::string& text);
