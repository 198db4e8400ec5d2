// The engine's paths are UTF-8 text; Win32 and the C run-time's wide calls
// take UTF-16. Every path crosses here.
#pragma once

#include <string>
#include <string_view>

// text in UTF-16; empty when text is not UTF-8.
std::wstring WideText(std::string_view text);

// A path for the wide calls: WideText of it, and from 200 characters on in
// the long form that lifts the old limit of 260 ("\\?\C:\...",
// "\\?\UNC\server\share\...", made absolute and whole). Empty when text is
// not UTF-8 (it then names no file of ours, and the calls fail on the empty
// name).
std::wstring WidePath(std::string_view text);
