/*
 * Finds the product text and serial number of the first physical drive whose serial passes
 * Answers. ReadDriveIdentity asks the drives in number order, and DecodeDescriptorString turns the
 * offsets in a reply into text. A drive that cannot be opened or queried, or whose serial is not
 * accepted, is passed over for the next.
 */
#include "platform/disk_identity.h"

#include <windows.h>

#include <winioctl.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

bool Printable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A descriptor text: hexadecimal pairs when it reads as such (white space
// counting as 0), else the printable characters themselves; with swap each
// pair of neighbouring characters exchanged.
std::string DecodeDescriptorString(const std::vector<char>& buffer, DWORD offset, bool swap) {
    // An offset of 0 marks a field the drive did not supply, and one past the buffer would read
    // outside it.
    if (offset == 0 || offset >= buffer.size()) {
        return std::string();
    }
    const char* text = buffer.data() + offset;
    const size_t limit = buffer.size() - offset;
    std::string result;
    bool hex = true;
    int digits = 0;
    unsigned value = 0;
    size_t i = 0;
    for (; i < limit && text[i] != '\0'; ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        unsigned digit = 0;
        if (std::isspace(static_cast<unsigned char>(c))) {
            digit = 0;
        } else if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            hex = false;
            break;
        }
        // Two digits make one character: "4142" reads as "AB", while "1234" gives 0x12, which is
        // not printable, so the whole text is taken as plain. A single digit left at the end is
        // dropped.
        value = value * 16 + digit;
        if (++digits == 2) {
            if (value != 0 && !Printable(static_cast<unsigned char>(value))) {
                hex = false;
                break;
            }
            result.push_back(static_cast<char>(value));
            digits = 0;
            value = 0;
        }
    }
    if (!hex) {
        // Characters already decoded from pairs are discarded; one unprintable character in the
        // plain reading empties the result.
        result.clear();
        for (i = 0; i < limit && text[i] != '\0'; ++i) {
            if (!Printable(static_cast<unsigned char>(text[i]))) {
                return std::string();
            }
            result.push_back(text[i]);
        }
    }
    // A pair of zeros or blanks decodes to a zero character, which ends the text here.
    if (const size_t zero = result.find('\0'); zero != std::string::npos) {
        result.resize(zero);
    }
    if (swap) {
        // "ABCDE" becomes "BADCE": with an odd length the last character stays.
        for (size_t k = 0; k + 1 < result.size(); k += 2) {
            std::swap(result[k], result[k + 1]);
        }
    }
    // Trimmed after the swap, as removing a leading blank earlier would shift every pair.
    return Trim(result);
}

// The serial counts when its first or its twentieth character is a letter or digit; the size check
// guards index 19.
bool Answers(const std::string& serial) {
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    return !serial.empty() && (alnum(serial[0]) || (serial.size() >= 20 && alnum(serial[19])));
}

}  // namespace

// Physical drives 0 to 15 opened with no access rights, which any user may
// do, and asked for their standard storage descriptor.
std::optional<DriveIdentity> ReadDriveIdentity(const std::string&) {
    for (int drive = 0; drive < 16; ++drive) {
        char name[32];
        std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%d", drive);
        HANDLE raw = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        if (raw == INVALID_HANDLE_VALUE) {
            continue;
        }
        std::unique_ptr<void, HandleCloser> device(raw);
        STORAGE_PROPERTY_QUERY query{};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        std::vector<char> buffer(10000);
        DWORD returned = 0;
        // A reply shorter than the fixed descriptor may lack the offsets read below.
        if (!DeviceIoControl(raw, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer.data(),
                             static_cast<DWORD>(buffer.size()), &returned, nullptr) ||
            returned < sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
            continue;
        }
        const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
        const std::string serial =
            DecodeDescriptorString(buffer, descriptor->SerialNumberOffset, true);
        if (Answers(serial)) {
            return DriveIdentity{DecodeDescriptorString(buffer, descriptor->ProductIdOffset, false),
                                 serial};
        }
    }
    return std::nullopt;
}
