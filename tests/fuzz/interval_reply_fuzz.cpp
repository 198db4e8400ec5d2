// The report service's interval reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "report/report_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built anew for each input, so values parsed from one reply cannot carry over into the next.
    ThrowSettings settings{true, 1, 20, wxString()};
    ParseIntervalReply(std::string(reinterpret_cast<const char*>(data), size), settings);
    return 0;
}
