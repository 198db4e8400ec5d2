// Reads a program's version resource and application manifest back as the
// system does:
//   version_read PROGRAM   {"file":"1.2.3.0","product":"1.2.3.0","FileVersion":..,
//                           "ProductName":..,"OriginalFilename":..,"manifest":..}
// One JSON line on standard output; exit code 1 when the program has no
// version resource.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "helper_output.h"

namespace {

// Lets a unique_ptr unload the module on every return from Manifest, the early ones included.
struct LibraryFreer {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};

// Splits two 32-bit halves into four 16-bit numbers, highest first: 0x00010002 and 0x00030000 give
// 1.2.3.0.
std::wstring Numbers(DWORD high, DWORD low) {
    return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." +
           std::to_wstring(HIWORD(low)) + L"." + std::to_wstring(LOWORD(low));
}

// Looks only in the string table 040904B0, so strings kept under another table come back empty,
// just as a missing name does.
std::wstring Text(std::vector<BYTE>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) {
        return std::wstring();
    }
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

// The manifest's bytes, widened as ASCII (it is plain XML).
std::wstring Manifest(const std::wstring& program) {
    // Mapped as data, the program is not run and its own imports are not loaded.
    std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFreer> module(LoadLibraryExW(
        program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) {
        return std::wstring();
    }
    HRSRC found = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL loaded = found ? LoadResource(module.get(), found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (bytes == nullptr) {
        return std::wstring();
    }
    // The bytes lie inside the mapped module, so they are copied before the module is freed on
    // return.
    const std::string text(bytes, SizeofResource(module.get(), found));
    return std::wstring(text.begin(), text.end());
}

}  // namespace

int main() {
    const std::vector<std::wstring> arguments = WideArguments();
    if (arguments.size() != 2) {
        return 2;
    }
    const std::wstring& program = arguments[1];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    // The pointer that VerQueryValueW puts into fixed leads into this block, which therefore has
    // to live until the line is printed.
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The size test stands first so that neither call runs on an empty block.
    if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
        return 1;
    }
    PrintLine("{\"file\":" + JsonString(Numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS)) +
              ",\"product\":" +
              JsonString(Numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS)) +
              ",\"FileVersion\":" + JsonString(Text(block, L"FileVersion")) +
              ",\"ProductName\":" + JsonString(Text(block, L"ProductName")) +
              ",\"OriginalFilename\":" + JsonString(Text(block, L"OriginalFilename")) +
              ",\"manifest\":" + JsonString(Manifest(program)) + "}");
    return 0;
}
