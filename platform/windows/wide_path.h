// The engine's paths are UTF-8 text; Win32 and the C run-time's wide calls
// take UTF-16. Every path crosses here.
#pragma once

#include <string>
#include <string_view>

// Empty when text is not UTF-8 (it then names no file of ours, and the calls
// fail on the empty name).
std::wstring WidePath(std::string_view text);
