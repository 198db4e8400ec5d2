// The report service's key reply and report reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "report/report_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool result = false;
    std::string key;
    ParseKeyReply(text, result, key);
    ParseReportReply(text, result);
    return 0;
}
