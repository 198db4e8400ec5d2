// Hostile documents made on the fly (too large to keep in the repository).
#pragma once

#include <string>

namespace test {

// depth elements named name, each inside the previous, around inner.
inline std::string Nested(const std::string& name, size_t depth, const std::string& inner = {}) {
    std::string open = "<" + name + ">";
    std::string close = "</" + name + ">";
    std::string document;
    document.reserve(depth * (open.size() + close.size()) + inner.size());
    for (size_t level = 0; level < depth; ++level) {
        document += open;
    }
    document += inner;
    for (size_t level = 0; level < depth; ++level) {
        document += close;
    }
    return document;
}

// The nesting that crashed start-up: 150,000 elements in about a megabyte.
constexpr size_t kCrashingDepth = 150000;

}  // namespace test
