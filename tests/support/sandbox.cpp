/*
 * Creates a uniquely named folder under the system's temporary directory, reads and writes test
 * files, and deletes the folder with its contents on destruction. WaitFor stands apart from it and
 * polls a condition.
 */
#include "support/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test {

namespace fs = std::filesystem;

Sandbox::Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "tidewell-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a sandbox folder");
    }
    path = pattern;
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    // Without the owner's permissions the folder could not be emptied. Errors go to ignored
    // because a destructor must not throw.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

std::string Sandbox::Join(const std::string& relative) const {
    return path + "/" + relative;
}

std::string Sandbox::WriteFile(const std::string& relative, const std::string& content) const {
    const fs::path full = Join(relative);
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return full.string();
}

std::string Sandbox::ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds deadline,
             const std::function<void()>& pump) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The predicate comes before the clock, so it is tried at least once, even with a zero
    // deadline.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        if (pump) {
            pump();
        }
        // The sleep follows a pump as well, so a pump that returns at once does not make this a
        // busy loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace test
