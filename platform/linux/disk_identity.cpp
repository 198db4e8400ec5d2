/*
 * Finds the model and serial number of the first suitable disk. ReadDriveIdentity lists sys/block
 * below root, skips virtual devices and asks ReadDisk about the others in name order until one
 * passes. ReadDisk prefers the sysfs attributes and fills gaps from the udev record through
 * ReadUdevProperty and DecodeUdevText.
 */
#include "platform/disk_identity.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Trim(const std::string& text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    // For blank text first stands at the end and last at the beginning, so the comparison catches
    // it.
    return first < last ? std::string(first, last) : std::string();
}

// A small sysfs attribute; empty when missing or unreadable.
std::string ReadAttribute(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        return {};
    }
    std::string text;
    std::getline(in, text, '\0');
    return Trim(text.substr(0, 1024));
}

bool IsVirtualDevice(const std::string& name) {
    static const char* const kSkipped[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"};
    for (const char* prefix : kSkipped) {
        // Matches the start of the name: loop0 and md127 are skipped, sda and nvme0n1 are kept.
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

bool AlphaNumericAt(const std::string& text, size_t index) {
    return index < text.size() && std::isalnum(static_cast<unsigned char>(text[index])) != 0;
}

std::optional<DriveIdentity> ReadDisk(const fs::path& root, const std::string& name) {
    const fs::path block = root / "sys/block" / name;
    DriveIdentity identity;
    identity.model = ReadAttribute(block / "device/model");
    identity.serial = ReadAttribute(block / "device/serial");
    // Some devices, virtio disks among them, keep the serial directly under the block folder.
    if (identity.serial.empty()) {
        identity.serial = ReadAttribute(block / "serial");
    }
    const std::string numbers = ReadAttribute(block / "dev");
    if (!numbers.empty() && (identity.model.empty() || identity.serial.empty())) {
        // dev holds major:minor, so 8:0 leads to the record b8:0.
        const std::string record = (root / "run/udev/data" / ("b" + numbers)).string();
        if (identity.model.empty()) {
            // The encoded form keeps blanks as \x20, where ID_MODEL has underscores, so it is
            // tried first.
            identity.model = Trim(DecodeUdevText(ReadUdevProperty(record, "ID_MODEL_ENC")));
        }
        if (identity.model.empty()) {
            identity.model = Trim(ReadUdevProperty(record, "ID_MODEL"));
        }
        if (identity.serial.empty()) {
            identity.serial = Trim(ReadUdevProperty(record, "ID_SERIAL_SHORT"));
        }
    }
    // A disk counts only if its serial has a letter or digit at index 0 or 19; a model alone is
    // not enough.
    if (AlphaNumericAt(identity.serial, 0) || AlphaNumericAt(identity.serial, 19)) {
        return identity;
    }
    return std::nullopt;
}

}  // namespace

std::string ReadUdevProperty(const std::string& recordPath, const std::string& name) {
    std::ifstream in(recordPath);
    // The equals sign makes the match exact, so ID_MODEL does not pick up ID_MODEL_ENC.
    const std::string prefix = "E:" + name + "=";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return line.substr(prefix.size());
        }
    }
    return {};
}

std::string DecodeUdevText(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            // With the loop's own step this passes all four characters, so \x20 adds one space; an
            // incomplete escape is copied as it is.
            i += 3;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::optional<DriveIdentity> ReadDriveIdentity(const std::string& root) {
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(root) / "sys/block", error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting makes the same disks give the same answer.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (IsVirtualDevice(name)) {
            continue;
        }
        try {
            if (auto identity = ReadDisk(root, name)) {
                return identity;
            }
        } catch (const std::exception&) {
            // An odd entry must not hide the disks after it.
        }
    }
    return std::nullopt;
}
