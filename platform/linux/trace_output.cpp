#include "platform/trace_output.h"

#include <iostream>

void WriteTraceLine(const std::string& line) {
    try {
        std::cerr << line << std::endl;
    } catch (...) {
    }
}
