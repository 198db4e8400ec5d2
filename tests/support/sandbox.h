// A temporary folder that removes itself, and a bounded wait.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace test {

class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The folder, without a trailing separator.
    const std::string& Path() const { return path; }
    // Path() + "/" + relative.
    std::string Join(const std::string& relative) const;
    // Writes a file (creating its folders) and returns its full path.
    std::string WriteFile(const std::string& relative, const std::string& content) const;
    static std::string ReadFile(const std::string& path);

  private:
    std::string path;
};

// Polls predicate until it holds or the deadline passes; true when it held.
// Between polls it sleeps briefly, or calls pump (for example to run the
// toolkit's pending events) when one is given.
bool WaitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds deadline = std::chrono::seconds(10),
             const std::function<void()>& pump = {});

}  // namespace test
