/*
 * Searches the child's output for a text, leaving the reading itself to the ReadSome of each
 * platform.
 */
#include "support/child_process.h"

#include <algorithm>

namespace test {

// Output is kept from one call to the next, so text that was read earlier matches at once, even
// with a zero deadline.
bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds deadline) {
    using std::chrono::steady_clock;
    const auto end = steady_clock::now() + deadline;
    while (output.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - steady_clock::now());
        if (left.count() <= 0 ||
            !ReadSome(static_cast<int>(std::min<long long>(left.count(), 100)))) {
            return output.find(text) != std::string::npos;
        }
    }
    return true;
}

}  // namespace test
