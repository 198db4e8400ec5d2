// Files compiled into the program at build time (the skin's pictures).
#pragma once

#include <span>
#include <string_view>

// The bytes of the embedded file called name (e.g. "frame.png"), or an empty
// span when there is none. The bytes live for the whole run; any thread.
std::span<const unsigned char> EmbeddedFile(std::string_view name);
